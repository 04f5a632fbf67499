#include "generation/keygen.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "generation/key_writers.h"
#include "generation/oracle.h"

namespace {

class KeygenTest : public GenerationSettingsTest {
protected:
    TempDir dir;
};

// Writes key as clear PKCS#8 and returns `openssl pkey -text -noout` of it.
std::string PkeyText(const TempDir& dir, EVP_PKEY* key, const std::string& name) {
    std::string pem;
    EXPECT_TRUE(EncodePrivateKeyPem(key, nullptr, "", false, pem));
    WriteTestFile(dir / name, pem);
    return OpensslOut("pkey -in " + ShellQuote(dir / name) + " -text -noout");
}

TEST_F(KeygenTest, EveryTypeGivesAKeyTheToolReads) {
    struct Case {
        const char* name;
        EvpPkeyPtr (*generate)(std::string&);
        const char* expected;
    };
    const Case cases[] = {
        {"rsa", [](std::string& e) { return GenerateRsaKey(2048, e); }, "(2048 bit"},
        {"ec", [](std::string& e) { return GenerateEcKey("prime256v1", e); }, "ASN1 OID: prime256v1"},
        {"dsa", [](std::string& e) { return GenerateDsaKey(2048, e); }, "(2048 bit"},
        {"ffdhe", [](std::string& e) { return GenerateFfdheKey(6144, e); }, "GROUP: ffdhe6144"},
        {"x25519", GenerateX25519Key, "X25519 Private-Key"},
        {"x448", GenerateX448Key, "X448 Private-Key"},
        {"ed25519", GenerateEd25519Key, "ED25519 Private-Key"},
        {"ed448", GenerateEd448Key, "ED448 Private-Key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        EvpPkeyPtr key = c.generate(err);
        ASSERT_TRUE(key) << err;
        EXPECT_TRUE(err.empty());
        std::string text = PkeyText(dir, key.get(), c.name);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST_F(KeygenTest, RefusalsGiveTheirMessageAndNoKey) {
    struct Case {
        const char* name;
        EvpPkeyPtr (*generate)(std::string&);
        const char* message;
    };
    const Case cases[] = {
        {"ffdhe 1024", [](std::string& e) { return GenerateFfdheKey(1024, e); }, "Unsupported DH size for FFDHE"},
        {"dh 1024", [](std::string& e) { return GenerateDhKey(1024, e); }, "GenerateDhKey: dhBits must be >= 2048"},
        {"unknown curve", [](std::string& e) { return GenerateEcKey("nocurve999", e); }, "EC keygen failed"},
        {"curve index 3", [](std::string& e) { return GenerateEcKey(CurveNameAt(3), e); }, "EC keygen failed"},
        {"curve index -1", [](std::string& e) { return GenerateEcKey(CurveNameAt(-1), e); }, "EC keygen failed"},
        // A hand-edited profile: refused at once instead of holding the thread for hours.
        {"rsa 100000", [](std::string& e) { return GenerateRsaKey(100000, e); }, "RSA keygen failed"},
        {"rsa 1024", [](std::string& e) { return GenerateRsaKey(1024, e); }, "RSA keygen failed"},
        {"dsa 100000", [](std::string& e) { return GenerateDsaKey(100000, e); }, "DSA paramgen failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err = "stale text";
        EvpPkeyPtr key = c.generate(err);
        EXPECT_FALSE(key);
        EXPECT_EQ(err, c.message);
    }
}

TEST_F(KeygenTest, CurveIndexWithinTableNamesTheCurve) {
    EXPECT_STREQ(CurveNameAt(0), "prime256v1");
    EXPECT_STREQ(CurveNameAt(2), "secp521r1");
    EXPECT_EQ(CurveNameAt(3), nullptr);
}

TEST_F(KeygenTest, SelectedDhKeyFollowsTheFfdheFlag) {
    app.FFDHEgroup = true;
    app.dhBits = 3000;
    std::string err;
    EXPECT_FALSE(GenerateSelectedDhKey(err));
    EXPECT_EQ(err, "Unsupported DH size for FFDHE");
    app.FFDHEgroup = false;
    app.dhBits = 1024;
    EXPECT_FALSE(GenerateSelectedDhKey(err));
    EXPECT_EQ(err, "GenerateDhKey: dhBits must be >= 2048");
}

// Fresh safe-prime generation takes seconds to minutes.
TEST_F(KeygenTest, SLOW_FreshDhParametersPassTheToolsCheck) {
    std::string err;
    EvpPkeyPtr key = GenerateDhKey(2048, err);
    ASSERT_TRUE(key) << err;
    BioPtr bio(BIO_new_file((dir / "params.pem").c_str(), "w"));
    ASSERT_EQ(PEM_write_bio_Parameters(bio.get(), key.get()), 1);
    bio.reset();
    std::string out;
    EXPECT_EQ(Openssl("pkeyparam -in " + ShellQuote(dir / "params.pem") + " -check -noout", &out), 0) << out;
    EXPECT_NE(out.find("valid"), std::string::npos) << out;
}

}  // namespace
