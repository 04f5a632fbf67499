#include "generation/csr_request.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <vector>

#include "generation/csr_files.h"
#include "generation/keygen.h"
#include "generation/oracle.h"
#include "generation/pipeline.h"
#include "settings/kinds.h"
#include "util/files.h"
#include "util/ossl_ptr.h"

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

}  // namespace
