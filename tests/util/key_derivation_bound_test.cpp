// The key-derivation bound on encrypted private keys: files made by openssl with a cheap cost, then the cost
// re-encoded, so that none of them costs its work to make.
#include "util/key_derivation_bound.h"
#include "util/key_read.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/cert_fixtures.h"
#include "support/pass_phrase_count.h"
#include "support/temp_dir.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

using certfix::CostlyKeyPem;
using certfix::Kdf;

namespace {

const int64_t kBound = kMaxKeyDerivationWork;

std::string Excess(const std::string& text, const char* password = "pw") {
    return KeyDerivationExcess(reinterpret_cast<const unsigned char*>(text.data()), text.size(), password);
}

// The same EncryptedPrivateKeyInfo behind a legacy PEM encryption layer under layerPassword, which openssl's
// key readers open before they decrypt the inner structure.
std::string BehindLegacyLayer(const std::string& pem, const char* layerPassword) {
    return certfix::BehindLegacyLayer(PEM_STRING_PKCS8, certfix::PemKeyToDer(pem), layerPassword);
}

// A P-256 key encrypted by `openssl pkcs8 -topk8 SCHEME` under "pw", as PEM.
std::string OpensslKey(const TempDir& dir, const std::string& scheme) {
    certfix::RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(dir / "p.pem"));
    certfix::RunOpenssl("pkcs8 -topk8 -in " + ShellQuote(dir / "p.pem") + " " + scheme + " -passout pass:pw -out " +
                        ShellQuote(dir / "e.pem"));
    return ReadTestFile(dir / "e.pem");
}

TEST(KeyDerivationExcess, CountsAtAndPastTheBound) {
    struct Case {
        const char* name;
        Kdf kdf;
        int64_t value;
        std::string excess;
    };
    const std::string limit = " is above the limit of " + std::to_string(kBound);
    const Case cases[] = {
        {"PBKDF2 at the bound", Kdf::kPbkdf2, kBound, ""},
        {"PBKDF2 past it", Kdf::kPbkdf2, kBound + 1, "PBKDF2 iteration count 5000001" + limit},
        {"PBKDF2 2^31-1", Kdf::kPbkdf2, 2147483647, "PBKDF2 iteration count 2147483647" + limit},
        {"PBKDF2 count past 32 bits", Kdf::kPbkdf2, int64_t{1} << 40, "PBKDF2 iteration count 1099511627776" + limit},
        {"PBKDF2 count 0", Kdf::kPbkdf2, 0, ""},  // the library refuses it before deriving anything
        {"PKCS#12 PBE past the bound", Kdf::kPbe, 2147483647, "PBE iteration count 2147483647" + limit},
        // openssl's defaults N 16384, r 8 with p 8 are exactly 2^20.
        {"scrypt at the bound", Kdf::kScrypt, 8, ""},
        {"scrypt past it", Kdf::kScrypt, 9, "scrypt N 16384, r 8, p 9: N * r * p is above the limit of 1048576"},
        {"scrypt p 10000", Kdf::kScrypt, 10000,
         "scrypt N 16384, r 8, p 10000: N * r * p is above the limit of 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pem = CostlyKeyPem(c.kdf, c.value, "pw");
        EXPECT_EQ(Excess(pem), c.excess);
        const std::vector<unsigned char> der = certfix::PemKeyToDer(pem);
        EXPECT_EQ(KeyDerivationExcess(der.data(), der.size(), "pw"), c.excess);
        // Text around the block and another block before it change nothing.
        EXPECT_EQ(Excess("note\n-----BEGIN X-----\nAAAA\n-----END X-----\n" + pem + "trailer\n"), c.excess);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    const std::string costly = CostlyKeyPem(Kdf::kPbkdf2, 2147483647, "pw");
    EXPECT_EQ(Excess(BehindLegacyLayer(costly, "pw")), "PBKDF2 iteration count 2147483647" + limit);
    // A layer the password does not open stops the readers there too.
    EXPECT_EQ(Excess(BehindLegacyLayer(costly, "other")), "");
    EXPECT_EQ(Excess("-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n" + costly),
              "PBKDF2 iteration count 2147483647" + limit);
    EXPECT_EQ(Excess("plain text"), "");
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Every worker reads its key through ReadPemPrivateKey; before the bound a 2^31-1 count ran for many minutes.
TEST(ReadPemPrivateKey, RefusesCostlyKeysBeforeDerivingAndReadsOthers) {
    const TempDir dir;
    const std::string costly = CostlyKeyPem(Kdf::kPbkdf2, 2147483647, "pw");
    struct Case {
        const char* name;
        std::string pem;
        const char* password;
        std::string excess;  // "" for a key that loads
    };
    const Case cases[] = {
        {"PBKDF2 2^31-1", costly, "pw", "PBKDF2 iteration count 2147483647 is above the limit of 5000000"},
        {"scrypt p 10000", CostlyKeyPem(Kdf::kScrypt, 10000, "pw"), "pw",
         "scrypt N 16384, r 8, p 10000: N * r * p is above the limit of 1048576"},
        {"PBE 2^31-1", CostlyKeyPem(Kdf::kPbe, 2147483647, "pw"), "pw",
         "PBE iteration count 2147483647 is above the limit of 5000000"},
        {"behind a legacy layer", BehindLegacyLayer(costly, "pw"), "pw",
         "PBKDF2 iteration count 2147483647 is above the limit of 5000000"},
        {"PBKDF2 100000", OpensslKey(dir, "-v2 aes-256-cbc -iter 100000"), "pw", ""},
        {"scrypt p 2", OpensslKey(dir, "-scrypt -scrypt_p 2"), "pw", ""},
        {"PBE default", OpensslKey(dir, "-v1 PBE-SHA1-3DES"), "pw", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "key.pem";
        WriteTestFile(path, c.pem);
        FilePtr file(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(file);
        std::string why = "untouched";
        EvpPkeyPtr key = ReadPemPrivateKey(file.get(), c.password, path, why);
        if (c.excess.empty()) {
            EXPECT_TRUE(key) << why;
        } else {
            EXPECT_FALSE(key);
            EXPECT_EQ(why, "Key not decrypted: " + path + " asks for too much key-derivation work (" + c.excess + ").");
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }

    // A key within the bound keeps the usual explanation of a failed read. The committed key: with a fresh one
    // a wrong password passes the padding check about once in 256 keys.
    const std::string path = std::string(CERTAVO_SOURCE_DIR) + "/tests/util/fixtures/key_pkcs8_enc.pem";
    BioPtr in(BIO_new_file(path.c_str(), "rb"));
    std::string why;
    EXPECT_FALSE(ReadPemPrivateKey(in.get(), "wrong", path, why));
    EXPECT_EQ(why, "Wrong password, or the key is not encrypted the way expected: " + path +
                       " (check the passphrase; if the key is unencrypted, leave it blank).");
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// The bound weighs a read, not one block of it: the readers may try every encrypted key of a file (OpenSSL's goes
// on past a key it cannot use), so blocks each within the bound that together pass it are refused before the
// first is derived, also behind a legacy layer and after a DER key. Four such blocks of a key OpenSSL 3.0 cannot
// use, at 5,000,000 iterations, cost four derivations; 8 MiB of them, hours.
TEST(KeyDerivationExcess, WeighsEveryBlockOfAReadTogether) {
    const std::string half = certfix::RecostKeyPem(certfix::MlDsaKeyPem("pw"), Kdf::kPbkdf2, kBound / 2);
    const std::string quarterScrypt = CostlyKeyPem(Kdf::kScrypt, 4, "pw");  // N * r * p 524288
    const std::vector<unsigned char> halfDer = certfix::PemKeyToDer(half);
    const std::string layered = BehindLegacyLayer(half, "pw");
    const std::string publicKey = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    const std::string over = ", above the limit of " + std::to_string(kBound);
    struct Case {
        const char* name;
        std::string bytes;
        std::string excess;
    };
    const Case cases[] = {
        {"two at half the bound", half + half, ""},
        {"three at half the bound", half + half + half, "3 encrypted keys ask for 7500000 units in all" + over},
        {"after a public key", publicKey + half + half + half,
         "3 encrypted keys ask for 7500000 units in all" + over},
        {"behind legacy layers", layered + layered + layered,
         "3 encrypted keys ask for 7500000 units in all" + over},
        {"a DER key, then PEM ones", std::string(halfDer.begin(), halfDer.end()) + "\n" + half + half,
         "3 encrypted keys ask for 7500000 units in all" + over},
        {"two scrypt keys at half its bound", quarterScrypt + quarterScrypt, ""},
        {"three scrypt keys", quarterScrypt + quarterScrypt + quarterScrypt,
         "3 encrypted keys ask for an scrypt N * r * p of 1572864 in all, above the limit of 1048576"},
        {"PBKDF2 and scrypt", half + half + quarterScrypt, "3 encrypted keys ask for 5524288 units in all" + over},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Excess(c.bytes), c.excess);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // A layer the password does not open is not tried by the readers, and not weighed.
    EXPECT_EQ(Excess(BehindLegacyLayer(half, "other") + half + half), "");
}

// Every worker reads through ReadPemPrivateKey: a file over the bound in all is refused before any derivation.
TEST(ReadPemPrivateKey, RefusesBlocksOverTheBoundTogetherBeforeDerivingAny) {
    const std::string half = certfix::RecostKeyPem(certfix::MlDsaKeyPem("pw"), Kdf::kPbkdf2, kBound / 2);
    const std::string layered = BehindLegacyLayer(half, "pw");
    const std::string publicKey = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    const std::string excess = "3 encrypted keys ask for 7500000 units in all, above the limit of 5000000";
    const std::string cases[] = {half + half + half, layered + layered + layered, publicKey + half + half + half};
    for (const std::string& pem : cases) {
        const PassPhraseCount count;
        std::string why;
        EXPECT_FALSE(ReadPemPrivateKey(std::vector<unsigned char>(pem.begin(), pem.end()), "pw", "k.pem", why));
        EXPECT_EQ(why, "Key not decrypted: k.pem asks for too much key-derivation work (" + excess + ").");
        EXPECT_EQ(count.Given(), 0);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// Each iteration is weighed by what it costs: per output block of the cipher's key, about one HMAC-SHA256
// iteration for SHA-1 and SHA-256, two for the SHA-512 family, one for the PBE algorithms. A key
// of 5,000,000 hmacWithSHA512-224 iterations (two 28-byte blocks for AES-256, each as dear as two SHA-256 ones)
// held Inspect 9.5 s under a wrong password; it is weighed past the bound from its parameters alone, before
// anything is derived. The files are made cheaply and their counts re-encoded.
TEST(KeyDerivationWork, WeighsEachFunctionBeforeAnyDerivation) {
    struct Case {
        const char* name;
        std::string scheme;
        int64_t iterations;
        int64_t work;
        std::string excess;
    };
    const Case cases[] = {
        {"issue's key", "-v2 aes-256-cbc -v2prf hmacWithSHA512-224", 5000000, 20000000,
         "PBKDF2 iteration count 5000000 is above the limit of 1250000 for hmacWithSHA512-224 and a 32-byte key"},
        {"SHA-512/224 at its limit", "-v2 aes-256-cbc -v2prf hmacWithSHA512-224", 1250000, 5000000, ""},
        {"SHA-256, 600,000", "-v2 aes-256-cbc -v2prf hmacWithSHA256", 600000, 600000, ""},
        {"SHA-256 at the bound", "-v2 aes-256-cbc -v2prf hmacWithSHA256", 5000000, 5000000, ""},
        {"SHA-1, two blocks", "-v2 aes-256-cbc -v2prf hmacWithSHA1", 5000000, 10000000,
         "PBKDF2 iteration count 5000000 is above the limit of 2500000 for hmacWithSHA1 and a 32-byte key"},
        {"SHA-1, one block", "-v2 aes-128-cbc -v2prf hmacWithSHA1", 5000000, 5000000, ""},
        {"SHA-512", "-v2 aes-256-cbc -v2prf hmacWithSHA512", 3000000, 6000000,
         "PBKDF2 iteration count 3000000 is above the limit of 2500000 for hmacWithSHA512 and a 32-byte key"},
        {"SHA-512/256", "-v2 aes-256-cbc -v2prf hmacWithSHA512-256", 2500000, 5000000, ""},
        {"SHA-384, one block", "-v2 aes-256-cbc -v2prf hmacWithSHA384", 3000000, 6000000,
         "PBKDF2 iteration count 3000000 is above the limit of 2500000 for hmacWithSHA384 and a 32-byte key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pem = CostlyKeyPem(Kdf::kPbkdf2, c.iterations, "pw", c.scheme);
        BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        X509SigPtr sig(PEM_read_bio_PKCS8(in.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(sig);
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(sig.get(), &alg, nullptr);
        EXPECT_EQ(KeyDerivationWork(alg), c.work);
        EXPECT_EQ(KeyDerivationExcess(alg), c.excess);
        EXPECT_EQ(Excess(pem, "wrong"), c.excess);
    }
    // The PKCS#12 PBE (pkcs12 -legacy's) and the PKCS#5 v1 PBE weigh one.
    EXPECT_EQ(Excess(CostlyKeyPem(Kdf::kPbe, 5000000, "pw")), "");
    EXPECT_EQ(Excess(CostlyKeyPem(Kdf::kPbe, 5000000, "pw", "-v1 PBE-MD5-DES -provider legacy -provider default")), "");
}

// A wrong password costs one derivation: the decoders ask for the pass phrase once for each key they decrypt,
// and the older reader of PEM_read_bio_PrivateKey, which derived the same key a second time, does not run after
// them. Keys from real tools load: openssl's and python's defaults, 600,000 PBKDF2-SHA256 iterations.
int CountedPassword(char* buf, int size, int rwflag, void* u) {
    auto* asked = static_cast<std::pair<const char*, int>*>(u);
    ++asked->second;
    return NoPromptPemPassword(buf, size, rwflag, const_cast<char*>(asked->first));
}

TEST(DecodePemPrivateKey, DerivesOnceAlsoUnderAWrongPassword) {
    const TempDir dir;
    struct Case {
        const char* name;
        std::string pem;
        int asked;  // pass-phrase requests, one a decryption
    };
    const std::string params = "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n";
    const std::string openssl = OpensslKey(dir, "");
    const Case cases[] = {
        {"openssl pkcs8 -topk8 default", openssl, 1},
        {"after a parameter block", params + openssl, 1},
        {"600,000 PBKDF2-SHA256", OpensslKey(dir, "-v2 aes-256-cbc -iter 600000"), 1},
        {"traditional, encrypted",
         [&] {
             certfix::RunOpenssl("ec -in " + ShellQuote(dir / "p.pem") + " -aes256 -passout pass:pw -out " +
                                 ShellQuote(dir / "t.pem"));
             return ReadTestFile(dir / "t.pem");
         }(),
         1},
        {"unencrypted", ReadTestFile(dir / "p.pem"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes(c.pem.begin(), c.pem.end());
        std::pair<const char*, int> right{"pw", 0}, wrong{"wrong", 0};
        EXPECT_TRUE(DecodePemPrivateKey(bytes, CountedPassword, &right));
        EXPECT_EQ(right.second, c.asked);
        ERR_clear_error();
        if (c.asked == 0) continue;
        EXPECT_FALSE(DecodePemPrivateKey(bytes, CountedPassword, &wrong));
        EXPECT_EQ(wrong.second, 1);
        ERR_clear_error();
    }
    // python cryptography's BestAvailableEncryption, where the module is installed.
    if (RunCommand("python3 -c 'import cryptography'") == 0) {
        ASSERT_EQ(RunCommand("python3 -c 'from cryptography.hazmat.primitives.asymmetric import ec\n"
                             "from cryptography.hazmat.primitives import serialization as s\n"
                             "k = ec.generate_private_key(ec.SECP256R1())\n"
                             "open(\"" +
                             (dir / "py.pem") +
                             "\", \"wb\").write(k.private_bytes(s.Encoding.PEM, "
                             "s.PrivateFormat.PKCS8, s.BestAvailableEncryption(b\"pw\")))'"),
                  0);
        const std::string py = ReadTestFile(dir / "py.pem");
        std::string why;
        EXPECT_TRUE(ReadPemPrivateKey(std::vector<unsigned char>(py.begin(), py.end()), "pw", "py.pem", why)) << why;
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
