#include "generation/csr_request.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include "generation/csr_files.h"
#include "generation/pipeline.h"
#include "generation/serial_digest.h"
#include "generation/subject_line.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

// [SECTION] Internal request
// [SECTION] Self-check

namespace {

// ---- [SECTION] Internal request ----

bool Fail(std::string& err, const std::string& message) {
    err = message;
    return false;
}

bool FailWithErrors(std::string& err, const std::string& message) {
    return Fail(err, message + "\n" + DrainOpenSslErrors());
}

// Ed25519/Ed448 sign without a digest (null, and found true); unknown key types give found false.
const EVP_MD* DefaultCsrDigest(const EVP_PKEY* key, bool& found) {
    found = true;
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA:
        case EVP_PKEY_DSA:
        case EVP_PKEY_EC:
        case EVP_PKEY_RSA_PSS:
            return EVP_sha256();
        case EVP_PKEY_ED25519:
        case EVP_PKEY_ED448:
            return nullptr;
        default:
            found = false;
            return nullptr;
    }
}

bool AddAttribute(X509_REQ* req, const CsrAttribute& attr, std::string& err) {
    if (attr.name.empty()) return true;
    int nid = NID_undef;
    {
        ScopedErrMark mark;  // an unknown name is skipped, so its error must not reach a later message
        nid = OBJ_txt2nid(attr.name.c_str());
    }
    if (nid == NID_undef) return true;
    X509AttributePtr created(X509_ATTRIBUTE_create_by_NID(nullptr, nid, V_ASN1_UTF8STRING, attr.value.data(),
                                                          static_cast<int>(attr.value.size())));
    if (!created) return FailWithErrors(err, "Failed to create CSR attribute '" + attr.name + "'");
    if (X509_REQ_add1_attr(req, created.get()) != 1)
        return FailWithErrors(err, "Failed to add CSR attribute '" + attr.name + "'");
    return true;
}

}  // namespace

bool CsrRequest::CreateCsr(X509_REQ** out, std::string& err) const {
    *out = nullptr;
    if (key == nullptr) return Fail(err, "CSR creation failed: key is null.");
    ERR_clear_error();
    X509ReqPtr req(X509_REQ_new());
    if (!req) return FailWithErrors(err, "CSR creation failed: X509_REQ_new() returned null.");
    if (X509_REQ_set_version(req.get(), 0) != 1)
        return FailWithErrors(err, "CSR creation failed: X509_REQ_set_version(0) failed.");

    if (!subject.empty()) {
        X509NamePtr name(X509_NAME_new());
        if (!name) return FailWithErrors(err, "CSR creation failed: X509_NAME_new() returned null.");
        if (!AddSubjectToName(name.get(), subject, err)) return false;
        if (X509_REQ_set_subject_name(req.get(), name.get()) != 1)
            return FailWithErrors(err, "CSR creation failed: X509_REQ_set_subject_name() failed.");
    }

    if (X509_REQ_set_pubkey(req.get(), key) != 1)
        return FailWithErrors(err, "CSR creation failed: X509_REQ_set_pubkey() failed.");

    for (const CsrAttribute& attr : attributes)
        if (!AddAttribute(req.get(), attr, err)) return false;

    const EVP_MD* md = digest;
    if (md == nullptr) {
        bool found = false;
        md = DefaultCsrDigest(key, found);
        if (!found) return Fail(err, "CSR creation failed: no suitable digest for key type.");
    }
    if (X509_REQ_sign(req.get(), key, md) <= 0)
        return FailWithErrors(err, "CSR creation failed: X509_REQ_sign() failed.");
    *out = req.release();
    return true;
}

bool CreateAndWriteCsr(GenerationContext& ctx, const std::string& subject, const std::string& csrPath,
                       std::string& err) {
    // A request left from an earlier call would otherwise be lost.
    X509_REQ_free(ctx.req);
    ctx.req = nullptr;
    CsrRequest request;
    request.key = ctx.eePkey;
    request.subject = subject;
    request.digest = SigningDigestFor(ctx.eePkey);
    if (!request.CreateCsr(&ctx.req, err)) return false;
    return write_csr_pem(csrPath, ctx.req, err);
}

// ---- [SECTION] Self-check ----

bool VerifyCsrSignature(X509_REQ* req, std::string* err) {
    if (req == nullptr) {
        if (err) *err = "Null CSR pointer";
        return false;
    }
    EVP_PKEY* key = X509_REQ_get0_pubkey(req);
    if (key == nullptr) {
        ERR_clear_error();
        if (err) *err = "CSR missing public key";
        return false;
    }
    // The first queued error must be this check's own, and none of it may outlive the check.
    ERR_clear_error();
    const int verified = X509_REQ_verify(req, key);
    if (verified == 1) {
        ERR_clear_error();
        return true;
    }
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (err) {
        if (code != 0) {
            char buf[256] = {};
            ERR_error_string_n(code, buf, sizeof buf);
            *err = std::string("CSR signature invalid: ") + buf;
        } else {
            *err = "CSR signature verification failed (no details)";
        }
    }
    return false;
}
