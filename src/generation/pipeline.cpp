// Generation pipeline.
//   [SECTION] Shared pieces (context, extensions, subject, validity, collisions)
//   [SECTION] Self-signed branch
#include "generation/pipeline.h"

#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <utility>

#include "generation/ca_storage.h"
#include "generation/key_writers.h"
#include "generation/keygen.h"
#include "generation/pem_bundle.h"
#include "generation/pkcs12_out.h"
#include "generation/serial_digest.h"
#include "generation/subject_line.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/file_replace.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"
#include "util/write_targets.h"

//-----------------------------------------------------------------------------
// [SECTION] Shared pieces
//-----------------------------------------------------------------------------

void ReleaseGenerationContext(GenerationContext& ctx) {
    // Certificates and the request are freed before the keys; these free calls accept null, so
    // fields a run never set are harmless. Resetting ctx to an empty record makes a second release
    // free nothing again.
    X509_REQ_free(ctx.req);
    X509_free(ctx.eeCert);
    X509_free(ctx.caCert);
    X509_free(ctx.issuerCert);
    EVP_PKEY_free(ctx.caPkeyRef);
    EVP_PKEY_free(ctx.eePkey);
    EVP_PKEY_free(ctx.caPkey);
    EVP_PKEY_free(ctx.signPkey);
    ctx = GenerationContext{};
}

bool ApplyExtensionSection(CONF* conf, X509* cert, const char* section, X509* issuer) {
    // A missing configuration, certificate or section name fails before any extension context is
    // built, leaving cert untouched.
    if (conf == nullptr || cert == nullptr || section == nullptr) return false;
    // With no issuer the certificate is its own issuer, so both the issuer and subject slots of
    // the context point at cert, and issuer references in the section resolve to cert's own
    // fields.
    X509* issuing = issuer ? issuer : cert;
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuing, cert, nullptr, nullptr, 0);
    // Attaching conf lets extension values that name other sections, such as a subjectAltName
    // pointing at a list section, be looked up in the same configuration.
    X509V3_set_nconf(&ctx, conf);
    // OpenSSL 3.0 takes a self-signed certificate's authority key id from the issuer key it is given;
    // without it "authorityKeyIdentifier = keyid:always" before subjectKeyIdentifier fails.
    if (issuing == cert) {
        EVP_PKEY* own = X509_get0_pubkey(cert);
        if (own != nullptr && X509V3_set_issuer_pkey(&ctx, own) != 1) return false;
    }
    // X509V3_EXT_add_nconf returns 1 only when the section exists and each of its lines became an
    // extension.
    return X509V3_EXT_add_nconf(conf, &ctx, section, cert) == 1;
}

// notBefore is the current time (offset 0) and notAfter is the current time plus days whole days
// with no extra seconds. For example, days = 30 gives a certificate valid for 30 days from the
// moment of the call.
bool SetCertificateValidity(X509* cert, int days, std::string& err) {
    // ASN1_TIME cannot hold a year past 9999; an unset notAfter would still sign but never parse.
    if (X509_gmtime_adj(X509_getm_notBefore(cert), 0) == nullptr ||
        X509_time_adj_ex(X509_getm_notAfter(cert), days, 0, nullptr) == nullptr) {
        err = "Failed to set certificate validity";
        return false;
    }
    return true;
}

namespace {
// Default refusal prefix for a file reached twice; FindOutputCollision uses other wording only for
// a workspace CA file that does not exist yet.
const char* const kCollide = "Output files collide: ";
}  // namespace

namespace {

// Finds where each output lands (targets; none for a folder of new names) and refuses the first output that
// leads to an input or to an earlier output.
bool FindOutputCollision(const std::vector<RunOutput>& outputs, const std::vector<std::string>& inputs,
                         std::vector<WriteTarget>& targets, std::string& err) {
    // Each file seen so far, with what an output that leads to it is told.
    std::vector<std::pair<WriteTarget, std::string>> seen;
    // Inputs go into seen first, so every output is compared with every input; an empty input name
    // is not compared at all.
    for (const std::string& input : inputs) {
        if (input.empty()) continue;
        WriteTarget target = ResolveWriteTarget(input);
        // A workspace CA file that is not there yet collides with nothing: its name is kept for the CA.
        std::string refusal = kCollide;
        if (!target.exists && input == kWorkspaceCaKeyFile)
            refusal = "Output file is reserved for the workspace CA key: ";
        else if (!target.exists && input == kWorkspaceCaCertFile)
            refusal = "Output file is reserved for the workspace CA certificate: ";
        seen.emplace_back(std::move(target), refusal);
    }
    // targets is indexed like outputs. Entries left empty here belong to outputs with no path or
    // with anyName; CheckRunOutputs fills the anyName ones itself.
    targets.assign(outputs.size(), WriteTarget{});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const RunOutput& output = outputs[i];
        // A folder for a new name is not resolved here, so an anyName output never collides with
        // an input or another output.
        if (output.path.empty() || output.anyName) continue;
        targets[i] = ResolveWriteTarget(output.path);
        for (const auto& [earlier, refusal] : seen) {
            // An output marked repeats is compared with nothing, but it still joins seen below, so
            // a later output that leads to the same file is refused.
            if (output.repeats || !SameWriteTarget(targets[i], earlier)) continue;
            // The first match wins and ends the check. For example, input "a.key" with output
            // "a.key" gives "Output files collide: a.key", and no later output is looked at.
            err = refusal + output.path;
            return false;
        }
        // Each accepted output joins seen with the generic message, so the fourth output is
        // checked against all inputs and the first three outputs.
        seen.emplace_back(targets[i], kCollide);
    }
    return true;
}

}  // namespace

// Only the path comparison runs: the resolved targets are thrown away, nothing is held and write
// permission is not tested.
bool CheckRunOutputPaths(const RunFiles& files, std::string& err) {
    std::vector<WriteTarget> targets;
    return FindOutputCollision(files.outputs, files.inputs, targets, err);
}

bool CheckRunOutputs(const std::vector<RunOutput>& outputs, const std::vector<std::string>& inputs,
                     CheckedWrites& checked, std::string& err) {
    std::vector<WriteTarget> targets;
    // Collisions are decided before anything is held, so a colliding run holds no path.
    if (!FindOutputCollision(outputs, inputs, targets, err)) return false;
    // Holding pins each output to the file resolved above. anyName outputs get their target only
    // here, from the held folder, because the collision pass left them empty.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const RunOutput& output = outputs[i];
        if (output.path.empty()) continue;
        if (output.anyName)
            targets[i] = checked.HoldFolder(output.path);
        else
            checked.Hold(output.path, targets[i]);
    }
    // Write permission is tested only after every output is held, so it is judged on the held
    // targets. The first refused output in list order supplies err from its own openFailure.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const RunOutput& output = outputs[i];
        if (output.path.empty() || WriteTargetRefusal(targets[i], output.makesFolder, output.appends) == 0) continue;
        err = output.openFailure;
        return false;
    }
    // Reached only when every output passed both the collision and the write checks.
    RunAfterWriteCheck();
    return true;
}

std::string KeyFileOpenFailure(const std::string& path) { return "Failed to open key file: " + path; }
std::string CertFileOpenFailure(const std::string& path) { return "Failed to open cert file: " + path; }

void AddKeyOutputs(int keyType, const std::string& keyFile, const std::string& pubKeyFile, bool deferPrivate,
                   std::vector<RunOutput>& outputs) {
    // A classic key type writes just the key file. Modern types also write a public-key file and
    // optional raw copies, with the messages their writers report.
    if (!IsModernKeyType(keyType)) {
        outputs.push_back({keyFile, KeyFileOpenFailure(keyFile)});
        return;
    }
    // X25519 and X448 are the agreement types; every other modern type is worded as EdDSA.
    const std::string what = IsModernAgreementKeyType(keyType) ? "X25519/X448" : "EdDSA";
    // A deferred private part is written as PKCS#8 later; otherwise the pair writer writes it.
    outputs.push_back({keyFile, deferPrivate ? "Failed to open key file for writing: " + keyFile
                                             : "Failed to write " + what + " private key to " + keyFile + "\n"});
    const std::string pubFailure = "Failed to write " + what + " public key to " + pubKeyFile;
    outputs.push_back({pubKeyFile, pubFailure});
    // With saveModernAsBin, keyFile.bin is listed only when the pair writer writes the private
    // part now; pubKeyFile.bin always is. For example, key.pem and pub.pem with a deferred private
    // part list key.pem, pub.pem and pub.pem.bin.
    if (!app.saveModernAsBin) return;
    if (!deferPrivate)
        outputs.push_back({keyFile + ".bin", "Failed to write " + what + " private key to " + keyFile + ".bin"});
    outputs.push_back({pubKeyFile + ".bin", pubFailure + ".bin"});
}

void AddRegistrationOutputs(std::vector<RunOutput>& outputs) {
    const std::string newcerts = "demoCA/newcerts";
    const std::string index = "demoCA/index.txt";
    // newcerts is an anyName folder whose file name is known only later and which the writer may
    // create. index.txt may also have its folder created, and it is appended in place, so the
    // check tests appending rather than replacing.
    outputs.push_back({newcerts, "[demoCA] Failed to open newcerts file for writing: " + newcerts, true, true});
    outputs.push_back({index, "[demoCA] Failed to open index.txt for append: " + index, true, false, true});
}

namespace {

std::string ModernTypeName(EVP_PKEY* key) {
    // Returns an empty string for any other key type; only the success status text below uses the
    // name.
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_X25519:
            return "X25519";
        case EVP_PKEY_X448:
            return "X448";
        case EVP_PKEY_ED25519:
            return "Ed25519";
        case EVP_PKEY_ED448:
            return "Ed448";
        default:
            return "";
    }
}

}  // namespace

bool WriteModernPair(EVP_PKEY* key, const std::string& keyFile, const std::string& pubKeyFile, bool deferPrivate,
                     bool reportStatus, std::string& err) {
    bool privWritten = false, pubWritten = false;
    // Agreement keys go to the X writer, and all other keys to the Ed writer. Each writer reports
    // the two halves separately through privWritten and pubWritten.
    const bool agreement = EVP_PKEY_is_a(key, "X25519") || EVP_PKEY_is_a(key, "X448");
    if (agreement)
        SaveXPemAndRaw(key, keyFile, pubKeyFile, privWritten, pubWritten, err, deferPrivate);
    else
        SaveEdPemAndRaw(key, keyFile, pubKeyFile, privWritten, pubWritten, err, deferPrivate);
    // Both halves written gives a success status naming the type. One half gives a warning naming
    // the file written. Neither half re-raises the writers' own status text as a warning.
    if (reportStatus) {
        if (privWritten && pubWritten)
            SetStatus(
                ModernTypeName(key) + " key pair written to " + keyFile + " (private) and " + pubKeyFile + " (public)",
                kStatusSuccess);
        else if (privWritten)
            SetStatus("Only private key written to " + keyFile, kStatusWarning);
        else if (pubWritten)
            SetStatus("Only public key written to " + pubKeyFile, kStatusWarning);
        else
            SetStatus(app.statusText, kStatusWarning);
    }
    // A missing public part alone does not fail the run, nor does a private part that a later
    // PKCS#8 step will write. An empty err gets a default message so the failure always has text.
    if (!privWritten && !deferPrivate) {
        std::string message = err;
        if (message.empty()) {
            const char* what = agreement ? "X25519/X448" : "EdDSA";
            message = std::string("Failed to write ") + what + " private key to " + keyFile + "\n";
        }
        return FailWithStatus(err, message);
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Self-signed branch
//-----------------------------------------------------------------------------

namespace {

// What this run will write; a repeat would let a later file overwrite an earlier one (a key, usually).
std::vector<RunOutput> SelfSignedOutputs(const GenerationArgs& args) {
    std::vector<RunOutput> outputs;
    // A DH run lists only the key file and the parameter file named in app.DHparamFile;
    // WriteDhFiles writes no certificate.
    if (app.keyType == kKeyDh) {
        const std::string paramFile = app.DHparamFile;
        outputs.push_back({args.keyFile, KeyFileOpenFailure(args.keyFile)});
        outputs.push_back({paramFile, "Failed to open parameter file: " + paramFile});
        return outputs;
    }
    // The private part is deferred exactly when PKCS#8 export has a cipher, the same condition as
    // deferPrivate in RunSelfSignedBranch.
    AddKeyOutputs(app.keyType, args.keyFile, args.pubKeyFile, app.exportAsPkcs8 && app.pkcs8EvpCipher != nullptr,
                  outputs);
    // Agreement keys get no certificate, PFX or bundle output.
    if (IsModernAgreementKeyType(app.keyType)) return outputs;
    outputs.push_back({args.certFile, CertFileOpenFailure(args.certFile)});
    if (args.pkcs12On) outputs.push_back({args.pfxFile, "Failed to write PFX: " + args.pfxFile});
    if (app.flattenToPem) {
        // The bundle path comes from PemBundlePathFor, so "site.crt" gives "site_bundle.pem".
        const std::string bundle = PemBundlePathFor(args.certFile);
        outputs.push_back({bundle, "Failed to write PEM bundle: " + bundle});
    }
    return outputs;
}

// DH keys sign nothing: the parameters and the key are written and the run ends as "failed" with a report. Both
// are encoded before either is written.
bool WriteDhFiles(EVP_PKEY* key, const GenerationArgs& args, std::string& err) {
    const std::string paramFile = app.DHparamFile;
    std::string params;
    // With an empty parameter path, no parameters are encoded or written.
    if (!paramFile.empty()) {
        BioPtr bio(BIO_new(BIO_s_mem()));
        char* data = nullptr;
        long size = 0;
        // BIO_get_mem_data returns the length and points data into the BIO, so the bytes are
        // copied into params before bio is freed at the end of the block.
        if (bio && PEM_write_bio_Parameters(bio.get(), key) == 1) size = BIO_get_mem_data(bio.get(), &data);
        if (size <= 0) return FailWithStatus(err, "Failed to write DH parameters to: " + paramFile);
        params.assign(data, static_cast<std::size_t>(size));
    }
    EncodedKeyFile keyFile;
    // With exportAsPkcs8 the shared encoder is asked for the PKCS#8 form; otherwise the key is
    // encoded here as PEM.
    if (app.exportAsPkcs8) {
        if (!EncodePrivateKeyFile(key, args.keyFile, true, keyFile, err)) return FailWithStatus(err, err);
    } else {
        // DH has no traditional encrypted form: a chosen cipher and password encrypt it as PKCS#8.
        const bool encrypt = app.encryptTraditional && app.pkcs8EvpCipher != nullptr && app.pkcs8Password[0] != '\0';
        // The record carries the key path and its open-failure message before the encoder fills
        // its pem.
        keyFile = EncodedKeyFile{args.keyFile, "", "Failed to open key file: " + args.keyFile};
        if (!EncodePrivateKeyPem(key, encrypt ? app.pkcs8EvpCipher : nullptr, app.pkcs8Password, false, keyFile.pem))
            return FailWithStatus(err, "Failed to write DH private key to: " + args.keyFile);
    }
    std::string ioErr;
    // The parameters are written first, with the public file mode. A failed parameter write
    // returns before the key file is touched.
    if (!paramFile.empty() && !WriteFileAtomic(paramFile, params, kPublicFileMode, ioErr))
        return FailWithStatus(err, "Failed to open parameter file: " + paramFile);
    if (!WriteEncodedKeyFile(keyFile, err)) return FailWithStatus(err, err);
    // The report goes both into err and into the status line at success level. The false return
    // still tells the caller that no certificate was made.
    err = "DH parameters written to: " + paramFile + " | DH private key written to: " + args.keyFile +
          "\nNote: self-signed certificates are not applicable for DH keys.";
    SetStatus(err, kStatusSuccess);
    return false;
}

}  // namespace

// A self-signed run makes no CA: an output that leads to the workspace CA's key or certificate is refused.
RunFiles SelfSignedRunFiles(const GenerationArgs& args) { return {SelfSignedOutputs(args), WorkspaceCaFiles()}; }

bool RunSelfSignedBranch(const GenerationArgs& args, CONF* conf, std::string& err) {
    // The key type, every output, the hash choice and the serial are all checked before a key is
    // generated. A refused run therefore writes nothing and spends no key generation.
    if (!IsValidKeyType(app.keyType)) return FailWithStatus(err, "Unknown key type");
    CheckedWrites checked;
    const RunFiles files = SelfSignedRunFiles(args);
    if (!CheckRunOutputs(files.outputs, files.inputs, checked, err)) return FailWithStatus(err, err);
    // Any non-empty text from the key-type and hash check refuses the run with that text.
    const std::string refusal = UnverifiableSignatureRefusal(app.keyType, app.selectedHashAlgo);
    if (!refusal.empty()) return FailWithStatus(err, refusal);
    // DH signs nothing, so its serial text is not checked.
    if (app.keyType != kKeyDh && !CheckSerialText(app.certSerialNumber, err)) return FailWithStatus(err, err);

    ScopedGenerationContext run;
    GenerationContext& ctx = run.ctx;
    {
        // The new key moves into ctx straight away, so the scoped context frees it on every later
        // return.
        std::string genErr;
        EvpPkeyPtr key = GenerateSelectedKey(args.rsaBits, genErr);
        if (!key) return FailWithStatus(err, genErr);
        ctx.eePkey = key.release();
    }
    EVP_PKEY* key = ctx.eePkey;
    const int keyType = app.keyType;
    const bool modern = IsModernKeyType(keyType);
    const bool deferPrivate = app.exportAsPkcs8 && app.pkcs8EvpCipher != nullptr;

    // DH leaves here, before any certificate object exists.
    if (keyType == kKeyDh) return WriteDhFiles(key, args, err);

    ctx.eeCert = X509_new();
    X509* cert = ctx.eeCert;
    // The version value 2 means X.509 v3, the version that carries extensions.
    if (cert == nullptr || X509_set_version(cert, 2) != 1) return FailWithStatus(err, "X509_new failed");
    if (!ApplySerialNumber(cert, app.certSerialNumber, err)) return FailWithStatus(err, err);
    if (!SetCertificateValidity(cert, args.certDays, err)) return FailWithStatus(err, err);
    if (X509_set_pubkey(cert, key) != 1) return FailWithStatus(err, "X509_new failed");
    {
        X509NamePtr name(X509_NAME_new());
        if (!name) return FailWithStatus(err, "X509_new failed");
        if (!AddSubjectToName(name.get(), args.subject, kSubjectEntryWording, err)) return FailWithStatus(err, err);
        // One name serves as both subject and issuer, because the certificate issues itself.
        if (X509_set_subject_name(cert, name.get()) != 1 || X509_set_issuer_name(cert, name.get()) != 1)
            return FailWithStatus(err, "Failed to add subject entry: " + args.subject);
    }
    // Extensions are added after the public key and names are set, so key identifiers and issuer
    // references can be computed from them.
    if (!ApplyExtensionSection(conf, cert, args.section.c_str(), nullptr))
        return FailWithStatus(err, "Failed to apply extension section: " + args.section);
    // Signed, and the key and the PKCS#12 encoded, before the first file: a refusal leaves every file as it was.
    const bool agreement = IsModernAgreementKeyType(keyType);
    if (IsEdDsaKeyType(keyType)) {
        // EdDSA signs without a separate digest, so the digest argument is null.
        if (X509_sign(cert, key, nullptr) <= 0)
            return FailWithStatus(err, "Certificate signing failed (Ed25519/Ed448)");
    } else if (!agreement) {
        if (X509_sign(cert, key, GetSelectedDigest()) <= 0) return FailWithStatus(err, "Certificate signing failed");
    }
    EncodedKeyFile keyFile;
    // Modern keys are encoded as PKCS#8 here only when that export is chosen, for the deferred
    // write. Classic keys always get an encoded file, PKCS#8 or traditional according to
    // exportAsPkcs8.
    const bool pkcs8Modern = modern && app.exportAsPkcs8;
    if (pkcs8Modern && !EncodePkcs8KeyFile(key, args.keyFile, keyFile, err)) return FailWithStatus(err, err);
    if (!modern && !EncodePrivateKeyFile(key, args.keyFile, app.exportAsPkcs8, keyFile, err))
        return FailWithStatus(err, err);
    std::string pfx;
    if (!agreement && args.pkcs12On) {
        // An empty friendly name on the form becomes "Certificate".
        const std::string friendly = app.pfxFriendlyName[0] ? app.pfxFriendlyName : "Certificate";
        if (!EncodePkcs12(args.pfxPassword, friendly, key, cert, nullptr, pfx, err)) return FailWithStatus(err, err);
    }

    // WriteModernPair has already set err and the status on failure, so false is passed on
    // unchanged.
    if (modern && !WriteModernPair(key, args.keyFile, args.pubKeyFile, deferPrivate, true, err)) return false;
    // The deferred PKCS#8 private part is written after the pair writer, and its success status
    // replaces the pair writer's status.
    if (pkcs8Modern) {
        if (!WriteEncodedKeyFile(keyFile, err)) return FailWithStatus(err, err);
        SetStatus("key written to " + args.keyFile + " (private (PKCS#8))", kStatusSuccess);
    }
    // Key agreement only: the certificate is built (so a bad subject or section still fails) but never signed.
    if (agreement) return true;
    // Classic keys write the key, then the certificate, then the PFX, then the bundle. A failure
    // partway leaves the earlier files written.
    if (!modern && !WriteEncodedKeyFile(keyFile, err)) return FailWithStatus(err, err);
    if (!WriteCertificateFile(cert, args.certFile, app.selectedFormat, err)) return FailWithStatus(err, err);
    if (args.pkcs12On && !WritePkcs12Bytes(args.pfxFile, pfx, err)) return FailWithStatus(err, err);
    // The bundle reads the key file back from disk, so it must come after the key file is written.
    if (app.flattenToPem && !WritePemBundle(args.keyFile, cert, args.certFile, err)) return FailWithStatus(err, err);
    return true;
}
