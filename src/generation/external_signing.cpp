// External request signing.
//   [SECTION] Failure rule and loading
//   [SECTION] KeyUsage and Extended Key Usage subsets
//   [SECTION] Steps of the signing
//   [SECTION] Entry point
#include "generation/external_signing.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "ca/ca_lock.h"
#include "ca/register.h"
#include "generation/ca_storage.h"
#include "generation/csr_files.h"
#include "generation/csr_request.h"
#include "generation/key_writers.h"
#include "generation/name_constraints.h"
#include "generation/pipeline.h"
#include "generation/request_san.h"
#include "generation/serial_digest.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/cert_read.h"
#include "util/hex.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Failure rule and loading
//-----------------------------------------------------------------------------

const char* const kSourceTemplate = "template";
const char* const kSourceRequest = "CSR (subset honoured)";

// Sends the text through FailWithStatus, which sets err and the status line, and returns its
// result. An empty text is replaced by a generic message, so callers with no detail of their own
// pass "".
bool Refuse(std::string& err, const std::string& text) {
    return FailWithStatus(err, text.empty() ? std::string("External CSR signing failed.") : text);
}

// SHA-256 of the request's DER form, as upper-case hex; "" when it cannot be encoded.
std::string RequestFingerprint(X509_REQ* req) {
    // The first call, with a null output, only asks for the encoded length. The second writes into
    // the buffer and must produce exactly that many bytes, otherwise no fingerprint is given.
    const int length = i2d_X509_REQ(req, nullptr);
    if (length <= 0) return "";
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509_REQ(req, &out) != length) return "";
    // The buffer is sized for the largest digest and then shrunk to the length SHA-256 reports, 32
    // bytes, so the hex is 64 characters.
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int digestLength = 0;
    if (EVP_Digest(der.data(), der.size(), digest.data(), &digestLength, EVP_sha256(), nullptr) != 1) return "";
    digest.resize(digestLength);
    return BytesToHex(digest);
}

//-----------------------------------------------------------------------------
// [SECTION] KeyUsage and Extended Key Usage subsets
//-----------------------------------------------------------------------------

// The KeyUsage bits 0-8 (RFC 5280 4.2.1.3), by the names the messages use.
const char* const kKeyUsageNames[9] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                       "dataEncipherment", "keyAgreement",   "keyCertSign",
                                       "cRLSign",          "encipherOnly",   "decipherOnly"};

// Bit n of the result is KeyUsage bit n. For example, digitalSignature and keyEncipherment (bits 0
// and 2) give 0b101 = 5. Bits past decipherOnly are not looked at.
unsigned KeyUsageMask(const ASN1_BIT_STRING* bits) {
    unsigned mask = 0;
    for (int bit = 0; bit < 9; ++bit)
        if (ASN1_BIT_STRING_get_bit(bits, bit)) mask |= 1u << bit;
    return mask;
}

// The requested extensions this flow reads or copies, by the names the messages use.
struct RequestedExtension {
    int nid;
    const char* name;
};
// The four extensions RefuseUnreadableRequest checks before any of them is decoded for use.
const RequestedExtension kReadExtensions[] = {{NID_subject_alt_name, "subjectAltName"},
                                              {NID_key_usage, "KeyUsage"},
                                              {NID_ext_key_usage, "Extended Key Usage"},
                                              {NID_basic_constraints, "BasicConstraints"}};

// A requested value that does not decode (or is there twice) would be copied unread or silently dropped, and a
// subjectAltName the library cannot read passes its Name Constraints check unchecked.
bool RefuseUnreadableRequest(const STACK_OF(X509_EXTENSION) * exts, std::string& err) {
    for (const RequestedExtension& ext : kReadExtensions) {
        int critical = -1;
        // critical comes back as -1 when the extension is absent and -2 when it occurs more than
        // once. Otherwise it is 0 or 1, and a null value then means the contents failed to decode.
        void* value = X509V3_get_d2i(exts, ext.nid, &critical, nullptr);
        ERR_clear_error();
        if (value != nullptr) {
            // The decoded value only proves that it decodes. It is freed with the ASN.1 item of
            // the extension method registered for that nid.
            ASN1_item_free(static_cast<ASN1_VALUE*>(value), ASN1_ITEM_ptr(X509V3_EXT_get_nid(ext.nid)->it));
            continue;
        }
        // An absent extension is accepted. Only a duplicate or an undecodable one refuses.
        if (critical == -1) continue;
        const std::string name = ext.name;
        return Refuse(err, "External CSR's " + name + " extension " +
                               (critical == -2 ? "appears more than once" : "does not decode") + " - refused.");
    }
    return true;
}

// The decoded request extension nid, or null when the request has none (RefuseUnreadableRequest ran first).
template <typename T>
T* DecodeRequested(const STACK_OF(X509_EXTENSION) * exts, int nid) {
    // A null result cannot tell absent from undecodable here. It is read as absent because
    // RefuseUnreadableRequest has already refused the other cases. The caller owns a non-null
    // result.
    void* value = X509V3_get_d2i(exts, nid, nullptr, nullptr);
    ERR_clear_error();
    return static_cast<T*>(value);
}

// 12a: a requested KeyUsage replaces the template's only when every bit is one the template grants.
bool NarrowKeyUsage(const STACK_OF(X509_EXTENSION) * requested, X509* cert, const char*& source, std::string& err) {
    // With no requested KeyUsage, the template's extension stays and source keeps the template
    // label.
    Asn1BitStringPtr asked(DecodeRequested<ASN1_BIT_STRING>(requested, NID_key_usage));
    if (!asked) return true;
    int critical = -1;
    // The template's criticality is captured here so that the replacement below carries the same
    // flag.
    Asn1BitStringPtr granted(static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, &critical, nullptr)));
    ERR_clear_error();
    if (!granted) {
        // The template's KeyUsage is present but does not decode, so the refusal gets the generic
        // message.
        if (critical != -1) return Refuse(err, "");
        return Refuse(err,
                      "External CSR requests KeyUsage, but the template grants none - refused (nothing to narrow).");
    }
    const unsigned askedMask = KeyUsageMask(asked.get());
    // The bits asked for but not granted. For example, asked digitalSignature+keyCertSign (33)
    // against granted digitalSignature+keyEncipherment (5) gives 33 & ~5 = 32, and the message
    // lists keyCertSign.
    const unsigned beyond = askedMask & ~KeyUsageMask(granted.get());
    if (beyond != 0) {
        std::string text = "External CSR requests KeyUsage beyond the template:";
        for (int bit = 0; bit < 9; ++bit)
            if (beyond & (1u << bit)) text += std::string(" ") + kKeyUsageNames[bit];
        return Refuse(err, text + " - refused.");
    }
    // Built from the checked mask: bits past decipherOnly in the request are not carried over.
    Asn1BitStringPtr narrowed(ASN1_BIT_STRING_new());
    bool built = narrowed != nullptr;
    // The loop stops at the first bit that cannot be set, and built then refuses the run.
    for (int bit = 0; built && bit < 9; ++bit)
        if (askedMask & (1u << bit)) built = ASN1_BIT_STRING_set_bit(narrowed.get(), bit, 1) == 1;
    // X509V3_ADD_REPLACE swaps the template's KeyUsage for the narrowed one while keeping its
    // criticality, so the certificate carries only what the request asked for.
    if (!built || X509_add1_ext_i2d(cert, NID_key_usage, narrowed.get(), critical, X509V3_ADD_REPLACE) != 1)
        return Refuse(err, "Failed to apply the requested (narrowed) KeyUsage.");
    source = kSourceRequest;
    return true;
}

// 12b: the same rule for Extended Key Usage, by object identifier.
bool NarrowExtendedKeyUsage(const STACK_OF(X509_EXTENSION) * requested, X509* cert, const char*& source,
                            std::string& err) {
    // With no requested Extended Key Usage, the template's extension is left and ekuSource stays
    // as it was.
    ExtendedKeyUsagePtr asked(DecodeRequested<EXTENDED_KEY_USAGE>(requested, NID_ext_key_usage));
    if (!asked) return true;
    int critical = -1;
    ExtendedKeyUsagePtr granted(
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, &critical, nullptr)));
    ERR_clear_error();
    if (!granted) {
        // The template has Extended Key Usage, but it does not decode.
        if (critical != -1) return Refuse(err, "");
        return Refuse(err, "External CSR requests Extended Key Usage, but the template grants none - refused.");
    }
    std::string beyond;
    // Each requested OID is searched linearly in the granted list. Every one that is not found is
    // added to a space-separated list for the message.
    for (int i = 0; i < sk_ASN1_OBJECT_num(asked.get()); ++i) {
        const ASN1_OBJECT* usage = sk_ASN1_OBJECT_value(asked.get(), i);
        bool found = false;
        for (int j = 0; !found && j < sk_ASN1_OBJECT_num(granted.get()); ++j)
            found = OBJ_cmp(usage, sk_ASN1_OBJECT_value(granted.get(), j)) == 0;
        if (found) continue;
        char name[128] = {};
        // With flag 0, known usages print by short name and others as dotted numbers. Longer texts
        // are cut to fit the 128-byte buffer.
        OBJ_obj2txt(name, sizeof name, usage, 0);
        if (!beyond.empty()) beyond += ' ';
        beyond += name;
    }
    if (!beyond.empty()) return Refuse(err, "External CSR requests EKU beyond the template: " + beyond + " - refused.");
    // The requested list is written as given, in its own order, in place of the template's, with
    // the template's criticality.
    if (X509_add1_ext_i2d(cert, NID_ext_key_usage, asked.get(), critical, X509V3_ADD_REPLACE) != 1)
        return Refuse(err, "Failed to apply the requested (narrowed) EKU.");
    source = kSourceRequest;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Steps of the signing
//-----------------------------------------------------------------------------

bool ReadVerifiedRequest(const std::string& csrPath, X509ReqPtr& req, std::string& err) {
    X509_REQ* raw = nullptr;
    // The reader's own error text becomes the refusal message, so it also reaches the status line.
    if (!read_csr_auto(csrPath, &raw, err)) return Refuse(err, err);
    req.reset(raw);
    std::string verifyErr;
    // The signature is checked before any CA file is loaded. A request that fails it never reaches
    // the signing.
    if (!VerifyCsrSignature(req.get(), &verifyErr)) return Refuse(err, "External CSR rejected: " + verifyErr);
    return true;
}

// The CA certificate and the key that belongs to it, able to sign something that verifies.
bool LoadCaPair(const std::string& caCertPath, const std::string& caKeyPath, X509Ptr& caCert, EvpPkeyPtr& caKey,
                std::string& err) {
    ReadFailure unread = ReadFailure::kNone;
    caCert = ReadCertificateFile(caCertPath, false, &unread);
    // unread records why the read failed, so the message can describe it.
    if (!caCert) return Refuse(err, "Failed to load CA certificate: " + DescribeReadFailure(caCertPath, unread));
    {
        std::string why;
        // The CA key is decrypted with app.caPassword. why receives the reader's message, prefixed
        // for an open failure.
        caKey = ReadPemPrivateKeyFile(caKeyPath, app.caPassword, "Failed to open CA key: ", "", why);
        if (!caKey) return Refuse(err, why);
    }
    // A certificate signed by another key would verify against nothing.
    const bool pairMatches = X509_check_private_key(caCert.get(), caKey.get()) == 1;
    ERR_clear_error();
    if (!pairMatches) return Refuse(err, "CA certificate and CA private key do not match.");
    // This refuses before any certificate is built when UnverifiableSignatureRefusal returns text
    // for the CA key and the digest SigningDigestFor picks. SignAndWrite later signs with that
    // same digest.
    const std::string digestRefusal = UnverifiableSignatureRefusal(caKey.get(), SigningDigestFor(caKey.get()));
    if (!digestRefusal.empty()) return Refuse(err, digestRefusal);
    return true;
}

bool TakeRequestKey(X509_REQ* req, EVP_PKEY* caKey, EvpPkeyPtr& requestKey, std::string& err) {
    // The public key is taken as a new reference owned by requestKey. A null result means the
    // request's key cannot be used.
    requestKey.reset(X509_REQ_get_pubkey(req));
    ERR_clear_error();
    if (!requestKey) return Refuse(err, "External CSR has no usable public key.");
    // EVP_PKEY_eq returns 1 only for the same key, so a request that carries the CA's own public
    // key is refused.
    if (EVP_PKEY_eq(requestKey.get(), caKey) == 1)
        return Refuse(err, "Refusing to sign: the CSR's public key is the CA's own key.");
    return true;
}

// Version, serial, validity, subject, public key and issuer of the new certificate.
bool NewCertificate(X509_REQ* req, X509* caCert, EVP_PKEY* requestKey, int32_t days, X509Ptr& cert, std::string& err) {
    cert.reset(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return Refuse(err, "X509_new failed.");
    // A failure here keeps the message ApplySerialNumber wrote into err.
    if (!ApplySerialNumber(cert.get(), app.certSerialNumber, err)) return Refuse(err, err);
    if (app.usePKI && app.pkiReady) {
        // With the workspace PKI on, any refusal text from SerialInUseRefusal for the serial just
        // set stops the run before the certificate is built further.
        const std::string serialRefusal = SerialInUseRefusal(X509_get0_serialNumber(cert.get()), "demoCA");
        if (!serialRefusal.empty()) return Refuse(err, serialRefusal);
    }
    if (!SetCertificateValidity(cert.get(), days, err)) return Refuse(err, err);
    // The subject comes from the request. The issuer is the CA certificate's subject, which links
    // the new certificate to its issuer.
    if (X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(req)) != 1 ||
        X509_set_pubkey(cert.get(), requestKey) != 1 ||
        X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert)) != 1)
        return Refuse(err, "X509_new failed.");
    return true;
}

// The request's extensions, every one this flow reads decodable, and its subjectAltName copied over.
bool CopyRequestedExtensions(X509_REQ* req, X509* cert, X509ExtStackPtr& requested, bool& requestSan,
                             std::string& err) {
    // An empty stack means no extensions; null means the attribute is there but does not decode.
    requested.reset(X509_REQ_get_extensions(req));
    ERR_clear_error();
    // A null stack means the extensions attribute is present but does not decode.
    if (!requested) return Refuse(err, "External CSR has malformed extensions.");
    // This runs before any other decoding, which is what lets DecodeRequested read a null result
    // as an absent extension.
    if (!RefuseUnreadableRequest(requested.get(), err)) return false;
    requestSan = false;
    // Whatever CopyRequestSubjectAltNames sets in requestSan is passed on to the template step.
    if (!CopyRequestSubjectAltNames(requested.get(), cert, requestSan)) return Refuse(err, "");
    return true;
}

bool ApplyTemplateSection(const std::string& cnfPath, const std::string& section, X509* cert, X509* caCert,
                          bool requestSan, std::string& err) {
    // The configuration is loaded fresh from cnfPath on every run. Load errors are cleared so they
    // do not linger in the OpenSSL error queue.
    ConfPtr conf(NCONF_new(nullptr));
    long errorLine = 0;
    if (!conf || NCONF_load(conf.get(), cnfPath.c_str(), &errorLine) <= 0) {
        ERR_clear_error();
        return Refuse(err, "Failed to load extension config: " + cnfPath);
    }
    // The section is applied with the CA certificate as issuer and with requestSan, so the
    // template's extensions are added beside the subjectAltName taken from the request.
    if (!ApplySectionBesideRequestSan(conf.get(), cert, section.c_str(), caCert, requestSan)) {
        ERR_clear_error();
        return Refuse(err, "Failed to apply extension section: " + section);
    }
    return true;
}

// The Name Constraints check comes before signing, and signing before writing, so a refusal at
// either step leaves no certificate file behind.
bool SignAndWrite(X509* cert, X509* caCert, EVP_PKEY* caKey, const std::string& certOutPath, std::string& err) {
    if (!CheckNameConstraints(cert, caCert, err)) return Refuse(err, err);
    // X509_sign returns the signature length, so zero or less is a failure.
    if (X509_sign(cert, caKey, SigningDigestFor(caKey)) <= 0) {
        ERR_clear_error();
        return Refuse(err, "Failed to sign the certificate.");
    }
    // The file is written in app.selectedFormat. The writer's message is kept in err.
    if (!WriteCertificateFile(cert, certOutPath, app.selectedFormat, err)) return Refuse(err, err);
    return true;
}

void ReportSigned(X509_REQ* req, const std::string& certOutPath, const char* keyUsageSource, const char* ekuSource,
                  const std::string& section) {
    // The message records where each part came from: the two source labels and the template
    // section.
    std::string message = "External CSR signed -> " + certOutPath + "  [subject+SAN from CSR; KeyUsage from " +
                          keyUsageSource + "; EKU from " + ekuSource + "; BasicConstraints from " + section + "]";
    const std::string fingerprint = RequestFingerprint(req);
    // The fingerprint is left out when the request cannot be encoded or hashed.
    if (!fingerprint.empty()) message += "  CSR SHA-256 " + fingerprint;
    SetStatus(message, kStatusSuccess);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Entry point
//-----------------------------------------------------------------------------

RunFiles ExternalSigningRunFiles(const std::string& certOutPath, const std::string& caCertPath,
                                 const std::string& caKeyPath) {
    // Writing the certificate over the CA's own files, or the workspace CA's, would destroy that CA.
    RunFiles files;
    // The certificate is the only output unless the workspace PKI is on. In that case the
    // registration's files are added.
    files.outputs.push_back({certOutPath, CertFileOpenFailure(certOutPath)});
    if (app.usePKI && app.pkiReady) AddRegistrationOutputs(files.outputs);
    // The inputs are the workspace CA's files plus the signing CA's certificate and key.
    // CheckRunOutputs compares outputs against them.
    files.inputs = WorkspaceCaFiles();
    files.inputs.push_back(caCertPath);
    files.inputs.push_back(caKeyPath);
    return files;
}

// The steps run in this order: file check, request, CA pair, request key, certificate body,
// request extensions, template, narrowing, lock, signing, registration, report. Each step returns
// false after its own Refuse, so the caller only passes false up.
bool SignExternalCsr(const std::string& csrPath, const std::string& caCertPath, const std::string& caKeyPath,
                     const std::string& certOutPath, const std::string& section, const std::string& cnfPath,
                     int32_t days, std::string& err) {
    // Old entries in the OpenSSL error queue are cleared so they cannot be read as this run's
    // failures.
    ERR_clear_error();
    const RunFiles files = ExternalSigningRunFiles(certOutPath, caCertPath, caKeyPath);
    CheckedWrites checked;
    // The output paths are checked before anything is read, so a run that would overwrite a CA
    // file stops at once.
    if (!CheckRunOutputs(files.outputs, files.inputs, checked, err)) return Refuse(err, err);

    // The request and the CA's files as read, which the registration never appends to.
    const ReadFileRecord reads;
    X509ReqPtr req;
    if (!ReadVerifiedRequest(csrPath, req, err)) return false;
    X509Ptr caCert;
    EvpPkeyPtr caKey;
    if (!LoadCaPair(caCertPath, caKeyPath, caCert, caKey, err)) return false;
    // The record is taken after the request and the CA pair are read and before anything is
    // written, so the registration gets only these input files.
    const std::vector<FileId> readFiles = reads.files();
    EvpPkeyPtr requestKey;
    // This runs after LoadCaPair because the request's key is compared with the CA key.
    if (!TakeRequestKey(req.get(), caKey.get(), requestKey, err)) return false;

    X509Ptr cert;
    if (!NewCertificate(req.get(), caCert.get(), requestKey.get(), days, cert, err)) return false;
    X509ExtStackPtr requested;
    bool requestSan = false;
    if (!CopyRequestedExtensions(req.get(), cert.get(), requested, requestSan, err)) return false;
    // The template is applied after the request's subjectAltName is copied, because it needs
    // requestSan.
    if (!ApplyTemplateSection(cnfPath, section, cert.get(), caCert.get(), requestSan, err)) return false;

    const char* keyUsageSource = kSourceTemplate;
    const char* ekuSource = kSourceTemplate;
    // Narrowing runs only when the request has extensions, and only after the template, so there
    // is a granted KeyUsage and Extended Key Usage to compare against.
    if (sk_X509_EXTENSION_num(requested.get()) > 0) {
        if (!NarrowKeyUsage(requested.get(), cert.get(), keyUsageSource, err)) return false;
        if (!NarrowExtendedKeyUsage(requested.get(), cert.get(), ekuSource, err)) return false;
    }

    // Held from the certificate file to its register line: a busy CA lock refuses before the file is written.
    std::optional<CaFolderLock> caLock;
    // The demoCA lock is taken only when the workspace PKI is on. It is released when caLock goes
    // out of scope at return.
    if (app.usePKI && app.pkiReady) {
        caLock.emplace("demoCA");
        if (!caLock->held()) return Refuse(err, caLock->error());
    }
    if (!SignAndWrite(cert.get(), caCert.get(), caKey.get(), certOutPath, err)) return false;
    // A failed registration is only printed to stderr. The certificate is already written, so the
    // run still ends as a success.
    if (app.usePKI && app.pkiReady && !RegisterIssuedCertificate(cert.get(), "demoCA", readFiles))
        std::fprintf(stderr, "[demoCA] external-CSR cert registration failed\n");

    ReportSigned(req.get(), certOutPath, keyUsageSource, ekuSource, section);
    return true;
}
