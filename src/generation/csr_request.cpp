#include "generation/csr_request.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>

#include "generation/ca_storage.h"
#include "generation/csr_files.h"
#include "generation/key_writers.h"
#include "generation/keygen.h"
#include "generation/pipeline.h"
#include "generation/serial_digest.h"
#include "generation/subject_line.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "settings/status.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

// [SECTION] Internal request
// [SECTION] Request file flow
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

// ---- [SECTION] Request file flow ----

const char* const kKeyExchangeOnly =
    "CSR: the selected key type is key-exchange-only and cannot sign a certificate request. Choose RSA, ECDSA, DSA, "
    "or Ed25519/Ed448.";

EvpPkeyPtr NewSigningKey(std::string& err) {
    err = KeyExchangeOnlyRequestRefusal(app.keyType);
    return err.empty() ? GenerateSelectedKey(app.rsaKeyBits, err) : nullptr;
}

// The new key file as its writer would write it, encoded before anything is written.
bool EncodeNewKey(EVP_PKEY* key, const std::string& keyPath, EncodedKeyFile& file, std::string& err) {
    return IsEdDsaKeyType(app.keyType) ? EncodePkcs8KeyFile(key, keyPath, file, err)
                                       : EncodePrivateKeyFile(key, keyPath, app.exportAsPkcs8, file, err);
}

// The new key and the request, or the request beside the key it reads, checked before either is written; neither
// may lead to the workspace CA's files.
RunFiles RequestFiles(const std::string& keyPath, const std::string& csrPath) {
    RunFiles files;
    files.inputs = WorkspaceCaFiles();
    if (app.csrNewKey)
        files.outputs.push_back({keyPath, IsEdDsaKeyType(app.keyType)
                                              ? "Failed to open key file for writing: " + keyPath
                                              : KeyFileOpenFailure(keyPath)});
    else
        files.inputs.push_back(keyPath);
    files.outputs.push_back({csrPath, "Failed to open CSR output file: " + csrPath});
    return files;
}

bool CheckRequestOutputs(const std::string& keyPath, const std::string& csrPath, CheckedWrites& checked,
                         std::string& err) {
    const RunFiles files = RequestFiles(keyPath, csrPath);
    return CheckRunOutputs(files.outputs, files.inputs, checked, err);
}

EvpPkeyPtr LoadedKey(const std::string& keyPath, std::string& err) {
    return ReadPrivateKeyFile(keyPath, app.pkcs8Password, "Failed to open private key: ", "CSR: ", err);
}

// Unknown fields and refused values are left out without a word; their errors stay out of later messages.
void AddLooseSubject(X509_NAME* name, const std::string& subject) {
    ScopedErrMark mark;
    for (const SubjectComponent& part : SplitSubjectLine(subject))
        X509_NAME_add_entry_by_txt(name, part.key.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(part.value.c_str()), -1, -1, 0);
}

bool AddSanRequest(X509_REQ* req, std::string& err) {
    // Name forms such as dirName read a configuration section through the context; without a database they
    // fail cleanly and get the syntax message.
    X509V3_CTX ctx{};
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_ctx_nodb(&ctx);
    X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, app.csrSanEntries));
    if (!ext) {
        ERR_clear_error();
        return Fail(err,
                    "CSR: invalid SAN syntax. Use e.g. "
                    "DNS:www.example.com,IP:192.0.2.10,email:admin@example.com");
    }
    X509ExtStackPtr exts(sk_X509_EXTENSION_new_null());
    if (!exts || !sk_X509_EXTENSION_push(exts.get(), ext.get()))
        return Fail(err, "CSR: failed to attach the SAN extension request.");
    ext.release();
    if (X509_REQ_add_extensions(req, exts.get()) != 1)
        return Fail(err, "CSR: failed to attach the SAN extension request.");
    return true;
}

// Through write_csr_pem, so the request is replaced whole like every other file, under this flow's own texts.
bool WriteRequestFile(X509_REQ* req, const std::string& csrPath, std::string& err) {
    std::string csrErr;
    if (write_csr_pem(csrPath, req, csrErr)) return true;
    const bool openFailed = csrErr.find(": failed to open file '") != std::string::npos;
    return Fail(err, openFailed ? "Failed to open CSR output file." : "Failed to write CSR to file.");
}

bool BuildCsrFile(const std::string& keyPath, const std::string& csrPath, const std::string& subject,
                  std::string& err) {
    // A new key is refused before it is written; a loaded one as soon as its type is known.
    if (app.csrNewKey) {
        const std::string refusal = UnverifiableSignatureRefusal(app.keyType, app.selectedHashAlgo);
        if (!refusal.empty()) return Fail(err, refusal);
    }
    EvpPkeyPtr key = app.csrNewKey ? NewSigningKey(err) : LoadedKey(keyPath, err);
    if (!key) return false;
    std::string refusal = KeyExchangeOnlyRequestRefusal(key.get());
    if (refusal.empty()) refusal = UnverifiableSignatureRefusal(key.get(), SigningDigestFor(key.get()));
    if (!refusal.empty()) return Fail(err, refusal);
    CheckedWrites checked;
    if (!CheckRequestOutputs(keyPath, csrPath, checked, err)) return false;

    // The request is signed and the new key encoded before either file is written, so a refused request (its
    // SAN, its signature) leaves no new key behind.
    X509ReqPtr req(X509_REQ_new());
    if (!req) return Fail(err, "Failed to allocate X509_REQ.");
    if (X509_REQ_set_version(req.get(), 0) != 1) return Fail(err, "Failed to set CSR version (0).");
    X509NamePtr name(X509_NAME_new());
    if (!name) return Fail(err, "Failed to allocate X509_NAME.");
    AddLooseSubject(name.get(), subject);
    X509_REQ_set_subject_name(req.get(), name.get());
    name.reset();

    if (X509_REQ_set_pubkey(req.get(), key.get()) != 1) return Fail(err, "Failed to set public key in CSR.");
    if (app.csrSanEntries[0] != '\0' && !AddSanRequest(req.get(), err)) return false;
    if (X509_REQ_sign(req.get(), key.get(), SigningDigestFor(key.get())) <= 0) return Fail(err, "Failed to sign CSR.");
    EncodedKeyFile keyFile;
    if (app.csrNewKey && !EncodeNewKey(key.get(), keyPath, keyFile, err)) return false;
    if (app.csrNewKey && !WriteEncodedKeyFile(keyFile, err)) return false;
    return WriteRequestFile(req.get(), csrPath, err);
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
        if (!AddSubjectToName(name.get(), subject, kDnFieldWording, err)) return false;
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

std::string KeyExchangeOnlyRequestRefusal(int keyType) { return CanSignKeyType(keyType) ? "" : kKeyExchangeOnly; }

std::string KeyExchangeOnlyRequestRefusal(const EVP_PKEY* key) {
    switch (key != nullptr ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE) {
        case EVP_PKEY_DH:
        case EVP_PKEY_DHX:
        case EVP_PKEY_X25519:
        case EVP_PKEY_X448:
            return kKeyExchangeOnly;
        default:
            return "";
    }
}

RunFiles RequestRunFiles(const std::string& keyPath, const std::string& csrPath) {
    return RequestFiles(keyPath, csrPath);
}

bool GenerateCsrFile(const std::string& keyPath, const std::string& csrPath, const std::string& subject,
                     std::string& err) {
    ERR_clear_error();
    std::string message;
    if (!BuildCsrFile(keyPath, csrPath, subject, message)) return FailWithStatus(err, message);
    return true;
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
