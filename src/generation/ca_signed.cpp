// CA branch of the generation pipeline.
//   [SECTION] Checks before any key (key type, output files)
//   [SECTION] Keys and the EdDSA CA key files
//   [SECTION] New CA certificate
//   [SECTION] Existing CA
//   [SECTION] End entity
//   [SECTION] Finish (register, PKCS#12, request removal, bundle)
//   [SECTION] Entry point
// Everything a run can refuse is composed in memory first (keys, certificates, request, encodings, PKCS#12);
// only then are the files written, in the order of the flow.
#include "generation/ca_signed.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "ca/ca_lock.h"
#include "ca/register.h"
#include "generation/ca_storage.h"
#include "generation/command_builder.h"
#include "generation/csr_files.h"
#include "generation/csr_request.h"
#include "generation/key_writers.h"
#include "generation/keygen.h"
#include "generation/name_constraints.h"
#include "generation/pem_bundle.h"
#include "generation/pkcs12_out.h"
#include "generation/request_san.h"
#include "generation/serial_digest.h"
#include "generation/subject_line.h"
#include "platform/file_protection.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "settings/status.h"
#include "util/cert_read.h"
#include "util/files.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"
#include "util/write_targets.h"

namespace {

bool HasCaPassword() { return app.caPassword[0] != '\0'; }

// The internal request goes where the command text puts it, beside the certificate, so a pending request for an
// external CA ("req -new" writes csrFilename) is never replaced by it.
std::string InternalRequestFile(const GenerationArgs& args) { return ReplaceFinalExtension(args.certFile, ".csr"); }

// What a run encodes before its first file and writes afterwards.
struct EncodedRunFiles {
    std::optional<EncodedKeyFile> caKey;  // the new CA's key, unless it is written encrypted under caPassword
    std::optional<EncodedKeyFile> eeKey;  // the end-entity key file, where one is written beside the pair
    std::optional<std::string> pfx;
};

bool KeyFileIsEncrypted(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!ReadRegularFile(path, bytes)) return false;
    const std::string text(bytes.begin(), bytes.end());
    return text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
           text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

//-----------------------------------------------------------------------------
// [SECTION] Checks before any key
//-----------------------------------------------------------------------------

bool CheckSigningKeyType(std::string& err) {
    switch (app.keyType) {
        case kKeyDh:
            return FailWithStatus(err, "DH cannot be used to create a CSR/certificate (no signing capability).");
        case kKeyX25519:
            return FailWithStatus(err, "X25519 cannot be used to create a CSR/certificate (key agreement only).");
        case kKeyX448:
            return FailWithStatus(err, "X448 cannot be used to create a CSR/certificate (key agreement only).");
        default:
            if (!IsValidKeyType(app.keyType)) return FailWithStatus(err, "Unsupported key type");
            return true;
    }
}

// Every file the flow writes; a repeat would let a later write replace an earlier file.
std::vector<RunOutput> CaRunOutputs(const GenerationArgs& args) {
    std::vector<RunOutput> outputs;
    if (!app.useExistingCA) {
        const std::size_t caKeyAt = outputs.size();
        const bool edCaKeyDeferred = HasCaPassword() || (app.exportAsPkcs8 && app.pkcs8EvpCipher != nullptr);
        AddKeyOutputs(app.keyType, args.caKeyFile, args.caPubKeyFile, edCaKeyDeferred, outputs);
        if (HasCaPassword()) {
            // Written encrypted by WriteEncryptedCaKey, which makes a missing folder.
            outputs[caKeyAt].openFailure = "Failed to open CA key file: " + args.caKeyFile;
            outputs[caKeyAt].makesFolder = true;
        }
        outputs.insert(outputs.begin() + static_cast<std::ptrdiff_t>(caKeyAt) + 1,
                       {args.caCertFile, CertFileOpenFailure(args.caCertFile)});
        if (app.usePKI && app.pkiReady) {
            // A form that names the workspace files themselves writes each of them once more, with the same content.
            const std::string failure = "Failed to save CA into demoCA";
            const bool keyRepeats =
                SameWriteTarget(ResolveWriteTarget(args.caKeyFile), ResolveWriteTarget(kWorkspaceCaKeyFile));
            const bool certRepeats =
                SameWriteTarget(ResolveWriteTarget(args.caCertFile), ResolveWriteTarget(kWorkspaceCaCertFile));
            outputs.push_back({kWorkspaceCaKeyFile, failure, true, false, false, keyRepeats});
            outputs.push_back({kWorkspaceCaCertFile, failure, true, false, false, certRepeats});
        }
    }
    if (app.createEndEntity) {
        AddKeyOutputs(app.keyType, args.keyFile, args.pubKeyFile, app.exportAsPkcs8 && app.pkcs8EvpCipher != nullptr,
                      outputs);
        const std::string csr = InternalRequestFile(args);
        outputs.push_back({csr, "write_csr_pem: failed to open file '" + csr + "' for writing."});
        outputs.push_back({args.certFile, CertFileOpenFailure(args.certFile)});
        if (app.usePKI && app.pkiReady) AddRegistrationOutputs(outputs);
    }
    if (args.pkcs12On) outputs.push_back({args.pfxFile, "Failed to write PFX: " + args.pfxFile});
    if (app.flattenToPem) {
        const std::string bundle = PemBundlePathFor(app.createEndEntity ? args.certFile : args.caCertFile);
        outputs.push_back({bundle, "Failed to write PEM bundle: " + bundle});
    }
    return outputs;
}

// The outputs, and an existing CA's key and certificate against them (the two may share one file): writing
// over either would destroy the CA. A run that makes no CA may not write the workspace CA's files either, and
// one that makes a CA outside the workspace only where its own CA key or certificate goes.
std::vector<std::string> CaRunInputs(const GenerationArgs& args) {
    std::vector<std::string> inputs;
    if (app.useExistingCA) {
        inputs = WorkspaceCaFiles();
        inputs.push_back(args.caKeyFile);
        inputs.push_back(args.caCertFile);
    } else if (!(app.usePKI && app.pkiReady)) {
        const WriteTarget caKey = ResolveWriteTarget(args.caKeyFile), caCert = ResolveWriteTarget(args.caCertFile);
        for (const std::string& file : WorkspaceCaFiles()) {
            const WriteTarget target = ResolveWriteTarget(file);
            if (!SameWriteTarget(target, caKey) && !SameWriteTarget(target, caCert)) inputs.push_back(file);
        }
    }
    return inputs;
}

bool CheckCaRunOutputs(const GenerationArgs& args, CheckedWrites& checked, std::string& err) {
    return CheckRunOutputs(CaRunOutputs(args), CaRunInputs(args), checked, err);
}

// The typed serials as the certificates would take them, and an end-entity serial the workspace CA has issued
// already; refused before any file is written.
bool CheckTypedSerials(std::string& err) {
    if (!app.useExistingCA && !CheckSerialText(app.CaCertSerialNumber, err)) return FailWithStatus(err, err);
    if (!app.createEndEntity) return true;
    if (!CheckSerialText(app.certSerialNumber, err)) return FailWithStatus(err, err);
    if (!(app.usePKI && app.pkiReady) || app.certSerialNumber[0] == '\0') return true;
    X509Ptr probe(X509_new());
    std::string parseErr;
    if (!probe || !ApplySerialNumber(probe.get(), app.certSerialNumber, parseErr)) return true;
    const std::string refusal = SerialInUseRefusal(X509_get0_serialNumber(probe.get()), "demoCA");
    return refusal.empty() || FailWithStatus(err, refusal);
}

// Keys of the form's key type sign a new CA's certificate and the internal request.
bool CheckFormKeyDigest(std::string& err) {
    if (app.useExistingCA && !app.createEndEntity) return true;
    const std::string refusal = UnverifiableSignatureRefusal(app.keyType, app.selectedHashAlgo);
    return refusal.empty() || FailWithStatus(err, refusal);
}

//-----------------------------------------------------------------------------
// [SECTION] Keys and the EdDSA CA key files
//-----------------------------------------------------------------------------

EvpPkeyPtr GenerateSigningKey(int rsaBits, std::string& err) {
    if (!CanSignKeyType(app.keyType)) {
        err = "Unsupported key type";
        return nullptr;
    }
    return GenerateSelectedKey(rsaBits, err);
}

void TightenCaKeyFile(const std::string& path) {
    if (!TightenDacl(path)) std::fprintf(stderr, "[cakey] DACL tightening failed for: %s\n", path.c_str());
}

// The clear private PEM is written only when the CA key stays clear; an encrypted CA key is written once,
// encrypted, and no raw private copy is left beside it.
bool WriteEdCaKey(EVP_PKEY* caKey, const GenerationArgs& args, const EncodedRunFiles& files, std::string& err) {
    const bool encrypted = HasCaPassword() || (app.exportAsPkcs8 && app.pkcs8EvpCipher != nullptr);
    if (!WriteModernPair(caKey, args.caKeyFile, args.caPubKeyFile, encrypted, true, err)) return false;
    if (HasCaPassword()) {
        if (!WriteEncryptedCaKey(caKey, args.caKeyFile, err)) return FailWithStatus(err, err);
    } else if (files.caKey) {
        if (!WriteEncodedKeyFile(*files.caKey, err)) return FailWithStatus(err, err);
    } else {
        return true;
    }
    if (encrypted) std::remove((args.caKeyFile + ".bin").c_str());
    TightenCaKeyFile(args.caKeyFile);
    SetStatus("CA key written to " + args.caKeyFile + (HasCaPassword() ? " (PKCS#8, encrypted)" : " (PKCS#8)"),
              kStatusSuccess);
    return true;
}

// The key files the run writes with the form's cipher, encoded now: a cipher whose output does not read back is
// refused before the first file.
bool EncodeKeyFiles(const GenerationArgs& args, const GenerationContext& ctx, EncodedRunFiles& files,
                    std::string& err) {
    const bool edDsa = IsEdDsaKeyType(app.keyType);
    if (ctx.caPkey != nullptr && !HasCaPassword() && (!edDsa || app.exportAsPkcs8)) {
        EncodedKeyFile& caKey = files.caKey.emplace();
        const bool encoded = edDsa ? EncodePkcs8KeyFile(ctx.caPkey, args.caKeyFile, caKey, err)
                                   : EncodePrivateKeyFile(ctx.caPkey, args.caKeyFile, app.exportAsPkcs8, caKey, err);
        if (!encoded) return FailWithStatus(err, err);
    }
    if (ctx.eePkey != nullptr && (!edDsa || app.exportAsPkcs8)) {
        EncodedKeyFile& eeKey = files.eeKey.emplace();
        const bool encoded = edDsa ? EncodePkcs8KeyFile(ctx.eePkey, args.keyFile, eeKey, err)
                                   : EncodePrivateKeyFile(ctx.eePkey, args.keyFile, app.exportAsPkcs8, eeKey, err);
        if (!encoded) return FailWithStatus(err, err);
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] New CA certificate
//-----------------------------------------------------------------------------

// Builds and signs the CA certificate of ctx.caPkey into ctx.caCert; writes nothing.
bool ComposeNewCaCertificate(const GenerationArgs& args, CONF* conf, GenerationContext& ctx, std::string& err) {
    EVP_PKEY* caKey = ctx.caPkey;
    ctx.caCert = X509_new();
    X509* cert = ctx.caCert;
    if (cert == nullptr || X509_set_version(cert, X509_VERSION_3) != 1)
        return FailWithStatus(err, "CA X509_new failed");
    if (!ApplySerialNumber(cert, app.CaCertSerialNumber, err)) return FailWithStatus(err, err);
    if (!SetCertificateValidity(cert, args.caDays, err)) return FailWithStatus(err, err);
    if (X509_set_pubkey(cert, caKey) != 1) return FailWithStatus(err, "CA X509_new failed");
    {
        X509NamePtr name(X509_NAME_new());
        if (!name) return FailWithStatus(err, "CA X509_new failed");
        if (!AddSubjectToName(name.get(), args.caSubject, kDnFieldWording, err)) return FailWithStatus(err, err);
        if (X509_set_subject_name(cert, name.get()) != 1 || X509_set_issuer_name(cert, name.get()) != 1)
            return FailWithStatus(err, "CA X509_new failed");
    }
    if (!ApplyExtensionSection(conf, cert, app.selectedSection.c_str(), cert))
        return FailWithStatus(err, "Failed to apply [" + app.selectedSection + "] to CA cert");
    if (X509_sign(cert, caKey, SigningDigestFor(caKey)) <= 0) return FailWithStatus(err, "CA cert signing failed");
    return true;
}

// The new CA's key (RSA, EC, DSA: the EdDSA key files are written with the keys), its certificate and the
// workspace copies.
bool WriteNewCaFiles(const GenerationArgs& args, const GenerationContext& ctx, const EncodedRunFiles& files,
                     std::string& err) {
    EVP_PKEY* caKey = ctx.caPkey;
    X509* cert = ctx.caCert;
    if (!IsEdDsaKeyType(app.keyType)) {
        const bool written =
            HasCaPassword() ? WriteEncryptedCaKey(caKey, args.caKeyFile, err) : WriteEncodedKeyFile(*files.caKey, err);
        if (!written) return FailWithStatus(err, err);
        TightenCaKeyFile(args.caKeyFile);
    }
    if (!WriteCertificateFile(cert, args.caCertFile, app.selectedFormat, err)) return FailWithStatus(err, err);
    if (app.usePKI && app.pkiReady) {
        // With the form naming the workspace key itself, a copy under the (empty) CA password would replace the
        // key just written encrypted by a clear one; the written key stays and only the certificate is stored.
        const bool keyAlreadyStored =
            !HasCaPassword() && IsWorkspaceCaKeyFile(args.caKeyFile) && KeyFileIsEncrypted(args.caKeyFile);
        const bool saved = keyAlreadyStored ? SaveCaCertificateToWorkspace(cert) : SaveCaToWorkspace(caKey, cert);
        if (!saved) return FailWithStatus(err, "Failed to save CA into demoCA");
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Existing CA
//-----------------------------------------------------------------------------

// Reads the CA key and certificate into ctx.signPkey and ctx.issuerCert.
bool LoadExistingCa(const GenerationArgs& args, GenerationContext& ctx, std::string& err) {
    std::string why;
    EvpPkeyPtr key = ReadPemPrivateKeyFile(args.caKeyFile, app.caPassword, "Failed to open CA key: ", "", why);
    if (!key) return FailWithStatus(err, why);

    ReadFailure unread = ReadFailure::kNone;
    X509Ptr cert = ReadCertificateFile(args.caCertFile, false, &unread);
    if (!cert)
        return FailWithStatus(err,
                              "Failed to read issuer CA certificate: " + DescribeReadFailure(args.caCertFile, unread));
    // A certificate signed by another key would verify against nothing.
    const bool match = X509_check_private_key(cert.get(), key.get()) == 1;
    ERR_clear_error();
    if (!match) return FailWithStatus(err, "CA certificate and CA private key do not match.");

    ctx.signPkey = key.release();
    ctx.issuerCert = cert.release();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] End entity
//-----------------------------------------------------------------------------

// Through an internal request, checked against its own signature: ctx.req, then ctx.eeCert, its Name Constraints
// checked and signed by ctx.signPkey; writes nothing.
bool ComposeEndEntity(const GenerationArgs& args, CONF* conf, GenerationContext& ctx, std::string& err) {
    EVP_PKEY* eeKey = ctx.eePkey;
    CsrRequest request;
    request.key = eeKey;
    request.subject = args.subject;
    request.digest = SigningDigestFor(eeKey);
    if (!request.CreateCsr(&ctx.req, err)) return FailWithStatus(err, err);
    std::string verifyErr;
    if (!VerifyCsrSignature(ctx.req, &verifyErr))
        return FailWithStatus(err, "Internal CSR failed self-verification: " + verifyErr);

    ctx.eeCert = X509_new();
    X509* cert = ctx.eeCert;
    if (cert == nullptr || X509_set_version(cert, X509_VERSION_3) != 1) return FailWithStatus(err, "X509_new failed");
    if (!ApplySerialNumber(cert, app.certSerialNumber, err)) return FailWithStatus(err, err);
    if (!SetCertificateValidity(cert, args.certDays, err)) return FailWithStatus(err, err);
    if (X509_set_subject_name(cert, X509_REQ_get_subject_name(ctx.req)) != 1 || X509_set_pubkey(cert, eeKey) != 1 ||
        X509_set_issuer_name(cert, X509_get_subject_name(ctx.issuerCert)) != 1)
        return FailWithStatus(err, "X509_new failed");

    bool requestSan = false;
    {
        // Our own request carries no extensions; a stack that does not decode has nothing to copy.
        X509ExtStackPtr requested(X509_REQ_get_extensions(ctx.req));
        ERR_clear_error();
        if (!CopyRequestSubjectAltNames(requested.get(), cert, requestSan))
            return FailWithStatus(err, "Failed to apply extension section: " + app.eeSection);
    }
    if (!ApplySectionBesideRequestSan(conf, cert, app.eeSection.c_str(), ctx.issuerCert, requestSan))
        return FailWithStatus(err, "Failed to apply extension section: " + app.eeSection);
    if (!CheckNameConstraints(cert, ctx.issuerCert, err)) return FailWithStatus(err, err);
    if (X509_sign(cert, ctx.signPkey, SigningDigestFor(ctx.signPkey)) <= 0)
        return FailWithStatus(err, "Certificate signing failed");
    return true;
}

// The internal request, the end-entity key file and the certificate.
bool WriteEndEntityFiles(const GenerationArgs& args, const GenerationContext& ctx, const EncodedRunFiles& files,
                         std::string& err) {
    if (!write_csr_pem(InternalRequestFile(args), ctx.req, err)) return FailWithStatus(err, err);
    if (files.eeKey) {
        if (!WriteEncodedKeyFile(*files.eeKey, err)) return FailWithStatus(err, err);
        if (IsEdDsaKeyType(app.keyType))
            SetStatus("key written to " + args.keyFile + " (private (PKCS#8))", kStatusSuccess);
    }
    if (!WriteCertificateFile(ctx.eeCert, args.certFile, app.selectedFormat, err)) return FailWithStatus(err, err);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Finish
//-----------------------------------------------------------------------------

// The PKCS#12 of the run, made before its first file: the issued pair with its issuer, or a new CA's own pair.
bool ComposeRunPkcs12(const GenerationArgs& args, const GenerationContext& ctx, std::string& der, std::string& err) {
    const std::string friendly = app.pfxFriendlyName;
    if (ctx.eePkey != nullptr && ctx.eeCert != nullptr) {
        X509StackPtr chain(sk_X509_new_null());
        if (!chain || X509_up_ref(ctx.issuerCert) != 1) return FailWithStatus(err, "PFX creation failed (chain stack)");
        if (sk_X509_push(chain.get(), ctx.issuerCert) <= 0) {
            X509_free(ctx.issuerCert);
            return FailWithStatus(err, "PFX creation failed (chain stack)");
        }
        if (!EncodePkcs12(args.pfxPassword, friendly.empty() ? "Issued Certificate" : friendly, ctx.eePkey, ctx.eeCert,
                          chain.get(), der, err))
            return FailWithStatus(err, err);
        return true;
    }
    if (ctx.caPkey != nullptr && ctx.caCert != nullptr) {
        if (!EncodePkcs12(args.pfxPassword, friendly.empty() ? "CA Certificate" : friendly, ctx.caPkey, ctx.caCert,
                          nullptr, der, err))
            return FailWithStatus(err, err);
        return true;
    }
    // An existing CA that issued nothing has no pair of its own to bundle.
    return FailWithStatus(err, "PFX creation failed");
}

bool FinishCaRun(const GenerationArgs& args, GenerationContext& ctx, const EncodedRunFiles& files,
                 const std::vector<FileId>& caFiles, std::string& err) {
    if (app.usePKI && app.pkiReady && app.createEndEntity && ctx.eeCert != nullptr &&
        !RegisterIssuedCertificate(ctx.eeCert, "demoCA", caFiles)) {
        // The certificate exists; the run goes on and ends as a success.
        err = "Certificate registration failed. (PKI)";
        SetStatus(err, kStatusError);
    }
    if (files.pfx && !WritePkcs12Bytes(args.pfxFile, *files.pfx, err)) return FailWithStatus(err, err);
    // Only the request this run wrote; a request of the "req -new" flow waiting for an external CA stays.
    if (app.deleteCsrAfterSigning && ctx.req != nullptr) std::remove(InternalRequestFile(args).c_str());
    if (app.flattenToPem) {
        // The issued end entity's pair, named after its certificate, as the PKCS#12 holds it; the CA's own pair
        // only where nothing was issued.
        const bool written = ctx.eeCert != nullptr
                                 ? WritePemBundle(args.keyFile, ctx.eeCert, args.certFile, err)
                                 : WritePemBundle(args.caKeyFile, ctx.caCert != nullptr ? ctx.caCert : ctx.issuerCert,
                                                  args.caCertFile, err);
        if (!written) return FailWithStatus(err, err);
    }
    return true;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Entry point
//-----------------------------------------------------------------------------

RunFiles CaRunFiles(const GenerationArgs& args) { return {CaRunOutputs(args), CaRunInputs(args)}; }

bool GenerateCaSignedBranch(const GenerationArgs& args, CONF* conf, std::string& err) {
    if (!CheckSigningKeyType(err)) return false;
    CheckedWrites checked;
    if (!CheckCaRunOutputs(args, checked, err)) return FailWithStatus(err, err);
    if (!CheckFormKeyDigest(err) || !CheckTypedSerials(err)) return false;

    ScopedGenerationContext run;
    GenerationContext& ctx = run.ctx;
    const bool newCa = !app.useExistingCA;
    // An existing CA is checked before any key or file is made for it. Its files as read are never registered into.
    std::vector<FileId> caFiles;
    if (!newCa) {
        const ReadFileRecord reads;
        if (!LoadExistingCa(args, ctx, err)) return false;
        caFiles = reads.files();
    }
    if (!newCa && app.createEndEntity) {
        const std::string refusal = UnverifiableSignatureRefusal(ctx.signPkey, SigningDigestFor(ctx.signPkey));
        if (!refusal.empty()) return FailWithStatus(err, refusal);
    }

    std::string genErr;
    if (newCa) {
        EvpPkeyPtr caKey = GenerateSigningKey(app.rsaKeyBits, genErr);
        if (!caKey) return FailWithStatus(err, genErr);
        ctx.caPkey = caKey.release();
    }
    if (app.createEndEntity) {
        EvpPkeyPtr eeKey = GenerateSigningKey(args.rsaBits, genErr);
        if (!eeKey) return FailWithStatus(err, genErr);
        ctx.eePkey = eeKey.release();
    }

    // Composed whole before the first file: a refusal of the end entity leaves an old CA in place.
    if (newCa) {
        if (!ComposeNewCaCertificate(args, conf, ctx, err)) return false;
        if (app.createEndEntity) {
            if (EVP_PKEY_up_ref(ctx.caPkey) != 1) return FailWithStatus(err, "CA X509_new failed");
            ctx.caPkeyRef = ctx.caPkey;
            if (EVP_PKEY_up_ref(ctx.caPkey) != 1) return FailWithStatus(err, "CA X509_new failed");
            ctx.signPkey = ctx.caPkey;
            if (X509_up_ref(ctx.caCert) != 1) return FailWithStatus(err, "CA X509_new failed");
            ctx.issuerCert = ctx.caCert;
        }
    }
    if (app.createEndEntity && !ComposeEndEntity(args, conf, ctx, err)) return false;
    EncodedRunFiles files;
    if (!EncodeKeyFiles(args, ctx, files, err)) return false;
    if (args.pkcs12On && !ComposeRunPkcs12(args, ctx, files.pfx.emplace(), err)) return false;

    // Held from before the run's first file to its register line, so a busy or unusable CA lock refuses the
    // run while nothing is written, not after the certificate is.
    std::optional<CaFolderLock> caLock;
    if (app.usePKI && app.pkiReady && app.createEndEntity) {
        caLock.emplace("demoCA");
        if (!caLock->held()) return FailWithStatus(err, caLock->error());
    }

    if (IsEdDsaKeyType(app.keyType)) {
        if (newCa && !WriteEdCaKey(ctx.caPkey, args, files, err)) return false;
        const bool eeDeferred = app.exportAsPkcs8 && app.pkcs8EvpCipher != nullptr;
        if (ctx.eePkey != nullptr &&
            !WriteModernPair(ctx.eePkey, args.keyFile, args.pubKeyFile, eeDeferred, false, err))
            return false;
    }
    if (newCa && !WriteNewCaFiles(args, ctx, files, err)) return false;
    if (app.createEndEntity && !WriteEndEntityFiles(args, ctx, files, err)) return false;
    return FinishCaRun(args, ctx, files, caFiles, err);
}
