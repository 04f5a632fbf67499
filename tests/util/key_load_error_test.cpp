#include "util/key_load_error.h"

#include <gtest/gtest.h>
#include <openssl/evperr.h>
#include <openssl/pem.h>
#include <openssl/pemerr.h>
#include <openssl/pkcs12err.h>

#include <string>
#include <vector>

#include "support/cert_fixtures.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

const std::string kFixtures = std::string(CERTAVO_SOURCE_DIR) + "/tests/util/fixtures/";

std::string WrongPassword(const std::string& path) {
    return "Wrong password, or the key is not encrypted the way expected: " + path +
           " (check the passphrase; if the key is unencrypted, leave it blank).";
}
std::string Unrecognized(const std::string& path) {
    return "Unrecognized or invalid private key: " + path +
           " (not a supported PEM/DER/PKCS#8 key, or the file is corrupt).";
}
const std::string kCouldNotRead = "Could not read private key: ";

// Reads like the workers do: a memory of the file, the no-prompt callback, the password as user data.
bool ReadKey(const std::string& path, const char* password) {
    BioPtr bio(BIO_new_file(path.c_str(), "rb"));
    if (!bio) return false;
    EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPromptPemPassword, const_cast<char*>(password)));
    return key != nullptr;
}

TEST(DescribePrivateKeyLoadError, FixtureReads) {
    struct Case {
        const char* name;
        const char* file;
        const char* password;
        bool wrongPassword;  // else "Could not read private key: "
        const char* mentions;
    };
    // OpenSSL 3.0 queues a provider "bad decrypt" for these, which only the text rule recognises.
    const Case cases[] = {
        {"wrong password on PKCS#8", "key_pkcs8_enc.pem", "wrong", true, nullptr},
        {"empty password on PKCS#8", "key_pkcs8_enc.pem", "", true, nullptr},
        {"no password on PKCS#8", "key_pkcs8_enc.pem", nullptr, true, nullptr},
        {"wrong password on traditional PEM", "key_traditional_enc.pem", "wrong", true, nullptr},
        {"empty password on traditional PEM", "key_traditional_enc.pem", "", true, nullptr},
        {"certificate read as a key", "cert.pem", "", false, "DECODER routines"},
        {"missing file", "no-such-file.pem", "", false, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kFixtures + c.file;
        ERR_clear_error();
        ASSERT_FALSE(ReadKey(path, c.password));
        const std::string message = DescribePrivateKeyLoadError(path);
        if (c.wrongPassword) {
            EXPECT_EQ(message, WrongPassword(path));
        } else {
            EXPECT_EQ(message.compare(0, kCouldNotRead.size() + path.size() + 2, kCouldNotRead + path + " ("), 0)
                << message;
            EXPECT_EQ(message.substr(message.size() - 2), ").") << message;
            EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(DescribePrivateKeyLoadError, FixturesOpenWithTheirPassword) {
    for (const char* file : {"key_pkcs8_enc.pem", "key_traditional_enc.pem", "key_plain.pem"}) {
        ERR_clear_error();
        EXPECT_TRUE(ReadKey(kFixtures + file, "pw")) << file << ": " << DrainOpenSslErrors();
    }
    // An unencrypted key needs no password and must not ask for one.
    EXPECT_TRUE(ReadKey(kFixtures + "key_plain.pem", nullptr));
}

TEST(DescribePrivateKeyLoadError, CodeAndTextRules) {
    struct Case {
        const char* name;
        int lib;
        int reason;
        bool wrongPassword;
    };
    const Case cases[] = {
        {"PEM bad decrypt", ERR_LIB_PEM, PEM_R_BAD_DECRYPT, true},
        {"PEM bad password read", ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ, true},
        {"EVP bad decrypt", ERR_LIB_EVP, EVP_R_BAD_DECRYPT, true},
        {"PKCS12 mac verify failure", ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE, true},
        {"provider bad decrypt", ERR_LIB_PROV, 100, true},
        {"PEM no start line", ERR_LIB_PEM, PEM_R_NO_START_LINE, false},
        {"PKCS12 cipherfinal error", ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR, false},
        // A system error whose number has the bits of EVP/bad decrypt below the system flag is not one.
        {"system error shaped like EVP 100", ERR_LIB_SYS, (ERR_LIB_EVP << 23) | EVP_R_BAD_DECRYPT, false},
    };
    const std::string path = "some/key.pem";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ERR_clear_error();
        ERR_raise_data(ERR_LIB_USER, 1, "earlier");
        ERR_raise(c.lib, c.reason);
        const std::string message = DescribePrivateKeyLoadError(path);
        if (c.wrongPassword)
            EXPECT_EQ(message, WrongPassword(path));
        else
            EXPECT_EQ(message.compare(0, kCouldNotRead.size(), kCouldNotRead), 0) << message;
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(DescribePrivateKeyLoadError, JoinsEveryErrorOldestFirst) {
    ERR_clear_error();
    ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
    ERR_raise(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
    const std::string message = DescribePrivateKeyLoadError("k.pem");
    EXPECT_EQ(message.compare(0, 31, "Could not read private key: k.p"), 0) << message;
    const auto first = message.find("no start line");
    const auto sep = message.find("; ");
    const auto second = message.find("key values mismatch");
    ASSERT_NE(first, std::string::npos) << message;
    ASSERT_NE(second, std::string::npos) << message;
    EXPECT_LT(first, sep);
    EXPECT_LT(sep, second);
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

// The DER form of the PKCS#8 PEM file at path, still encrypted.
std::vector<unsigned char> EncryptedDer(const std::string& path) {
    BioPtr in(BIO_new_file(path.c_str(), "rb"));
    X509SigPtr sig(in ? PEM_read_bio_PKCS8(in.get(), nullptr, nullptr, nullptr) : nullptr);
    unsigned char* der = nullptr;
    const int len = sig ? i2d_X509_SIG(sig.get(), &der) : -1;
    std::vector<unsigned char> bytes(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return bytes;
}

// These passwords are wrong, yet leave valid padding: OpenSSL then reports the garbage as "unsupported".
TEST(DescribePrivateKeyLoadError, WrongPasswordWithValidPaddingIsStillAWrongPassword) {
    struct Case {
        const char* file;
        const char* password;
    };
    const Case cases[] = {{"key_pkcs8_enc.pem", "wrong495"}, {"key_traditional_enc.pem", "wrong214"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kFixtures + c.file;
        ERR_clear_error();
        ASSERT_FALSE(ReadKey(path, c.password));
        const std::string library = DrainOpenSslErrors();
        ASSERT_EQ(library.find("bad decrypt"), std::string::npos) << "the fixture no longer shows it: " << library;
        std::string why;
        const std::string text = ReadTestFile(path);
        EXPECT_FALSE(ReadPemPrivateKey(std::vector<unsigned char>(text.begin(), text.end()), c.password, path, why));
        EXPECT_EQ(why, WrongPassword(path));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }

    const std::vector<unsigned char> der = EncryptedDer(kFixtures + "key_pkcs8_enc.pem");
    ASSERT_FALSE(der.empty());
    EXPECT_TRUE(DecodeDerPkcs8PrivateKey(der, "pw"));
    ERR_clear_error();
    EXPECT_FALSE(DecodeDerPkcs8PrivateKey(der, "wrong495"));
    EXPECT_EQ(DescribePrivateKeyLoadError("k.der"), WrongPassword("k.der"));
    // What is not an encrypted key asks for no password and is not called a wrong one.
    const std::vector<unsigned char> garbage(64, 0x30);
    EXPECT_FALSE(DecodeDerPkcs8PrivateKey(garbage, "pw"));
    EXPECT_NE(DescribePrivateKeyLoadError("g.der"), WrongPassword("g.der"));
}

// OpenSSL 3.0 cannot set up the scheme, PRF or cipher of three of these whatever the password, and the right
// password opens the last two to a PrivateKeyInfo it cannot load (`openssl pkey` fails on all five). Each is
// named by the library's reason, with no password hint; a wrong password on a scheme the library can run is still
// named as one, and the control, sealed the same way, loads.
TEST(DescribePrivateKeyLoadError, KeysTheLibraryCannotOpenAreNotAWrongPassword) {
    const TempDir dir;
    const std::vector<unsigned char> ec = certfix::EcPrivateKeyInfo();
    const auto sealed = [&](int prf, const char* digest, const char* scheme, const char* cipher) {
        return certfix::SealedKeyPem({ec, prf, digest, scheme, cipher}, "pw");
    };
    // An ECPrivateKey cut short: its private key claims four bytes and has two.
    const std::vector<unsigned char> cut = {0x30, 0x09, 0x02, 0x01, 0x01, 0x04, 0x04, 0xde, 0xad};
    struct Case {
        const char* name;
        std::string pem;     // sealed under "pw"
        const char* reason;  // in the library's reason under the right password; null: the key loads
        bool runs;           // the decryption runs, so a wrong password is named as one
    };
    const Case cases[] = {
        {"all known (control)", sealed(0, "SHA256", "", ""), nullptr, true},
        {"unknown encryption scheme", sealed(0, "SHA256", "1.3.6.1.4.1.55555.1.1", ""), "unknown pbe algorithm", false},
        {"PBKDF2 with hmac-sha3-256", certfix::Sha3PrfKeyPem("pw"), "unsupported prf", false},
        {"unknown cipher", sealed(0, "SHA256", "", "1.3.6.1.4.1.55555.1.2"), "unsupported cipher", false},
        {"ML-DSA-44 key", certfix::MlDsaKeyPem("pw"), "unsupported private key algorithm", true},
        {"EC key with a damaged body",
         certfix::SealedKeyPem(
             {certfix::PrivateKeyInfo("1.2.840.10045.2.1", "1.2.840.10045.3.1.7", cut), 0, "SHA256", "", ""}, "pw"),
         "elliptic curve routines::decode error", true},
    };
    const auto expectUnreadable = [](const std::string& message, const std::string& path, const char* reason) {
        EXPECT_EQ(message.rfind(kCouldNotRead + path + " (", 0), 0u) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        EXPECT_EQ(message.find("pass"), std::string::npos) << message;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "k.pem";
        WriteTestFile(path, c.pem);
        EXPECT_EQ(Openssl("pkey -in " + ShellQuote(path) + " -passin pass:pw -noout") == 0, c.reason == nullptr);
        const std::vector<unsigned char> bytes(c.pem.begin(), c.pem.end());
        const std::vector<unsigned char> der = certfix::PemKeyToDer(c.pem);
        std::string why;
        EvpPkeyPtr key = ReadPemPrivateKey(bytes, "pw", path, why);
        EXPECT_EQ(key != nullptr, c.reason == nullptr) << why;
        if (c.reason != nullptr) {
            expectUnreadable(why, path, c.reason);
            EXPECT_FALSE(DecodeDerPkcs8PrivateKey(der, "pw"));
            expectUnreadable(DescribePrivateKeyLoadError("k.der"), "k.der", c.reason);
        } else {
            EXPECT_TRUE(DecodeDerPkcs8PrivateKey(der, "pw"));
        }
        EXPECT_FALSE(ReadPemPrivateKey(bytes, "wrong", path, why));
        EXPECT_FALSE(DecodeDerPkcs8PrivateKey(der, "wrong"));
        const std::string derWhy = DescribePrivateKeyLoadError("k.der");
        if (c.runs) {
            EXPECT_EQ(why, WrongPassword(path));
            EXPECT_EQ(derWhy, WrongPassword("k.der"));
        } else {
            expectUnreadable(why, path, c.reason);
            expectUnreadable(derWhy, "k.der", c.reason);
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// Keys that the right password decrypts to well-formed DER that OpenSSL 3.0 cannot load, and a PKCS#8 key behind
// a legacy "Proc-Type" layer: `openssl pkey` decides whether each loads, and where it does not, the password is
// not what is blamed. A wrong password is still named as one.
TEST(DescribePrivateKeyLoadError, WellFormedPlaintextIsNotAWrongPassword) {
    const TempDir dir;
    const auto sealed = [](const std::vector<unsigned char>& plain) {
        return certfix::SealedKeyPem({plain, 0, "SHA256", "", ""}, "pw");
    };
    const std::vector<unsigned char> ec = certfix::EcPrivateKeyInfo();
    struct Case {
        const char* name;
        std::string pem;  // opened by "pw"
        bool opens;       // as `openssl pkey -passin pass:pw` finds
    };
    const Case cases[] = {
        {"Ed25519 as a v2 OneAsymmetricKey", sealed(certfix::Ed25519OneAsymmetricKeyV2()), false},
        {"PrivateKeyInfo with one extra element", sealed(certfix::WithExtraElement(ec)), false},
        {"PrivateKeyInfo behind a legacy layer", certfix::BehindLegacyLayer("PRIVATE KEY", ec, "pw"), true},
        {"ML-DSA-44 key behind a legacy layer",
         certfix::BehindLegacyLayer("ENCRYPTED PRIVATE KEY", certfix::PemKeyToDer(certfix::MlDsaKeyPem("pw")), "pw"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "k.pem";
        WriteTestFile(path, c.pem);
        ASSERT_EQ(Openssl("pkey -in " + ShellQuote(path) + " -passin pass:pw -noout") == 0, c.opens);
        const std::vector<unsigned char> bytes(c.pem.begin(), c.pem.end());
        std::string why;
        EvpPkeyPtr key = ReadPemPrivateKey(bytes, "pw", path, why);
        EXPECT_EQ(key != nullptr, c.opens) << why;
        if (!key) {
            EXPECT_EQ(why.rfind(kCouldNotRead + path + " (", 0), 0u) << why;
            EXPECT_EQ(why.find("pass"), std::string::npos) << why;
        }
        EXPECT_FALSE(ReadPemPrivateKey(bytes, "wrong", path, why));
        EXPECT_EQ(why, WrongPassword(path));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// A first "ENCRYPTED PRIVATE KEY" block the password opens to a key that cannot be used hides no later key: the
// reader goes on as OpenSSL's does, and loads the key `openssl pkey` loads.
TEST(ReadPemPrivateKey, GoesOnPastAnUnusableKeyToTheOneOpensslOpens) {
    const TempDir dir;
    certfix::RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(dir / "p.pem"));
    certfix::RunOpenssl("pkcs8 -topk8 -in " + ShellQuote(dir / "p.pem") + " -v2 aes-256-cbc -passout pass:pw -out " +
                        ShellQuote(dir / "e.pem"));
    const std::string clear = ReadTestFile(dir / "p.pem"), encrypted = ReadTestFile(dir / "e.pem");
    const std::string v2 = certfix::SealedKeyPem({certfix::Ed25519OneAsymmetricKeyV2(), 0, "SHA256", "", ""}, "pw");
    const std::string mlDsa = certfix::MlDsaKeyPem("pw");
    struct Case {
        const char* name;
        std::string pem;
    };
    const Case cases[] = {
        {"ML-DSA-44, then an encrypted key", mlDsa + encrypted},
        {"ML-DSA-44, then a clear key", mlDsa + clear},
        {"v2 Ed25519, then an encrypted key", v2 + encrypted},
        {"two unusable keys, then an encrypted key", mlDsa + v2 + encrypted},
    };
    const std::string expected = OpensslOut("pkey -in " + ShellQuote(dir / "p.pem") + " -pubout");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "two.pem";
        WriteTestFile(path, c.pem);
        ASSERT_EQ(OpensslOut("pkey -in " + ShellQuote(path) + " -passin pass:pw -pubout"), expected);
        std::string why;
        EvpPkeyPtr key = ReadPemPrivateKey(std::vector<unsigned char>(c.pem.begin(), c.pem.end()), "pw", path, why);
        ASSERT_TRUE(key) << why;
        BioPtr out(BIO_new(BIO_s_mem()));
        ASSERT_EQ(PEM_write_bio_PUBKEY(out.get(), key.get()), 1);
        char* data = nullptr;
        const long len = BIO_get_mem_data(out.get(), &data);
        EXPECT_EQ(std::string(data, static_cast<std::size_t>(len)), expected);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(DescribePrivateKeyLoadError, EmptyQueue) {
    ERR_clear_error();
    EXPECT_EQ(DescribePrivateKeyLoadError("a b/ké y.pem"), Unrecognized("a b/ké y.pem"));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
