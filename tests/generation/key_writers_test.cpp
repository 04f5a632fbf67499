#include "generation/key_writers.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <filesystem>
#include <vector>

#include "generation/cipher_list.h"
#include "generation/keygen.h"
#include "generation/oracle.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;

const std::string kSamplesTool = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_write_samples";

class KeyWritersTest : public GenerationSettingsTest {
protected:
    TempDir dir;
};

std::vector<unsigned char> Tail(const std::vector<unsigned char>& bytes, std::size_t n) {
    if (bytes.size() < n) return {};
    return std::vector<unsigned char>(bytes.end() - static_cast<long>(n), bytes.end());
}

// Every file the sample writer makes, read back by the openssl tool.
class SamplesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = new TempDir;
        std::string log;
        status_ = RunCommand(ShellQuote(kSamplesTool) + " " + ShellQuote(out_->path()) + " 2>&1", &log);
        log_ = new std::string(log);
    }
    static void TearDownTestSuite() {
        delete out_;
        delete log_;
    }
    void SetUp() override { ASSERT_EQ(status_, 0) << *log_; }
    static std::string P(const std::string& name) { return *out_ / name; }

    TempDir dir;
    static TempDir* out_;
    static std::string* log_;
    static int status_;
};
TempDir* SamplesTest::out_ = nullptr;
std::string* SamplesTest::log_ = nullptr;
int SamplesTest::status_ = -1;

struct PrivateSample {
    const char* file;
    bool encrypted;
    const char* header;  // a line the PEM must hold
};
const PrivateSample kPrivateSamples[] = {
    {"rsa/pkcs8_clear.pem", false, "-----BEGIN PRIVATE KEY-----"},
    {"rsa/pkcs8_default.pem", true, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
    {"rsa/trad_clear.pem", false, "-----BEGIN RSA PRIVATE KEY-----"},
    {"rsa/trad_enc.pem", true, "DEK-Info: AES-256-CBC,"},
    {"ec/pkcs8_clear.pem", false, "-----BEGIN PRIVATE KEY-----"},
    {"ec/pkcs8_default.pem", true, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
    {"ec/trad_clear.pem", false, "-----BEGIN EC PRIVATE KEY-----"},
    {"ec/trad_enc.pem", true, "DEK-Info: AES-256-CBC,"},
    {"dsa/pkcs8_clear.pem", false, "-----BEGIN PRIVATE KEY-----"},
    {"dsa/pkcs8_default.pem", true, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
    {"dsa/trad_clear.pem", false, "-----BEGIN DSA PRIVATE KEY-----"},
    {"dsa/trad_enc.pem", true, "DEK-Info: AES-256-CBC,"},
    {"dh_ffdhe2048.pem", true, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
    {"x25519_priv.pem", false, "-----BEGIN PRIVATE KEY-----"},
    {"x448_priv.pem", false, "-----BEGIN PRIVATE KEY-----"},
    {"ed25519_priv.pem", false, "-----BEGIN PRIVATE KEY-----"},
    {"ed448_priv.pem", false, "-----BEGIN PRIVATE KEY-----"},
    {"rsa_keyonly.pem", false, "-----BEGIN PRIVATE KEY-----"},
};

TEST_F(SamplesTest, PrivateKeysLoadWithTheirPasswordAreOwnerOnlyAndUseLf) {
    for (const PrivateSample& s : kPrivateSamples) {
        SCOPED_TRACE(s.file);
        const std::string f = P(s.file);
        std::string text = ReadTestFile(f);
        EXPECT_NE(text.find(s.header), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos);
        if (std::string(s.header).rfind("DEK-Info", 0) == 0) {
            EXPECT_NE(text.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
        }
        std::string out;
        EXPECT_EQ(Openssl("pkey -in " + ShellQuote(f) + " -passin pass:pw -noout", &out), 0) << out;
        EXPECT_EQ(FileMode(f), 0600);
        if (s.encrypted) {
            EXPECT_EQ(Openssl("pkcs8 -topk8 -in " + ShellQuote(f) + " -passin pass:pw -nocrypt", &out), 0) << out;
            EXPECT_NE(Openssl("pkey -in " + ShellQuote(f) + " -passin pass:wrong -noout"), 0);
        }
    }
}

TEST_F(SamplesTest, PublicKeysLoadAndRawCopiesMatchTheDerTails) {
    struct Pair {
        const char* name;
        std::size_t privLen;
        std::size_t pubLen;
    };
    const Pair pairs[] = {{"x25519", 32, 32}, {"x448", 56, 56}, {"ed25519", 32, 32}, {"ed448", 57, 57}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        const std::string priv = P(std::string(p.name) + "_priv.pem");
        const std::string pub = P(std::string(p.name) + "_pub.pem");
        std::string out;
        EXPECT_EQ(Openssl("pkey -pubin -in " + ShellQuote(pub) + " -noout", &out), 0) << out;
        EXPECT_NE(ReadTestFile(pub).find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
        const std::string privDer = dir.path() + "/" + p.name + "_priv.der";
        const std::string pubDer = dir.path() + "/" + p.name + "_pub.der";
        ASSERT_EQ(Openssl("pkey -in " + ShellQuote(priv) + " -outform DER -out " + ShellQuote(privDer), &out), 0) << out;
        ASSERT_EQ(Openssl("pkey -in " + ShellQuote(priv) + " -pubout -outform DER -out " + ShellQuote(pubDer), &out), 0) << out;
        std::vector<unsigned char> rawPriv = ReadFileBytes(priv + ".bin");
        std::vector<unsigned char> rawPub = ReadFileBytes(pub + ".bin");
        EXPECT_EQ(rawPriv.size(), p.privLen);
        EXPECT_EQ(rawPub.size(), p.pubLen);
        EXPECT_EQ(rawPriv, Tail(ReadFileBytes(privDer), p.privLen));
        EXPECT_EQ(rawPub, Tail(ReadFileBytes(pubDer), p.pubLen));
        EXPECT_EQ(FileMode(priv + ".bin"), 0600);
        EXPECT_EQ(FileMode(pub + ".bin"), 0644);
        EXPECT_EQ(FileMode(pub), 0644);
    }
}

TEST_F(SamplesTest, CertificatesAndParametersRead) {
    std::string out;
    EXPECT_EQ(Openssl("x509 -in " + ShellQuote(P("cert.crt")) + " -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("x509 -in " + ShellQuote(P("cert_fmt2.crt")) + " -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("x509 -inform DER -in " + ShellQuote(P("cert.cer")) + " -noout", &out), 0) << out;
    EXPECT_NE(ReadTestFile(P("cert.crt")).find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    EXPECT_EQ(ReadTestFile(P("cert.cer")).find("-----BEGIN"), std::string::npos);
    EXPECT_EQ(FileMode(P("cert.crt")), 0644);
    EXPECT_EQ(Openssl("dhparam -in " + ShellQuote(P("dhparams.pem")) + " -check -noout", &out), 0) << out;
}

// An encoding that fails, or that can never be decrypted, must leave the key that was there.
TEST_F(KeyWritersTest, UnusableCipherIsRefusedAndTheOldFileStays) {
    std::string err;
    EvpPkeyPtr key = GenerateRsaKey(2048, err);
    ASSERT_TRUE(key) << err;
    const std::string path = dir / "existing.key";
    const std::string old = "old key bytes\n";
    CopyBounded(app.pkcs8Password, "pw");
    EvpPkeyPtr ec = GenerateEcKey("prime256v1", err);
    ASSERT_TRUE(ec) << err;
    struct Case {
        const char* name;
        EVP_PKEY* key;
        const char* cipher;
        int writer;  // 0 PKCS#8, 1 traditional
        const char* message;
    };
    const Case cases[] = {
        {"pkcs8 gcm", key.get(), "AES-256-GCM", 0, "Failed to write PKCS#8 key"},
        {"traditional gcm", key.get(), "AES-256-GCM", 1, "Failed to write traditional RSA key"},
        {"traditional ocb", key.get(), "AES-256-OCB", 1, "Failed to write traditional RSA key"},
        {"pkcs8 ctr", key.get(), "AES-128-CTR", 0, "Failed to write PKCS#8 key"},
        {"ec traditional gcm", ec.get(), "AES-256-GCM", 1, "Failed to write traditional RSA key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTestFile(path, old);
        app.pkcs8EvpCipher = EVP_get_cipherbyname(c.cipher);
        ASSERT_NE(app.pkcs8EvpCipher, nullptr);
        bool ok = WritePrivateKeyFile(c.key, path, c.writer == 0, err);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(ReadTestFile(path), old);
    }
    WriteTestFile(path, old);
    app.pkcs8EvpCipher = EVP_get_cipherbyname("AES-256-GCM");
    EXPECT_FALSE(WritePkcs8KeyFile(key.get(), path, err));
    EXPECT_EQ(err.rfind("Failed to write PKCS#8 key to " + path, 0), 0u) << err;
    EXPECT_EQ(ReadTestFile(path), old);
    // No temporary file is left beside the target.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

TEST_F(KeyWritersTest, SecretModeIsSetEvenOverAWiderExistingFile) {
    std::string err;
    EvpPkeyPtr key = GenerateEcKey("prime256v1", err);
    ASSERT_TRUE(key) << err;
    const std::string path = dir / "wide.key";
    WriteTestFile(path, "x");
    ::chmod(path.c_str(), 0666);
    ASSERT_TRUE(WritePrivateKeyFile(key.get(), path, true, err)) << err;
    EXPECT_EQ(FileMode(path), 0600);
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(WritePkcs8KeyFile(key.get(), path, err)) << err;
    EXPECT_EQ(FileMode(path), 0600);
}

TEST_F(KeyWritersTest, ClearCipherIgnoresThePassword) {
    std::string err;
    EvpPkeyPtr key = GenerateEcKey("prime256v1", err);
    ASSERT_TRUE(key) << err;
    app.pkcs8EvpCipher = CipherForPkcs8Nid(-1);
    CopyBounded(app.pkcs8Password, "pw");
    const std::string path = dir / "clear.key";
    ASSERT_TRUE(WritePrivateKeyFile(key.get(), path, true, err)) << err;
    EXPECT_EQ(ReadTestFile(path).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    std::string out;
    EXPECT_EQ(Openssl("pkey -in " + ShellQuote(path) + " -noout", &out), 0) << out;
}

// The initial settings: "Default" cipher, traditional encryption on, no password. The key is encrypted with
// the empty password and must still read back (no prompt, no refusal).
TEST_F(KeyWritersTest, EmptyPasswordWithACipherReadsBackWithoutPrompt) {
    std::string err;
    EvpPkeyPtr key = GenerateRsaKey(2048, err);
    ASSERT_TRUE(key) << err;
    const std::string trad = dir / "trad.key", p8 = dir / "p8.key";
    ASSERT_TRUE(WritePrivateKeyFile(key.get(), trad, false, err)) << err;
    ASSERT_TRUE(WritePkcs8KeyFile(key.get(), p8, err)) << err;
    EXPECT_NE(ReadTestFile(trad).find("DEK-Info: AES-256-CBC,"), std::string::npos);
    EXPECT_NE(ReadTestFile(p8).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    std::string out;
    EXPECT_EQ(Openssl("pkey -in " + ShellQuote(trad) + " -passin pass: -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("pkey -in " + ShellQuote(p8) + " -passin pass: -noout", &out), 0) << out;
}

TEST_F(KeyWritersTest, PairWritersSkipAppendAndFlagOnlyWhatWasWritten) {
    std::string err;
    EvpPkeyPtr ed = GenerateEd25519Key(err);
    ASSERT_TRUE(ed) << err;
    app.saveModernAsBin = true;
    bool priv = true, pub = true;

    // Skip-private: only the public PEM and its .bin.
    err.clear();
    SaveEdPemAndRaw(ed.get(), dir / "ed.key", dir / "ed.pub", priv, pub, err, true);
    EXPECT_FALSE(priv);
    EXPECT_TRUE(pub);
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_FALSE(Exists(dir / "ed.key"));
    EXPECT_FALSE(Exists(dir / "ed.key.bin"));
    EXPECT_TRUE(Exists(dir / "ed.pub"));
    EXPECT_TRUE(Exists(dir / "ed.pub.bin"));

    // The X writer refuses an EdDSA key, appending to what err held.
    err = "earlier\n";
    priv = pub = true;
    SaveXPemAndRaw(ed.get(), dir / "x.key", dir / "x.pub", priv, pub, err, false);
    EXPECT_FALSE(priv);
    EXPECT_FALSE(pub);
    EXPECT_EQ(err, "earlier\nSaveXPemAndRaw: key is not X25519/X448\n");
    EXPECT_FALSE(Exists(dir / "x.key"));
    EXPECT_FALSE(Exists(dir / "x.pub"));

    // A folder that does not exist: flags stay false and both messages are appended.
    EvpPkeyPtr x = GenerateX448Key(err);
    ASSERT_TRUE(x);
    err = "";
    const std::string missing = dir / "missing";
    SaveXPemAndRaw(x.get(), missing + "/k", missing + "/p", priv, pub, err, false);
    EXPECT_FALSE(priv);
    EXPECT_FALSE(pub);
    EXPECT_EQ(err, "Failed to write X25519/X448 private key to " + missing + "/k\n" +
                       "Failed to write X25519/X448 public key to " + missing + "/p\n");
    err = "";
    SaveEdPemAndRaw(ed.get(), missing + "/k", dir / "ok.pub", priv, pub, err, false);
    EXPECT_FALSE(priv);
    EXPECT_TRUE(pub);
    EXPECT_EQ(err, "Failed to write EdDSA private key to " + missing + "/k\n");
}

TEST_F(KeyWritersTest, FailuresAssignTheirMessages) {
    std::string err;
    EvpPkeyPtr key = GenerateEcKey("prime256v1", err);
    ASSERT_TRUE(key);
    const std::string missing = dir / "missing/file";
    err = "stale";
    EXPECT_FALSE(WritePrivateKeyFile(key.get(), missing, true, err));
    EXPECT_EQ(err, "Failed to open key file: " + missing);
    EXPECT_FALSE(WritePkcs8KeyFile(key.get(), missing, err));
    EXPECT_EQ(err, "Failed to open key file for writing: " + missing);

    X509Ptr cert(X509_new());
    X509_set_pubkey(cert.get(), key.get());
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    EXPECT_FALSE(WriteCertificateFile(cert.get(), missing, 0, err));
    EXPECT_EQ(err, "Failed to open cert file: " + missing);
    EXPECT_FALSE(WriteCertificateFile(nullptr, dir / "c.der", 1, err));
    EXPECT_EQ(err, "Failed to write DER cert");
    EXPECT_FALSE(WriteCertificateFile(nullptr, dir / "c.pem", 0, err));
    EXPECT_EQ(err, "Failed to write PEM cert");

    app.statusLevel = kStatusInfo;
    EXPECT_FALSE(GenerateRsaKeyFile(missing, 2048, err));
    EXPECT_EQ(err, "Failed to write RSA key to file.");
    EXPECT_EQ(app.statusText, err);
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(GenerateRsaKeyFile(dir / "big.key", 100000, err));
    EXPECT_EQ(err, "Failed to initialize RSA key generation.");
    EXPECT_FALSE(Exists(dir / "big.key"));
}

}  // namespace
