// Public-key inspection of the forms the openssl tool writes; openssl's re-encoding of the same file is the
// oracle.
#include "inspect/pubkey_inspect.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "inspect/key_info.h"
#include "support/cert_fixtures.h"
#include "support/pass_phrase_count.h"
#include "support/temp_dir.h"
#include "util/base64.h"
#include "util/hex.h"

using certfix::RunOpenssl;

namespace {

const char kUnknownWarning[] = "Unrecognized or unsupported public key type.";

// The suite shares one temporary directory of keys that the openssl tool makes once in
// SetUpTestSuite. dir_ is null outside the suite's lifetime, so Path may only be called from
// inside a test.
class InspectPublicKeyTest : public ::testing::Test {
protected:
    // Each private key must exist before the loop that derives its ".pub" with `pkey -pubout`. DSA
    // and DHX keys are made in two steps: parameters first, then a key from that parameter file.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const TempDir& d = *dir_;
        // Every path is shell-quoted as it is spliced into a command line, so temporary
        // directories with spaces still work.
        auto q = [&](const std::string& name) { return ShellQuote(d / name); };
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q("rsa.key"));
        RunOpenssl("genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out " + q("pss.key"));
        RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + q("ec.key"));
        RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp384r1 -out " + q("ec384.key"));
        RunOpenssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " + q("dsa.param"));
        RunOpenssl("genpkey -paramfile " + q("dsa.param") + " -out " + q("dsa.key"));
        RunOpenssl("genpkey -algorithm DH -pkeyopt group:ffdhe2048 -out " + q("dh.key"));
        RunOpenssl(
            "genpkey -genparam -algorithm DHX -pkeyopt dh_paramgen_prime_len:1024 "
            "-pkeyopt dh_paramgen_subprime_len:160 -out " +
            q("dhx.param"));
        RunOpenssl("genpkey -paramfile " + q("dhx.param") + " -out " + q("dhx.key"));
        for (const char* t : {"X25519", "X448", "ED25519", "ED448"})
            RunOpenssl(std::string("genpkey -algorithm ") + t + " -out " + q(std::string(t) + ".key"));
        for (const char* k : {"rsa", "pss", "ec", "ec384", "dsa", "dh", "dhx", "X25519", "X448", "ED25519", "ED448"}) {
            const std::string key = k;
            RunOpenssl("pkey -in " + q(key + ".key") + " -pubout -out " + q(key + ".pub"));
        }
        // These are other encodings of the same keys: DER SPKI and a PKCS#1 "RSA PUBLIC KEY" PEM
        // of the RSA key, and a compressed-point SPKI of the P-256 key.
        RunOpenssl("pkey -in " + q("rsa.key") + " -pubout -outform DER -out " + q("rsa-pub.der"));
        RunOpenssl("rsa -in " + q("rsa.key") + " -RSAPublicKey_out -out " + q("rsa-pkcs1.pub"));
        RunOpenssl("ec -in " + q("ec.key") + " -pubout -conv_form compressed -out " + q("ec-compressed.pub"));
        std::string crlf;
        // Every LF becomes CRLF. The header line read back then keeps a trailing '\r', which
        // CrlfHeaderAndFailures expects in pemHeader.
        for (char c : ReadTestFile(d / "ec.pub")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        WriteTestFile(d / "ec-crlf.pub", crlf);
        // A fixed seed makes the raw files the same bytes on every run.
        std::mt19937 rng(11);
        // The sizes 32, 56 and 57 are the lengths FormsTable expects to be taken as raw X25519,
        // X448 and Ed448 keys.
        for (int size : {32, 56, 57}) {
            std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
            for (auto& b : bytes) b = static_cast<unsigned char>(rng() % 256);
            bytes[0] = 0x01;  // neither PEM nor a DER SEQUENCE
            certfix::WriteBytes(d / ("raw" + std::to_string(size) + ".pub"), bytes);
        }
        WriteTestFile(d / "empty.pub", "");
        WriteTestFile(d / "garbage.pub", "-----BEGIN PUBLIC KEY-----\nnot base64 at all\n-----END PUBLIC KEY-----\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test starts with an empty OpenSSL error queue, so every ERR_peek_error check sees only
    // what the call under test left behind.
    void SetUp() override { ERR_clear_error(); }
    static std::string Path(const std::string& name) { return *dir_ / name; }

    static TempDir* dir_;
};
TempDir* InspectPublicKeyTest::dir_ = nullptr;

TEST_F(InspectPublicKeyTest, FormsTable) {
    struct Case {
        std::string file;
        std::string type, format;
        int bits;
        std::string pemType;
        uint64_t lines;  // Base64 lines of the re-encoded PEM; 0: as many as openssl writes
    };
    const Case cases[] = {
        {"rsa.pub", "RSA", "SPKI", 1024, "PUBLIC KEY", 4},
        {"rsa-pub.der", "RSA", "SPKI", 1024, "", 4},
        {"rsa-pkcs1.pub", "RSA", "SPKI", 1024, "RSA PUBLIC KEY", 4},
        {"pss.pub", "Unknown", "Unknown", 1024, "PUBLIC KEY", 4},
        {"ec.pub", "EC", "SPKI", 256, "PUBLIC KEY", 2},
        {"ec384.pub", "EC", "SPKI", 384, "PUBLIC KEY", 3},
        {"ec-compressed.pub", "EC", "SPKI", 256, "PUBLIC KEY", 2},
        {"dsa.pub", "DSA", "SPKI", 1024, "PUBLIC KEY", 0},
        {"dh.pub", "DH", "SPKI", 2048, "PUBLIC KEY", 0},
        {"dhx.pub", "Unknown", "Unknown", 1024, "PUBLIC KEY", 0},
        {"X25519.pub", "X25519", "Raw/SPKI", 253, "PUBLIC KEY", 1},
        {"X448.pub", "X448", "Raw/SPKI", 448, "PUBLIC KEY", 2},
        {"ED25519.pub", "Ed25519", "Raw/SPKI", 256, "PUBLIC KEY", 1},
        {"ED448.pub", "Ed448", "Raw/SPKI", 456, "PUBLIC KEY", 2},
        {"raw32.pub", "X25519", "Raw/SPKI", 253, "", 1},
        {"raw56.pub", "X448", "Raw/SPKI", 448, "", 2},
        {"raw57.pub", "Ed448", "Raw/SPKI", 456, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KeyInfo k;
        // Both fields start with stale values, so the checks below show that a successful
        // inspection overwrites type and replaces the warnings list instead of appending to it.
        k.type = "left over";
        k.warnings = {"old"};
        ASSERT_TRUE(InspectPublicKey(Path(c.file), k)) << k.error;
        EXPECT_TRUE(k.valid);
        EXPECT_EQ(k.error, "");
        EXPECT_TRUE(k.isPublic);
        EXPECT_FALSE(k.isPrivate);
        EXPECT_EQ(k.type, c.type);
        EXPECT_EQ(k.format, c.format);
        EXPECT_EQ(k.bits, c.bits);
        EXPECT_EQ(k.pemType, c.pemType);
        // A PEM input reports its BEGIN line as the header. DER and raw rows have an empty pemType
        // and so an empty header.
        EXPECT_EQ(k.pemHeader, c.pemType.empty() ? "" : "-----BEGIN " + c.pemType + "-----");
        // For the DSA, DH and DHX rows the table gives 0, and the line count is checked only
        // against openssl's own PEM below.
        if (c.lines != 0) {
            EXPECT_EQ(k.pemLineCount, c.lines);
        }
        EXPECT_EQ(k.warnings,
                  c.type == "Unknown" ? std::vector<std::string>{kUnknownWarning} : std::vector<std::string>{});
        // A public inspection reports the default provider and leaves the private DER, the curve
        // OID and the per-algorithm component strings empty.
        EXPECT_EQ(k.provider, "default");
        EXPECT_TRUE(k.der.empty());
        EXPECT_EQ(k.curveOid, "");
        EXPECT_EQ(k.rsaModulus + k.rsaExponent + k.dsaP + k.dhP, "");

        // What openssl writes for the same key.
        TempDir tmp;
        // openssl cannot read the raw files, so the oracle comparison is skipped for them and only
        // the digest and Base64 checks apply.
        const bool raw = c.file.compare(0, 3, "raw") == 0;
        if (!raw) {
            const std::string in =
                " -pubin -in " + ShellQuote(Path(c.file)) +
                (c.file.size() > 4 && c.file.substr(c.file.size() - 4) == ".der" ? " -inform DER" : "");
            RunOpenssl("pkey" + in + " -outform DER -out " + ShellQuote(tmp / "p.der"));
            EXPECT_EQ(k.publicDer, certfix::ReadBytes(tmp / "p.der"));
            // Without -out, `pkey -pubin` writes the PEM to stdout, and that text must equal
            // publicPem exactly.
            const std::string pem = RunOpenssl("pkey" + in);
            EXPECT_EQ(k.publicPem, pem);
            uint64_t body = 0;
            // This steps from line start to line start and counts lines that begin with neither
            // '-' nor a newline, that is, Base64 body lines. For example, BEGIN, 4 body lines and
            // END count 4. The loop ends because openssl's PEM ends with a newline.
            for (std::size_t at = 0; at < pem.size(); at = pem.find('\n', at) + 1)
                if (pem[at] != '-' && pem[at] != '\n') ++body;
            EXPECT_EQ(k.pemLineCount, body);
        }
        // For a public key, privateBase64 is expected to hold the Base64 of the public DER.
        EXPECT_EQ(k.privateBase64, Base64Encode(k.publicDer));
        // The buffer holds the longest digest used here, SHA-512's 64 bytes. EVP_Digest resets len
        // on each call.
        unsigned char md[64];
        unsigned int len = 0;
        ASSERT_EQ(EVP_Digest(k.publicDer.data(), k.publicDer.size(), md, &len, EVP_sha256(), nullptr), 1);
        // The three digests are taken over publicDer. The SHA-256 and SHA-1 fingerprint fields
        // must repeat the public ones, and the SHA-256 form is the only one formatted with the
        // flag set.
        EXPECT_EQ(k.publicSha256, FormatHexBytes(md, md + len, true));
        EXPECT_EQ(k.sha256Fingerprint, k.publicSha256);
        ASSERT_EQ(EVP_Digest(k.publicDer.data(), k.publicDer.size(), md, &len, EVP_sha1(), nullptr), 1);
        EXPECT_EQ(k.publicSha1, FormatHexBytes(md, md + len, false));
        EXPECT_EQ(k.sha1Fingerprint, k.publicSha1);
        ASSERT_EQ(EVP_Digest(k.publicDer.data(), k.publicDer.size(), md, &len, EVP_sha512(), nullptr), 1);
        EXPECT_EQ(k.sha512Fingerprint, FormatHexBytes(md, md + len, false));
        if (c.format == "Raw/SPKI") {
            // For these key types the SPKI DER is a 12-byte prefix followed by the raw key. For
            // example, X25519 gives a 44-byte DER and 32 raw bytes, and Ed448 gives 69 and 57.
            const std::size_t rawLen = k.publicDer.size() - 12;
            EXPECT_EQ(k.publicBase64,
                      Base64Encode(std::vector<unsigned char>(k.publicDer.end() - rawLen, k.publicDer.end())));
            if (raw) {
                // A raw input file must come back as exactly its own bytes.
                EXPECT_EQ(k.publicBase64, Base64Encode(certfix::ReadBytes(Path(c.file))));
            }
        } else {
            EXPECT_EQ(k.publicBase64, "");
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(InspectPublicKeyTest, EcPoints) {
    struct Case {
        const char* file;
        const char* curve;
        std::size_t coordinate;  // 0: compressed, no coordinates
    };
    const Case cases[] = {
        {"ec.pub", "prime256v1", 32}, {"ec384.pub", "secp384r1", 48}, {"ec-compressed.pub", "prime256v1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KeyInfo k;
        ASSERT_TRUE(InspectPublicKey(Path(c.file), k));
        EXPECT_EQ(k.curve, c.curve);
        EXPECT_EQ(k.ecX.size(), c.coordinate);
        EXPECT_EQ(k.ecY.size(), c.coordinate);
        if (c.coordinate != 0) {
            // This rebuilds the uncompressed point 0x04 || X || Y, for example 1 + 32 + 32 = 65
            // bytes on P-256. The point must be the tail of the SPKI DER.
            std::vector<unsigned char> point{4};
            point.insert(point.end(), k.ecX.begin(), k.ecX.end());
            point.insert(point.end(), k.ecY.begin(), k.ecY.end());
            EXPECT_EQ(std::vector<unsigned char>(k.publicDer.end() - point.size(), k.publicDer.end()), point);
        }
    }
}

// The PEM reader would take the public half of an encrypted private key after a line of text, decrypting it
// with the empty pass phrase: nothing is decrypted, and a crafted cost is named as the other readers name it.
TEST_F(InspectPublicKeyTest, CostlyEncryptedKeyIsRefusedAtOnce) {
    using certfix::Kdf;
    struct Case {
        std::string file;
        Kdf kdf;
        int64_t value;
        std::string excess;
    };
    // PBKDF2 with 2147483647 iterations is far over its 5000000 limit. scrypt with N 16384, r 8
    // and p 10000 gives N * r * p = 1310720000, far over 1048576.
    const Case cases[] = {
        {"costly-pbkdf2.pub", Kdf::kPbkdf2, 2147483647,
         "PBKDF2 iteration count 2147483647 is above the limit of 5000000"},
        {"costly-scrypt.pub", Kdf::kScrypt, 10000,
         "scrypt N 16384, r 8, p 10000: N * r * p is above the limit of 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The leading line of text means the file is not PEM from its first byte, which is the
        // path this test drives into the encrypted block.
        WriteTestFile(Path(c.file), "a note first\n" + certfix::CostlyKeyPem(c.kdf, c.value, "pw"));
        KeyInfo info;
        EXPECT_FALSE(InspectPublicKey(Path(c.file), info));
        EXPECT_FALSE(info.valid);
        EXPECT_EQ(info.error,
                  "Key not decrypted: " + Path(c.file) + " asks for too much key-derivation work (" + c.excess + ").");
        // The refusal leaves no OpenSSL error queued.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// No password is typed for a public key, so nothing is decrypted: the PEM reader would take the public half of
// every encrypted private key of the file, each derived under the empty pass phrase, and go on past those it
// cannot use. Blocks within the bound alone but over it together are refused by message, a cheap one by the
// usual one, and none is derived.
TEST_F(InspectPublicKeyTest, DerivesNothing) {
    using certfix::Kdf;
    const std::string unusable = certfix::MlDsaKeyPem("");
    // The key is re-costed to 2500000 PBKDF2 iterations, half of the 5000000 bound. One block
    // alone passes, but four together ask for 10000000 units, which is the total both messages
    // name.
    const std::string half = certfix::RecostKeyPem(unusable, Kdf::kPbkdf2, 2500000);
    const std::string brokenPublic = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    struct Case {
        std::string file;
        std::string text;
        std::string error;
    };
    // four.pem puts the block named brokenPublic ahead of the encrypted keys, and the summed cost
    // is still reported for the blocks behind it.
    const Case cases[] = {
        {"four.pem", brokenPublic + half + half + half + half,
         "Key not decrypted: " + Path("four.pem") +
             " asks for too much key-derivation work (4 encrypted keys ask for 10000000 units in all, above the "
             "limit of 5000000)."},
        {"four.pub", "a note first\n" + half + half + half + half,
         "Key not decrypted: " + Path("four.pub") +
             " asks for too much key-derivation work (4 encrypted keys ask for 10000000 units in all, above the "
             "limit of 5000000)."},
        {"cheap.pub", "a note first\n" + unusable + certfix::CostlyKeyPem(Kdf::kPbkdf2, 2048, ""),
         "Not a valid public key or unsupported format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteTestFile(Path(c.file), c.text);
        const PassPhraseCount count;
        KeyInfo info;
        EXPECT_FALSE(InspectPublicKey(Path(c.file), info));
        EXPECT_EQ(info.error, c.error);
        // No pass phrase may be requested in any of these cases.
        EXPECT_EQ(count.Given(), 0);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(InspectPublicKeyTest, CrlfHeaderAndFailures) {
    KeyInfo k;
    ASSERT_TRUE(InspectPublicKey(Path("ec-crlf.pub"), k));
    // The header keeps the '\r' of the CRLF line, while pemType is reported without it.
    EXPECT_EQ(k.pemHeader, "-----BEGIN PUBLIC KEY-----\r");
    EXPECT_EQ(k.pemType, "PUBLIC KEY");

    // The FIFO has no writer. The table expects reading it to come back at once as an empty read,
    // not to block.
    ASSERT_EQ(::mkfifo(Path("x.pub").c_str(), 0600), 0);
    struct Case {
        std::string file;
        std::string error;
        std::string pemType;
    };
    const Case cases[] = {
        {"empty.pub", "File is empty or failed to read.", ""},
        {"missing.pub", "File is empty or failed to read.", ""},
        {"x.pub", "File is empty or failed to read.", ""},  // a FIFO returns at once
        {"garbage.pub", "Not a valid public key or unsupported format.", "PUBLIC KEY"},
        {"rsa.key", "Not a valid public key or unsupported format.", "PRIVATE KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KeyInfo info;
        info.type = "left over";
        EXPECT_FALSE(InspectPublicKey(Path(c.file), info));
        EXPECT_FALSE(info.valid);
        EXPECT_EQ(info.error, c.error);
        EXPECT_EQ(info.pemType, c.pemType);
        // On failure the stale type is cleared, not left in place.
        EXPECT_EQ(info.type, "");
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

}  // namespace
