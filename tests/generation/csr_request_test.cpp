#include "generation/csr_request.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <filesystem>
#include <vector>

#include "generation/csr_files.h"
#include "generation/keygen.h"
#include "generation/oracle.h"
#include "generation/pipeline.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/cert_fixtures.h"
#include "util/file_replace.h"
#include "util/ossl_ptr.h"
#include "util/text_copy.h"

namespace {

bool HasText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

EvpPkeyPtr KeyOf(int keyType) {
    std::string err;
    switch (keyType) {
        case kKeyRsa:
            return GenerateRsaKey(2048, err);
        case kKeyEc:
            return GenerateEcKey("prime256v1", err);
        case kKeyDsa:
            return GenerateDsaKey(2048, err);
        case kKeyX25519:
            return GenerateX25519Key(err);
        case kKeyEd25519:
            return GenerateEd25519Key(err);
        case kKeyEd448:
            return GenerateEd448Key(err);
        default:
            return nullptr;
    }
}

class CsrRequestTest : public GenerationSettingsTest {
protected:
    TempDir dir;
};

// What openssl says about a request we wrote.
std::string OpensslText(const std::string& path) {
    return OpensslOut("req -in " + ShellQuote(path) + " -noout -verify -text");
}

TEST_F(CsrRequestTest, EverySigningKeyTypeMakesAVerifiableRequest) {
    struct Case {
        int keyType;
        const char* algorithm;  // as openssl prints the signature algorithm
    };
    const Case cases[] = {{kKeyRsa, "sha256WithRSAEncryption"},
                          {kKeyEc, "ecdsa-with-SHA256"},
                          {kKeyDsa, "dsa_with_SHA256"},
                          {kKeyEd25519, "ED25519"},
                          {kKeyEd448, "ED448"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(keyTypeProps[c.keyType].name);
        EvpPkeyPtr key = KeyOf(c.keyType);
        ASSERT_TRUE(key);
        CsrRequest request;
        request.key = key.get();
        request.subject = "/C=DE/O=Request Test/CN=req.example";
        X509_REQ* made = nullptr;
        std::string err;
        ASSERT_TRUE(request.CreateCsr(&made, err)) << err;
        X509ReqPtr req(made);
        EXPECT_EQ(X509_REQ_get_version(req.get()), 0);
        std::string why = "untouched";
        EXPECT_TRUE(VerifyCsrSignature(req.get(), &why));
        EXPECT_EQ(why, "untouched");

        const std::string path = dir / "req.pem";
        ASSERT_TRUE(write_csr_pem(path, req.get(), err)) << err;
        const std::string text = OpensslText(path);
        EXPECT_TRUE(HasText(text, "verify OK")) << text;
        EXPECT_TRUE(HasText(text, std::string("Signature Algorithm: ") + c.algorithm)) << text;
        EXPECT_TRUE(HasText(text, "Subject: C = DE, O = Request Test, CN = req.example")) << text;
    }
}

TEST_F(CsrRequestTest, Refusals) {
    EvpPkeyPtr x25519 = KeyOf(kKeyX25519);
    EvpPkeyPtr ec = KeyOf(kKeyEc);
    ASSERT_TRUE(x25519 && ec);
    struct Case {
        EVP_PKEY* key;
        const char* subject;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "/CN=x", "CSR creation failed: key is null."},
        {x25519.get(), "/CN=x", "CSR creation failed: no suitable digest for key type."},
        {ec.get(), "/CN=x/bogusField=1", "Unknown DN field: bogusField"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CsrRequest request;
        request.key = c.key;
        request.subject = c.subject;
        X509_REQ* out = reinterpret_cast<X509_REQ*>(&out);  // must come back null
        std::string err;
        EXPECT_FALSE(request.CreateCsr(&out, err));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(err, c.message);
    }
}

TEST_F(CsrRequestTest, AttributesInOrderUnknownNamesSkipped) {
    EvpPkeyPtr key = KeyOf(kKeyEc);
    CsrRequest request;
    request.key = key.get();
    request.attributes = {{"", "no name"},
                          {"noSuchAttribute", "unknown"},
                          {"challengePassword", "open sesame"},
                          {"1.2.840.113549.1.9.2", "unstructured"}};
    X509_REQ* made = nullptr;
    std::string err;
    ASSERT_TRUE(request.CreateCsr(&made, err)) << err;
    X509ReqPtr req(made);
    EXPECT_EQ(ERR_peek_error(), 0u);  // the skipped name's lookup left nothing behind
    ASSERT_EQ(X509_REQ_get_attr_count(req.get()), 2);
    EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(X509_REQ_get_attr(req.get(), 0))), NID_pkcs9_challengePassword);
    ASSERT_TRUE(write_csr_pem(dir / "attr.pem", req.get(), err)) << err;
    const std::string text = OpensslText(dir / "attr.pem");
    EXPECT_TRUE(HasText(text, "challengePassword        :open sesame")) << text;
    EXPECT_TRUE(HasText(text, "unstructuredName         :unstructured")) << text;
    EXPECT_TRUE(HasText(text, "verify OK")) << text;
}

TEST_F(CsrRequestTest, CreateAndWriteUsesTheSelectedDigest) {
    app.selectedHashAlgo = kHashSha384;
    struct Case {
        int keyType;
        const char* algorithm;
    };
    for (const Case& c : {Case{kKeyRsa, "sha384WithRSAEncryption"}, Case{kKeyEd25519, "ED25519"}}) {
        SCOPED_TRACE(c.algorithm);
        ScopedGenerationContext scoped;
        scoped.ctx.eePkey = KeyOf(c.keyType).release();
        const std::string path = dir / "ctx.csr";
        std::string err;
        ASSERT_TRUE(CreateAndWriteCsr(scoped.ctx, "/CN=ctx.example", path, err)) << err;
        ASSERT_NE(scoped.ctx.req, nullptr);
        // A second call replaces the request in the context.
        ASSERT_TRUE(CreateAndWriteCsr(scoped.ctx, "/CN=ctx.example", path, err)) << err;
        const std::string text = OpensslText(path);
        EXPECT_TRUE(HasText(text, std::string("Signature Algorithm: ") + c.algorithm)) << text;
        EXPECT_TRUE(HasText(text, "verify OK")) << text;
    }
    ScopedGenerationContext empty;
    std::string err;
    EXPECT_FALSE(CreateAndWriteCsr(empty.ctx, "/CN=x", dir / "none.csr", err));
    EXPECT_EQ(err, "CSR creation failed: key is null.");
    EXPECT_FALSE(Exists(dir / "none.csr"));
}

// DER bytes of a request with the last signature byte flipped.
std::vector<unsigned char> AlteredDer(X509_REQ* req) {
    unsigned char* der = nullptr;
    const int len = i2d_X509_REQ(req, &der);
    std::vector<unsigned char> bytes(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    if (!bytes.empty()) bytes.back() ^= 0x01;
    return bytes;
}

TEST_F(CsrRequestTest, AlteredSignatureIsInvalidAndStaleErrorsAreNotQuoted) {
    EvpPkeyPtr key = KeyOf(kKeyRsa);
    CsrRequest request;
    request.key = key.get();
    request.subject = "/CN=altered";
    X509_REQ* made = nullptr;
    std::string err;
    ASSERT_TRUE(request.CreateCsr(&made, err)) << err;
    X509ReqPtr good(made);

    const std::string path = dir / "altered.der";
    std::string writeErr;
    ASSERT_TRUE(WriteFileAtomic(path, AlteredDer(good.get()), kPublicFileMode, writeErr)) << writeErr;
    // openssl 3.0 exits 0 here; its text says what it found.
    const std::string oracle = OpensslOut("req -in " + ShellQuote(path) + " -inform DER -noout -verify");
    EXPECT_TRUE(HasText(oracle, "verify failure")) << oracle;

    // A PEM attempt before the DER read leaves "no start line" queued, as a real caller would.
    X509_REQ* read = nullptr;
    ASSERT_TRUE(read_csr_auto(path, &read, err)) << err;
    X509ReqPtr altered(read);
    ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);

    std::string why;
    EXPECT_FALSE(VerifyCsrSignature(altered.get(), &why));
    EXPECT_EQ(why.rfind("CSR signature invalid: error:", 0), 0u) << why;
    EXPECT_LE(why.size(), std::string("CSR signature invalid: ").size() + 255);
    EXPECT_FALSE(HasText(why, "no start line")) << why;
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_FALSE(VerifyCsrSignature(altered.get(), nullptr));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(CsrRequestTest, VerifyWithoutRequestOrKey) {
    std::string why;
    EXPECT_FALSE(VerifyCsrSignature(nullptr, &why));
    EXPECT_EQ(why, "Null CSR pointer");
    EXPECT_FALSE(VerifyCsrSignature(nullptr, nullptr));
    X509ReqPtr bare(X509_REQ_new());
    EXPECT_FALSE(VerifyCsrSignature(bare.get(), &why));
    EXPECT_EQ(why, "CSR missing public key");
}

// ---- the runner's request flow ----

class GenerateCsrFileTest : public GenerationSettingsTest {
protected:
    void SetUp() override {
        GenerationSettingsTest::SetUp();
        CopyBounded(app.csrSanEntries, "");
        app.csrNewKey = true;
        app.rsaKeyBits = 2048;
        app.statusText = "before";
        app.statusLevel = kStatusInfo;
    }
    void TearDown() override {
        CopyBounded(app.csrSanEntries, "");
        app.csrNewKey = false;
        app.rsaKeyBits = AppState().rsaKeyBits;
        GenerationSettingsTest::TearDown();
    }
    std::string Key() const { return dir / "req.key"; }
    std::string Csr() const { return dir / "req.csr"; }
    TempDir dir;
};

const char* const kKeyExchangeOnly =
    "CSR: the selected key type is key-exchange-only and cannot sign a certificate request. Choose RSA, ECDSA, DSA, "
    "or Ed25519/Ed448.";
const char* const kDsaSha512 =
    "OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a DSA key.";
const char* const kSanSyntax =
    "CSR: invalid SAN syntax. Use e.g. DNS:www.example.com,IP:192.0.2.10,email:admin@example.com";

TEST_F(GenerateCsrFileTest, NewKeysWithASanRequest) {
    struct Case {
        int keyType;
        const char* algorithm;
        const char* keyHeader;
    };
    const Case cases[] = {{kKeyRsa, "sha512WithRSAEncryption", "-----BEGIN RSA PRIVATE KEY-----"},
                          {kKeyEc, "ecdsa-with-SHA512", "-----BEGIN EC PRIVATE KEY-----"},
                          {kKeyEd25519, "ED25519", "-----BEGIN ENCRYPTED PRIVATE KEY-----"}};
    CopyBounded(app.pkcs8Password, "key-pw");
    for (const Case& c : cases) {
        SCOPED_TRACE(keyTypeProps[c.keyType].name);
        app.keyType = c.keyType;
        CopyBounded(app.csrSanEntries, "DNS:a.example,IP:192.0.2.1");
        std::string err = "untouched";
        ASSERT_TRUE(GenerateCsrFile(Key(), Csr(), "/C=DE/CN=a.example", err)) << err;
        EXPECT_EQ(err, "untouched");
        EXPECT_EQ(app.statusText, "before");
        EXPECT_EQ(app.statusLevel, kStatusInfo);
        EXPECT_EQ(FileMode(Key()), 0600);
        EXPECT_EQ(ReadTestFile(Key()).rfind(c.keyHeader, 0), 0u);
        const std::string text = OpensslText(Csr());
        EXPECT_TRUE(HasText(text, "verify OK")) << text;
        EXPECT_TRUE(HasText(text, "Requested Extensions")) << text;
        EXPECT_TRUE(HasText(text, "DNS:a.example, IP Address:192.0.2.1")) << text;
        EXPECT_TRUE(HasText(text, std::string("Signature Algorithm: ") + c.algorithm)) << text;
        EXPECT_TRUE(HasText(text, "Subject: C = DE, CN = a.example")) << text;
        // The request belongs to the key written beside it.
        EXPECT_EQ(OpensslOut("req -in " + ShellQuote(Csr()) + " -noout -pubkey"),
                  OpensslOut("pkey -in " + ShellQuote(Key()) + " -passin pass:key-pw -pubout"));
    }
}

TEST_F(GenerateCsrFileTest, Refusals) {
    struct Case {
        const char* name;
        int keyType;
        const char* san;
        std::string message;
    };
    // A refused request leaves no new key either.
    const Case cases[] = {
        {"DH", kKeyDh, "", kKeyExchangeOnly},
        {"X25519", kKeyX25519, "", kKeyExchangeOnly},
        {"X448", kKeyX448, "", kKeyExchangeOnly},
        {"out of range", 42, "", kKeyExchangeOnly},
        {"invalid SAN", kKeyEc, "DNS:ok.example,bogus:x", kSanSyntax},
        // Forms that read a configuration section, which a typed SAN does not have.
        {"dirName alone", kKeyEc, "dirName:x", kSanSyntax},
        {"dirName after a name", kKeyEc, "DNS:ok.example,dirName:x", kSanSyntax},
        {"otherName from a section", kKeyEc, "otherName:1.2.3.4;SEQUENCE:x", kSanSyntax},
        // The initial digest, SHA-512: OpenSSL 3.0 cannot verify such a DSA request.
        {"DSA with SHA-512", kKeyDsa, "", kDsaSha512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(Key().c_str());
        app.keyType = c.keyType;
        CopyBounded(app.csrSanEntries, c.san);
        std::string err;
        EXPECT_FALSE(GenerateCsrFile(Key(), Csr(), "/CN=x", err));
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(app.statusText, c.message);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(Exists(Csr()));
        EXPECT_FALSE(Exists(Key()));
    }
}

// A request written through a link (or a hard link) onto its own key file once replaced the key.
TEST_F(GenerateCsrFileTest, RequestThatLeadsToTheKeyFileIsRefused) {
    app.keyType = kKeyEc;
    const std::string link = dir / "link.csr", hard = dir / "hard.csr";
    std::filesystem::create_symlink("req.key", link);
    struct Case {
        const char* name;
        bool newKey;
        std::string csr;
    };
    const Case cases[] = {{"new key, request linked to it", true, link},
                          {"loaded key, request linked to it", false, link},
                          {"loaded key, request a hard link of it", false, hard}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(Key().c_str());
        std::remove(hard.c_str());
        if (!c.newKey) {
            ASSERT_EQ(
                RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(Key())),
                0);
            std::filesystem::create_hard_link(Key(), hard);
        }
        const std::string keyBefore = c.newKey ? "" : ReadTestFile(Key());
        app.csrNewKey = c.newKey;
        std::string err;
        EXPECT_FALSE(GenerateCsrFile(Key(), c.csr, "/CN=x", err));
        EXPECT_EQ(err, "Output files collide: " + c.csr);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(Exists(Key()), !c.newKey);
        if (!c.newKey) {
            EXPECT_EQ(ReadTestFile(Key()), keyBefore);
        }
    }
}

TEST_F(GenerateCsrFileTest, LoadedKeys) {
    // The committed key: with a fresh one a wrong password passes the padding check about once in 256 keys.
    const std::string encrypted = dir / "enc.key";
    WriteTestFile(encrypted, ReadTestFile(std::string(CERTAVO_SOURCE_DIR) + "/tests/util/fixtures/key_pkcs8_enc.pem"));
    const std::string notAKey = dir / "note.txt";
    WriteTestFile(notAKey, "just a note\n");
    // Refused before anything is derived; a 2^31-1 count ran for many minutes.
    const std::string costly = dir / "costly.key";
    WriteTestFile(costly, certfix::CostlyKeyPem(certfix::Kdf::kPbkdf2, 2147483647, "pw"));
    // Blocks within the bound alone and past it together: the reader may try them all.
    const std::string severalBlocks = dir / "blocks.key";
    const std::string half = certfix::RecostKeyPem(certfix::MlDsaKeyPem("pw"), certfix::Kdf::kPbkdf2, 2500000);
    WriteTestFile(severalBlocks, half + half + half);
    const std::string dsaKey = dir / "dsa.key";
    ASSERT_EQ(RunCommand("openssl dsaparam -out " + ShellQuote(dir / "dsa.param") +
                         " 2048 2>/dev/null && openssl gendsa -out " + ShellQuote(dsaKey) + " " +
                         ShellQuote(dir / "dsa.param") + " 2>/dev/null"),
              0);
    app.csrNewKey = false;
    const std::string wrong = "CSR: Wrong password, or the key is not encrypted the way expected: " + encrypted +
                              " (check the passphrase; if the key is unencrypted, leave it blank).";
    struct Case {
        const char* name;
        std::string keyPath;
        const char* password;
        bool staleError;      // an unrelated error queued before the call
        std::string message;  // the whole message, or its start when it ends in "("; "" for success
    };
    const Case cases[] = {
        {"wrong password", encrypted, "wrong", false, wrong},
        {"wrong password after a stale error", encrypted, "wrong", true, wrong},
        {"not a key after a stale error", notAKey, "", true, "CSR: Could not read private key: " + notAKey + " ("},
        {"missing file", dir / "missing.key", "", false, "Failed to open private key: " + (dir / "missing.key")},
        {"unbounded key derivation", costly, "pw", false,
         "CSR: Key not decrypted: " + costly +
             " asks for too much key-derivation work (PBKDF2 iteration count 2147483647 is above the limit of "
             "5000000)."},
        {"blocks over the bound together", severalBlocks, "pw", false,
         "CSR: Key not decrypted: " + severalBlocks +
             " asks for too much key-derivation work (3 encrypted keys ask for 7500000 units in all, above the limit "
             "of 5000000)."},
        {"right password", encrypted, "pw", true, ""},
        {"DSA key with SHA-512", dsaKey, "", false, kDsaSha512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(Csr().c_str());
        CopyBounded(app.pkcs8Password, c.password);
        if (c.staleError) ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
        app.statusText = "before";
        std::string err = "untouched";
        const bool ok = GenerateCsrFile(c.keyPath, Csr(), "/CN=loaded", err);
        EXPECT_EQ(ok, c.message.empty());
        if (ok) {
            EXPECT_EQ(err, "untouched");
            EXPECT_TRUE(HasText(OpensslText(Csr()), "verify OK"));
        } else if (c.message.back() == '(') {
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        } else {
            EXPECT_EQ(err, c.message);
        }
        EXPECT_FALSE(HasText(err, "already in hash table")) << err;
        EXPECT_EQ(app.statusText, ok ? "before" : err);
        EXPECT_EQ(Exists(Csr()), ok);
    }
}

// A DER key file is read as Build and `openssl req -key` read it: PKCS#8 clear or encrypted under the form's key
// password, or the type's own structure.
TEST_F(GenerateCsrFileTest, DerKeysMakeRequestsOpensslVerifies) {
    app.csrNewKey = false;
    app.selectedHashAlgo = kHashSha256;
    CopyBounded(app.pkcs8Password, "key-pw");
    struct Case {
        const char* type;
        const char* genpkey;
        const char* form;
        std::string convert;  // openssl arguments that write the DER file from the PEM key
    };
    const std::string pkcs8 = "pkcs8 -topk8 -nocrypt -outform DER";
    const std::string encrypted = "pkcs8 -topk8 -v2 aes-256-cbc -passout pass:key-pw -outform DER";
    const Case cases[] = {
        {"RSA", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "PKCS#8", pkcs8},
        {"RSA", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "encrypted PKCS#8", encrypted},
        {"RSA", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "own", "rsa -traditional -outform DER"},
        {"EC", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "PKCS#8", pkcs8},
        {"EC", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "encrypted PKCS#8", encrypted},
        {"EC", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "own", "ec -outform DER"},
        {"DSA", "-paramfile DSA_PARAMS", "PKCS#8", pkcs8},
        {"DSA", "-paramfile DSA_PARAMS", "encrypted PKCS#8", encrypted},
        {"DSA", "-paramfile DSA_PARAMS", "own", "dsa -outform DER"},
        {"Ed25519", "-algorithm ED25519", "PKCS#8", pkcs8},
        {"Ed25519", "-algorithm ED25519", "encrypted PKCS#8", encrypted},
        {"Ed448", "-algorithm ED448", "PKCS#8", pkcs8},
        {"Ed448", "-algorithm ED448", "encrypted PKCS#8", encrypted},
    };
    const std::string params = dir / "dsa.param";
    ASSERT_EQ(Openssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out " + ShellQuote(params)),
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ", " + c.form);
        std::string genpkey = c.genpkey;
        if (genpkey == "-paramfile DSA_PARAMS") genpkey = "-paramfile " + ShellQuote(params);
        const std::string pem = dir / "k.pem", der = dir / "k.der";
        ASSERT_EQ(Openssl("genpkey " + genpkey + " -out " + ShellQuote(pem)), 0);
        ASSERT_EQ(Openssl(c.convert + " -in " + ShellQuote(pem) + " -out " + ShellQuote(der)), 0);
        std::remove(Csr().c_str());
        std::string err;
        ASSERT_TRUE(GenerateCsrFile(der, Csr(), "/CN=der", err)) << err;
        EXPECT_TRUE(HasText(OpensslText(Csr()), "verify OK"));
        EXPECT_EQ(OpensslOut("req -in " + ShellQuote(Csr()) + " -noout -pubkey"),
                  OpensslOut("pkey -in " + ShellQuote(pem) + " -pubout"));
    }
    // A wrong key password on an encrypted DER key is named as one.
    CopyBounded(app.pkcs8Password, "wrong");
    std::string err;
    EXPECT_FALSE(GenerateCsrFile(dir / "k.der", Csr(), "/CN=der", err));
    EXPECT_EQ(err, "CSR: Wrong password, or the key is not encrypted the way expected: " + (dir / "k.der") +
                       " (check the passphrase; if the key is unencrypted, leave it blank).");
}

TEST_F(GenerateCsrFileTest, UnknownSubjectFieldsAreLeftOut) {
    app.keyType = kKeyEc;
    std::string err;
    ASSERT_TRUE(GenerateCsrFile(Key(), Csr(), "/CN=ok/bogusField=1/C=TOO-LONG/O=Org/noEquals", err)) << err;
    const std::string text = OpensslText(Csr());
    EXPECT_TRUE(HasText(text, "Subject: CN = ok, O = Org")) << text;
    EXPECT_FALSE(HasText(text, "Subject Alternative Name")) << text;
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
