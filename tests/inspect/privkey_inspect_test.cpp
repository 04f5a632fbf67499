// Private-key inspection of every form the openssl tool writes; openssl's own encodings and text dump of the
// same key are the oracle.
#include "inspect/privkey_inspect.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "inspect/key_info.h"
#include "settings/app_state.h"
#include "support/cert_fixtures.h"
#include "support/pass_phrase_count.h"
#include "support/temp_dir.h"
#include "util/base64.h"
#include "util/hex.h"

using certfix::RunOpenssl;

namespace {

const char kWrongPassword[] = "Wrong password, or the key is not encrypted the way expected: ";
const char kCouldNotRead[] = "Could not read private key: ";

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string Fixture(const char* name) { return std::string(CERTAVO_SOURCE_DIR) + "/tests/util/fixtures/" + name; }

// The indented block after the line "label" (trailing blanks allowed) in `openssl pkey -text`, as upper-case hex
// without the sign byte.
std::string TextNumber(const std::string& text, const std::string& label) {
    std::size_t at = text.find("\n" + label);
    while (at != std::string::npos && text.find_first_not_of(' ', at + 1 + label.size()) != text.find('\n', at + 1))
        at = text.find("\n" + label, at + 1);
    if (at == std::string::npos) return std::string();
    std::string hex;
    std::size_t pos = text.find('\n', at + 1) + 1;
    while (pos < text.size() && text[pos] == ' ') {
        const std::size_t end = text.find('\n', pos);
        for (std::size_t i = pos; i < end && i < text.size(); ++i)
            if (std::isxdigit(static_cast<unsigned char>(text[i])))
                hex += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
    return hex;
}

class InspectPrivateKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const TempDir& d = *dir_;
        auto q = [&](const std::string& name) { return ShellQuote(d / name); };
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q("rsa.key"));
        RunOpenssl("genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out " + q("pss.key"));
        RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + q("ec.key"));
        RunOpenssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " + q("dsa.param"));
        RunOpenssl("genpkey -paramfile " + q("dsa.param") + " -out " + q("dsa.key"));
        RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt dh_paramgen_prime_len:512 -out " + q("dh.param"));
        RunOpenssl("genpkey -paramfile " + q("dh.param") + " -out " + q("dh.key"));
        RunOpenssl(
            "genpkey -genparam -algorithm DHX -pkeyopt dh_paramgen_prime_len:1024 "
            "-pkeyopt dh_paramgen_subprime_len:160 -out " +
            q("dhx.param"));
        RunOpenssl("genpkey -paramfile " + q("dhx.param") + " -out " + q("dhx.key"));
        for (const char* t : {"X25519", "X448", "ED25519", "ED448"})
            RunOpenssl(std::string("genpkey -algorithm ") + t + " -out " + q(std::string(t) + ".key"));
        RunOpenssl("pkey -in " + q("rsa.key") + " -traditional -out " + q("rsa-trad.key"));
        RunOpenssl("ec -in " + q("ec.key") + " -out " + q("ec-sec1.key"));
        RunOpenssl("ecparam -name prime256v1 -genkey -out " + q("ecparam.key"));
        RunOpenssl("rsa -in " + q("rsa.key") + " -traditional -outform DER -out " + q("rsa-pkcs1.der"));
        RunOpenssl("pkey -in " + q("ec.key") + " -outform DER -out " + q("ec-pkcs8.der"));
        RunOpenssl("pkcs8 -topk8 -in " + q("ec.key") + " -v2 aes-256-cbc -passout pass:pw -outform DER -out " +
                   q("ec-enc.der"));
        RunOpenssl("pkey -in " + q("ec.key") + " -pubout -out " + q("ec.pub.pem"));
        std::string crlf;
        for (char c : ReadTestFile(d / "ec.key")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        WriteTestFile(d / "ec-crlf.key", crlf);
        std::mt19937 rng(7);
        for (int size : {32, 56, 57}) {
            std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
            for (auto& b : bytes) b = static_cast<unsigned char>(rng() % 200 + 11);
            bytes[0] = 0x30;  // never "-----"
            bytes[5] = '\n';  // one line feed, counted as a line
            certfix::WriteBytes(d / ("raw" + std::to_string(size) + ".bin"), bytes);
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        app.inspectedKey.reset();
        ERR_clear_error();
    }
    static std::string Path(const std::string& name) { return *dir_ / name; }

    static TempDir* dir_;
};
TempDir* InspectPrivateKeyTest::dir_ = nullptr;

// The encodings of a loaded key against what openssl writes for the same file.
void ExpectEncodingsMatchOpenssl(const std::string& path, const char* password, const KeyInfo& k) {
    TempDir tmp;
    const std::string passin = password ? std::string(" -passin pass:") + password : "";
    const std::string in = " -in " + ShellQuote(path) + passin;
    RunOpenssl("pkey" + in + " -outform DER -out " + ShellQuote(tmp / "k.der"));
    RunOpenssl("pkey" + in + " -pubout -outform DER -out " + ShellQuote(tmp / "p.der"));
    EXPECT_EQ(k.der, certfix::ReadBytes(tmp / "k.der"));
    EXPECT_EQ(k.publicDer, certfix::ReadBytes(tmp / "p.der"));
    EXPECT_EQ(k.publicPem, RunOpenssl("pkey" + in + " -pubout"));
    EXPECT_EQ(k.privatePem, RunOpenssl("pkey" + in));
    EXPECT_TRUE(StartsWith(k.privatePem, "-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ(k.asn1Dump, RunOpenssl("asn1parse -inform DER -in " + ShellQuote(tmp / "k.der")));
    EXPECT_EQ(k.publicBase64.empty(), false);
    unsigned char md[32];
    unsigned int len = 0;
    ASSERT_EQ(EVP_Digest(k.der.data(), k.der.size(), md, &len, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(k.sha256Fingerprint, FormatHexBytes(md, md + len, true));
    EXPECT_EQ(k.sha1Fingerprint.size(), 20u * 3 - 1);
    EXPECT_EQ(k.sha512Fingerprint.size(), 64u * 3 - 1);
    EXPECT_EQ(k.publicSha1.size(), 20u * 3 - 1);
    EXPECT_EQ(k.publicSha256.size(), 32u * 3 - 1);
}

TEST_F(InspectPrivateKeyTest, FormsTable) {
    struct Case {
        std::string file;
        const char* password;
        std::string type;
        int bits;
        std::string format;
        std::string pemType;
        bool encrypted;
    };
    const Case cases[] = {
        {Path("rsa.key"), "", "rsaEncryption", 1024, "PEM", "PRIVATE KEY", false},
        {Fixture("key_pkcs8_enc.pem"), "pw", "id-ecPublicKey", 256, "Encrypted PEM", "ENCRYPTED PRIVATE KEY", true},
        {Path("rsa-trad.key"), "", "rsaEncryption", 1024, "PEM", "RSA PRIVATE KEY", false},
        // The encryption is in a header line, not in the begin line.
        {Fixture("key_traditional_enc.pem"), "pw", "id-ecPublicKey", 256, "Encrypted PEM", "EC PRIVATE KEY", false},
        {Path("ec-sec1.key"), "", "id-ecPublicKey", 256, "PEM", "EC PRIVATE KEY", false},
        {Path("ecparam.key"), "", "id-ecPublicKey", 256, "PEM", "EC PARAMETERS", false},
        {Path("rsa-pkcs1.der"), "", "rsaEncryption", 1024, "DER", "", false},
        {Path("ec-pkcs8.der"), "", "id-ecPublicKey", 256, "DER", "", false},
        {Path("ec-enc.der"), "pw", "id-ecPublicKey", 256, "DER", "", false},
        {Path("pss.key"), "", "RSASSA-PSS", 1024, "PEM", "PRIVATE KEY", false},
        {Path("dsa.key"), "", "DSA", 1024, "PEM", "PRIVATE KEY", false},
        {Path("dh.key"), "", "dhKeyAgreement", 512, "PEM", "PRIVATE KEY", false},
        {Path("dhx.key"), "", "dhpublicnumber", 1024, "PEM", "PRIVATE KEY", false},
        {Path("X25519.key"), "", "X25519", 253, "PEM", "PRIVATE KEY", false},
        {Path("X448.key"), "", "X448", 448, "PEM", "PRIVATE KEY", false},
        {Path("ED25519.key"), "", "ED25519", 256, "PEM", "PRIVATE KEY", false},
        {Path("ED448.key"), "", "ED448", 456, "PEM", "PRIVATE KEY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(InspectPrivateKey(c.file, c.password)) << (app.inspectedKey ? app.inspectedKey->error : "");
        ASSERT_TRUE(app.inspectedKey);
        const KeyInfo& k = *app.inspectedKey;
        EXPECT_TRUE(k.valid);
        EXPECT_EQ(k.error, "");
        EXPECT_TRUE(k.isPrivate);
        EXPECT_TRUE(k.isPublic);
        EXPECT_EQ(k.type, c.type);
        EXPECT_EQ(k.bits, c.bits);
        EXPECT_EQ(k.format, c.format);
        EXPECT_EQ(k.pemType, c.pemType);
        EXPECT_EQ(k.pemHeader, c.pemType.empty() ? "" : "-----BEGIN " + c.pemType + "-----");
        const std::string text = ReadTestFile(c.file);
        EXPECT_EQ(k.pemLineCount, static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')));
        EXPECT_EQ(k.encrypted, c.encrypted);
        EXPECT_EQ(k.warnings, c.encrypted ? std::vector<std::string>{"Key is encrypted (PEM header)."}
                                          : std::vector<std::string>{});
        EXPECT_EQ(k.provider, "default");
        ExpectEncodingsMatchOpenssl(c.file, c.password, k);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(InspectPrivateKeyTest, AlgorithmParametersMatchOpensslText) {
    auto text = [](const std::string& path) { return RunOpenssl("pkey -text -noout -in " + ShellQuote(path)); };

    ASSERT_TRUE(InspectPrivateKey(Path("rsa-pkcs1.der"), ""));
    std::string t = text(Path("rsa.key"));
    const KeyInfo* k = app.inspectedKey.get();
    EXPECT_EQ(k->rsaModulus, TextNumber(t, "modulus:"));
    EXPECT_EQ(k->rsaExponent, "010001");
    ASSERT_EQ(k->keyParams.size(), 2u);
    EXPECT_EQ(k->keyParams[0], std::make_pair(std::string("modulus"), k->rsaModulus));
    EXPECT_EQ(k->keyParams[1], std::make_pair(std::string("exponent"), std::string("010001")));

    ASSERT_TRUE(InspectPrivateKey(Path("pss.key"), ""));
    EXPECT_EQ(app.inspectedKey->rsaModulus, TextNumber(text(Path("pss.key")), "modulus:"));

    ASSERT_TRUE(InspectPrivateKey(Path("dsa.key"), ""));
    t = text(Path("dsa.key"));
    k = app.inspectedKey.get();
    EXPECT_EQ(k->dsaP, TextNumber(t, "P:"));
    EXPECT_EQ(k->dsaQ, TextNumber(t, "Q:"));
    EXPECT_EQ(k->dsaG, TextNumber(t, "G:"));
    EXPECT_EQ(k->dsaPub, TextNumber(t, "pub:"));
    EXPECT_EQ(k->dsaPriv, TextNumber(t, "priv:"));
    EXPECT_FALSE(k->dsaP.empty());

    ASSERT_TRUE(InspectPrivateKey(Path("dh.key"), ""));
    t = text(Path("dh.key"));
    k = app.inspectedKey.get();
    EXPECT_EQ(k->dhP, TextNumber(t, "P:"));
    EXPECT_EQ(k->dhPub, TextNumber(t, "public-key:"));
    EXPECT_EQ(k->dhG, "02");
    EXPECT_FALSE(k->dhP.empty());

    // X9.42 DH keys get no parameter fields.
    ASSERT_TRUE(InspectPrivateKey(Path("dhx.key"), ""));
    EXPECT_EQ(app.inspectedKey->dhP + app.inspectedKey->dhG + app.inspectedKey->dhPub, "");

    ASSERT_TRUE(InspectPrivateKey(Path("ec.key"), ""));
    t = text(Path("ec.key"));
    k = app.inspectedKey.get();
    EXPECT_EQ(k->curve, "prime256v1");
    EXPECT_EQ(k->curveOid, "1.2.840.10045.3.1.7");
    ASSERT_EQ(k->keyParams.size(), 1u);
    EXPECT_EQ(k->keyParams[0], std::make_pair(std::string("group"), std::string("prime256v1")));
    EXPECT_EQ("04" + BytesToHex(k->ecX) + BytesToHex(k->ecY), TextNumber(t, "pub:"));
    EXPECT_EQ(k->ecX.size(), 32u);
    EXPECT_EQ(k->ecY.size(), 32u);

    // The modern types: raw keys in place of the DER Base64.
    for (const char* type : {"X25519", "X448", "ED25519", "ED448"}) {
        SCOPED_TRACE(type);
        const std::string path = Path(std::string(type) + ".key");
        ASSERT_TRUE(InspectPrivateKey(path, ""));
        t = text(path);
        std::vector<unsigned char> priv, pub;
        const std::string privHex = TextNumber(t, "priv:"), pubHex = TextNumber(t, "pub:");
        EXPECT_FALSE(privHex.empty());
        EXPECT_EQ(BytesToHex(app.inspectedKey->der).find(privHex) != std::string::npos, true);
        const std::vector<unsigned char>& spki = app.inspectedKey->publicDer;
        const std::size_t rawLen = spki.size() - 12;  // the SubjectPublicKeyInfo of these types: 12 bytes of header
        EXPECT_EQ(app.inspectedKey->publicBase64,
                  Base64Encode(std::vector<unsigned char>(spki.end() - rawLen, spki.end())));
        EXPECT_EQ(app.inspectedKey->publicBase64.size(), (rawLen + 2) / 3 * 4);
        EXPECT_NE(app.inspectedKey->privateBase64, Base64Encode(app.inspectedKey->der));
        EXPECT_TRUE(app.inspectedKey->keyParams.empty());
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// P-521 coordinates are 66 bytes even when X is below 2^512 (its first byte then zero).
TEST_F(InspectPrivateKeyTest, P521CoordinatesKeepTheFieldLength) {
    bool found = false;
    for (int attempt = 0; attempt < 40 && !found; ++attempt) {
        const std::string path = Path("p521.key");
        RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-521 -out " + ShellQuote(path));
        ASSERT_TRUE(InspectPrivateKey(path, ""));
        const KeyInfo& k = *app.inspectedKey;
        ASSERT_EQ(k.ecX.size(), 66u);
        ASSERT_EQ(k.ecY.size(), 66u);
        EXPECT_EQ("04" + BytesToHex(k.ecX) + BytesToHex(k.ecY),
                  BytesToHex(std::vector<unsigned char>(k.publicDer.end() - 133, k.publicDer.end())));
        found = k.ecX[0] == 0 && k.ecX[1] < 0x80;
    }
    EXPECT_TRUE(found) << "no P-521 key with a short X in 40 tries";
}

TEST_F(InspectPrivateKeyTest, RawKeysBySize) {
    struct Case {
        const char* file;
        const char* type;
    };
    const Case cases[] = {{"raw32.bin", "X25519"}, {"raw56.bin", "X448"}, {"raw57.bin", "ED448"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(InspectPrivateKey(Path(c.file), ""));
        const KeyInfo& k = *app.inspectedKey;
        EXPECT_EQ(k.type, c.type);
        EXPECT_EQ(k.format, "DER");
        EXPECT_EQ(k.pemHeader, "");
        EXPECT_EQ(k.pemLineCount, 1u);
        EXPECT_EQ(k.privateBase64, Base64Encode(certfix::ReadBytes(Path(c.file))));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(InspectPrivateKeyTest, CrlfKeepsTheCarriageReturnInTheHeader) {
    ASSERT_TRUE(InspectPrivateKey(Path("ec-crlf.key"), ""));
    EXPECT_EQ(app.inspectedKey->pemHeader, "-----BEGIN PRIVATE KEY-----\r");
    EXPECT_EQ(app.inspectedKey->pemType, "PRIVATE KEY");
    EXPECT_EQ(app.inspectedKey->curve, "prime256v1");
}

TEST_F(InspectPrivateKeyTest, FailuresKeepTheTextFields) {
    WriteTestFile(Path("garbage.key"), "this is no key at all\n");
    WriteTestFile(Path("empty.key"), "");
    ASSERT_EQ(::mkfifo(Path("x.key").c_str(), 0600), 0);
    // OpenSSL 3.0 cannot run PBKDF2 with hmac-sha3-256, nor load an ML-DSA key: the right password is no wrong one.
    const std::string sha3 = certfix::Sha3PrfKeyPem("pw");
    const std::string mldsa = certfix::MlDsaKeyPem("pw");
    WriteTestFile(Path("sha3-prf.pem"), sha3);
    certfix::WriteBytes(Path("sha3-prf.der"), certfix::PemKeyToDer(sha3));
    WriteTestFile(Path("ml-dsa.pem"), mldsa);
    certfix::WriteBytes(Path("ml-dsa.der"), certfix::PemKeyToDer(mldsa));
    struct Case {
        std::string file;
        const char* password;
        std::string errorStart;
        std::string format, pemType;
    };
    const Case cases[] = {
        {Fixture("key_pkcs8_enc.pem"), "wrong", kWrongPassword, "Encrypted PEM", "ENCRYPTED PRIVATE KEY"},
        {Fixture("key_pkcs8_enc.pem"), "", kWrongPassword, "Encrypted PEM", "ENCRYPTED PRIVATE KEY"},
        {Fixture("key_traditional_enc.pem"), "wrong", kWrongPassword, "Encrypted PEM", "EC PRIVATE KEY"},
        {Path("ec-enc.der"), "wrong", kWrongPassword, "DER", ""},
        {Path("sha3-prf.pem"), "pw", kCouldNotRead, "Encrypted PEM", "ENCRYPTED PRIVATE KEY"},
        {Path("sha3-prf.der"), "pw", kCouldNotRead, "DER", ""},
        {Path("ml-dsa.pem"), "pw", kCouldNotRead, "Encrypted PEM", "ENCRYPTED PRIVATE KEY"},
        {Path("ml-dsa.der"), "pw", kCouldNotRead, "DER", ""},
        {Path("ml-dsa.pem"), "wrong", kWrongPassword, "Encrypted PEM", "ENCRYPTED PRIVATE KEY"},
        {Path("ml-dsa.der"), "wrong", kWrongPassword, "DER", ""},
        {Path("ec.pub.pem"), "", kCouldNotRead, "Unknown", "PUBLIC KEY"},
        {Path("garbage.key"), "", kCouldNotRead, "DER", ""},
        {Path("empty.key"), "", "Failed to read or empty file: ", "", ""},
        {Path("missing.key"), "", "Failed to read or empty file: ", "", ""},
        {Path("x.key"), "", "Failed to read or empty file: ", "", ""},  // a FIFO: at once, no wait for a writer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        auto old = std::make_shared<KeyInfo>();
        old->type = "old";
        app.inspectedKey = old;
        EXPECT_FALSE(InspectPrivateKey(c.file, c.password));
        ASSERT_TRUE(app.inspectedKey);
        EXPECT_NE(app.inspectedKey, old);
        const KeyInfo& k = *app.inspectedKey;
        EXPECT_FALSE(k.valid);
        EXPECT_TRUE(StartsWith(k.error, c.errorStart + c.file)) << k.error;
        EXPECT_EQ(k.format, c.format);
        EXPECT_EQ(k.pemType, c.pemType);
        EXPECT_EQ(k.type, "");
        EXPECT_TRUE(k.der.empty());
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// A decryption failure left queued by an earlier operation (a wrong PKCS#12 password) must not turn the next
// key's message into "Wrong password".
TEST_F(InspectPrivateKeyTest, StaleErrorsDoNotExplainTheNextFailure) {
    WriteTestFile(Path("garbage2.key"), "still no key\n");
    ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
    EXPECT_FALSE(InspectPrivateKey(Path("garbage2.key"), ""));
    EXPECT_TRUE(StartsWith(app.inspectedKey->error, kCouldNotRead)) << app.inspectedKey->error;
    EXPECT_EQ(ERR_peek_error(), 0u);
    // And a success leaves nothing queued for the next one.
    ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
    EXPECT_TRUE(InspectPrivateKey(Path("ec.key"), ""));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// A crafted cost is refused before anything is derived: a 2^31-1 count held "Load" for 9-26 minutes.
TEST_F(InspectPrivateKeyTest, CostlyKeyDerivationIsRefusedAtOnce) {
    using certfix::Kdf;
    const std::string pbkdf2 = certfix::CostlyKeyPem(Kdf::kPbkdf2, 2147483647, "pw");
    WriteTestFile(Path("costly-pbkdf2.pem"), pbkdf2);
    certfix::WriteBytes(Path("costly-pbkdf2.der"), certfix::PemKeyToDer(pbkdf2));
    WriteTestFile(Path("costly-scrypt.pem"), certfix::CostlyKeyPem(Kdf::kScrypt, 10000, "pw"));
    WriteTestFile(Path("costly-pbe.pem"), certfix::CostlyKeyPem(Kdf::kPbe, 2147483647, "pw"));
    const std::string iterations = "PBKDF2 iteration count 2147483647 is above the limit of 5000000";
    struct Case {
        std::string file;
        std::string excess;
        std::string format;
    };
    const Case cases[] = {
        {"costly-pbkdf2.pem", iterations, "Encrypted PEM"},
        {"costly-pbkdf2.der", iterations, "DER"},
        {"costly-scrypt.pem", "scrypt N 16384, r 8, p 10000: N * r * p is above the limit of 1048576", "Encrypted PEM"},
        {"costly-pbe.pem", "PBE iteration count 2147483647 is above the limit of 5000000", "Encrypted PEM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* password : {"pw", ""}) {
            EXPECT_FALSE(InspectPrivateKey(Path(c.file), password));
            const KeyInfo& k = *app.inspectedKey;
            EXPECT_FALSE(k.valid);
            EXPECT_EQ(k.error, "Key not decrypted: " + Path(c.file) + " asks for too much key-derivation work (" +
                                   c.excess + ").");
            EXPECT_EQ(k.format, c.format);
            EXPECT_EQ(ERR_peek_error(), 0u);
        }
    }
}

// Blocks each within the bound but over it together, bare or behind legacy layers, are refused before any is
// derived: the reader may try them all.
TEST_F(InspectPrivateKeyTest, BlocksOverTheBoundTogetherAreRefusedBeforeAnyDerivation) {
    using certfix::Kdf;
    const std::string half = certfix::RecostKeyPem(certfix::MlDsaKeyPem("pw"), Kdf::kPbkdf2, 2500000);
    const std::string layered = certfix::BehindLegacyLayer("ENCRYPTED PRIVATE KEY", certfix::PemKeyToDer(half), "pw");
    WriteTestFile(Path("three.pem"), half + half + half);
    WriteTestFile(Path("three-layered.pem"), layered + layered + layered);
    for (const char* file : {"three.pem", "three-layered.pem"}) {
        SCOPED_TRACE(file);
        const PassPhraseCount count;
        EXPECT_FALSE(InspectPrivateKey(Path(file), "pw"));
        EXPECT_EQ(app.inspectedKey->error, "Key not decrypted: " + Path(file) +
                                               " asks for too much key-derivation work (3 encrypted keys ask for "
                                               "7500000 units in all, above the limit of 5000000).");
        EXPECT_EQ(count.Given(), 0);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(ShortNameToOidText, KnownAndUnknownNames) {
    EXPECT_EQ(ShortNameToOidText("prime256v1"), "1.2.840.10045.3.1.7");
    EXPECT_EQ(ShortNameToOidText("secp384r1"), "1.3.132.0.34");
    EXPECT_EQ(ShortNameToOidText("no-such-curve"), "");
    EXPECT_EQ(ShortNameToOidText("NIST P-256"), "");  // a long name is no short name
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
