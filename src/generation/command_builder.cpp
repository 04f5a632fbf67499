#include "generation/command_builder.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "generation/ca_signed.h"
#include "generation/csr_request.h"
#include "generation/external_signing.h"
#include "generation/generate.h"
#include "generation/pem_bundle.h"
#include "generation/pipeline.h"
#include "generation/serial_digest.h"
#include "generation/subject_line.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "settings/status.h"
#include "util/cert_read.h"
#include "util/files.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"
#include "util/text_copy.h"

namespace {

const char* const kPfxPasswordMask = "pass:********";

bool BreaksSubjectQuotes(char ch) { return std::string("\"\r\n`$%").find(ch) != std::string::npos; }

// What a refusal calls a character a subject line may not carry.
const char* SubjectCharacterName(char ch) {
    switch (ch) {
        case '"':
            return "a double quote";
        case '\r':
            return "a carriage return";
        case '\n':
            return "a line feed";
        case '`':
            return "a backtick";
        case '$':
            return "a dollar sign";
        case '%':
            return "a percent sign";
        default:
            return "a backslash";
    }
}

// Collects the first value that cannot be inserted; the chain is then refused as a whole.
struct CommandValues {
    std::string refusal;

    // Inside double quotes: nothing that ends the quotes, breaks the line or expands in cmd or a shell. A
    // backslash would escape the closing quote in Bash and Zsh.
    std::string Quoted(const char* field, const std::string& value) {
        if (refusal.empty() && value.find_first_of("\"\r\n`$%\\") != std::string::npos) Refuse(field);
        return value;
    }
    // A subject line inside double quotes keeps the '\' that escape its values: every shell passes "\/" and "\+"
    // on as they stand, but Bash and Zsh make "\\" one backslash, and a final '\' escapes the closing quote.
    // The refusal names the subject field and the character, which the field's name alone does not tell.
    std::string QuotedSubject(const char* field, const std::string& value) {
        std::size_t pieceStart = 0;
        for (std::size_t i = 0; refusal.empty() && i < value.size(); ++i) {
            std::size_t bad = std::string::npos;
            if (value[i] == '\\') {
                if (i + 1 == value.size() || value[i + 1] == '\\')
                    bad = i;
                else if (BreaksSubjectQuotes(value[++i]))
                    bad = i;
            } else if (BreaksSubjectQuotes(value[i])) {
                bad = i;
            } else if (value[i] == '/') {
                pieceStart = i + 1;
            }
            if (bad == std::string::npos) continue;
            const std::size_t equals = value.find('=', pieceStart);
            Refuse(field, std::string(SubjectCharacterName(value[bad])) + " in " +
                              (equals < bad ? value.substr(pieceStart, equals - pieceStart) : "a field name"));
        }
        return value;
    }
    // Without quotes: a plain word.
    std::string Bare(const char* field, const std::string& value) {
        for (char ch : value) {
            bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      std::strchr("._-:/", ch) != nullptr;
            if (!ok && refusal.empty()) Refuse(field);
        }
        return value;
    }
    std::string Serial(const char* field, const std::string& value) {
        for (char ch : value) {
            bool ok = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F') || ch == 'x' ||
                      ch == 'X';
            if (!ok && refusal.empty()) Refuse(field);
        }
        return value;
    }
    void Refuse(const char* field, const std::string& detail = "") {
        refusal = std::string("Cannot build the command: the value of ") + field + " cannot stand in a command line" +
                  (detail.empty() ? "." : " (" + detail + ").");
    }
};

std::string KeyGenCommand(const std::string& keyPath, const char* keyField, CommandValues& v) {
    const std::string p = "\"" + v.Quoted(keyField, keyPath) + "\"";
    switch (app.keyType) {
        case kKeyRsa:
            if (app.exportAsPkcs8)
                return "openssl genpkey -algorithm RSA -out " + p +
                       " -pkeyopt rsa_keygen_bits:" + std::to_string(app.rsaKeyBits);
            return "openssl genrsa -out " + p + " " + std::to_string(app.rsaKeyBits);
        case kKeyEc: {
            const int curve = app.selectedCurveIndex;
            if (!IsValidEcCurve(curve)) return "";
            return std::string("openssl ecparam -name ") + curveNames[curve] + " -genkey -noout -out " + p;
        }
        case kKeyDsa:
            return "openssl dsaparam -out dsaparam.pem " + std::to_string(app.dsaBits) + " && openssl gendsa -out " +
                   p + " dsaparam.pem";
        case kKeyDh: {
            // The parameter file names the algorithm; "-algorithm DH" beside it fails ("Algorithm already set!").
            const std::string params = v.Bare("DHparamFile", app.DHparamFile);
            return "openssl dhparam -out " + params + " " + std::to_string(app.dhBits) +
                   " && openssl genpkey -paramfile " + params + " -out " + p;
        }
        case kKeyX25519:
        case kKeyX448:
        case kKeyEd25519:
        case kKeyEd448:
            return std::string("openssl genpkey -algorithm ") + keyTypeProps[app.keyType].name + " -out " + p;
        default:
            return "";
    }
}

std::string Refuse(std::string& err, const std::string& message) {
    err = message;
    return "";
}

std::string Q(const std::string& value) { return "\"" + value + "\""; }

// Without -utf8, openssl req reads each byte of -subj as a Latin-1 character; the in-process run adds the
// values as UTF-8, so a non-ASCII subject must say so to mean the same thing.
std::string SubjectOption(const std::string& quotedSubject) {
    for (unsigned char ch : quotedSubject)
        if (ch >= 0x80) return " -subj " + Q(quotedSubject) + " -utf8";
    return " -subj " + Q(quotedSubject);
}

// The values of the form that the parts of the chain name, taken once at the start of a build.
struct ChainInputs {
    std::string subject;
    std::string caSubject;
    const char* configField;
    std::string config;
    const char* sectionField;
    std::string section;
    std::string csr;
    std::string hash;
    bool der;
    std::string cert;
    std::string key;
    std::string caKey;
    std::string caCert;
};

// The main part of the chain; trailing says whether the deletion, PKCS#12 and bundle steps may follow.
struct MainPart {
    std::string text;
    bool trailing = true;
};

// These keys sign nothing: the chain writes the key files the run writes, and no certificate, so no PKCS#12
// or bundle step can follow.
MainPart KeyFilesOnlyPart(const ChainInputs& in, CommandValues& v) {
    MainPart part;
    part.text = KeyGenCommand(in.key, "keyFilename", v);
    if (IsModernKeyType(app.keyType))
        part.text += " && openssl pkey -in " + Q(v.Quoted("keyFilename", in.key)) + " -pubout -out " +
                     Q(v.Quoted("pubKeyFilename", app.pubKeyFilename));
    part.trailing = false;
    return part;
}

MainPart SelfSignedPart(const ChainInputs& in, CommandValues& v) {
    MainPart part;
    std::string& text = part.text;
    text = KeyGenCommand(in.key, "keyFilename", v) + " && openssl req -x509 -new -key " +
           Q(v.Quoted("keyFilename", in.key)) + " -out " + Q(v.Quoted("certFilename", in.cert)) + " -days " +
           std::to_string(app.certValidityDays) + " -nodes" + SubjectOption(v.QuotedSubject("subject", in.subject));
    if (app.certSerialNumber[0] != '\0') text += " -set_serial " + v.Serial("certSerialNumber", app.certSerialNumber);
    const char* cfgField = app.useConfig ? "cfgFile" : "cnfFilename";
    const std::string cfg = app.useConfig ? app.cfgFile : app.cnfFilename;
    text += " -config " + Q(v.Quoted(cfgField, cfg)) + " -extensions " + v.Bare(in.sectionField, in.section) + " -" +
            in.hash;
    if (in.der) text += " -outform DER";
    return part;
}

// "Use Existing CA" alone would build a chain that writes nothing.
bool ExistingCaIssuesNothing() { return app.useExistingCA && !app.signExternalCsr && !app.createEndEntity; }

// An existing CA is only read: no command of its chain may write the CA key or certificate.
MainPart CaPart(const ChainInputs& in, CommandValues& v) {
    MainPart part;
    std::string& text = part.text;
    const bool externalRequest = app.useExistingCA && app.signExternalCsr;
    if (!app.useExistingCA)
        text = KeyGenCommand(in.caKey, "caKeyFilename", v) + " && openssl req -x509 -new -key " +
               Q(v.Quoted("caKeyFilename", in.caKey)) + " -out " + Q(v.Quoted("caCertFilename", in.caCert)) +
               " -days " + std::to_string(app.caValidityDays) +
               SubjectOption(v.QuotedSubject("caSubject", in.caSubject)) + " -config " +
               Q(v.Quoted(in.configField, in.config)) + " -extensions " + v.Bare(in.sectionField, in.section);
    // Signed by the CA: the command of the end-entity part, or of the external request.
    const auto signedBy = [&](const std::string& request, const char* extField, const std::string& extSection) {
        return "openssl x509 -req -in " + Q(request) + " -CA " + Q(v.Quoted("caCertFilename", in.caCert)) + " -CAkey " +
               Q(v.Quoted("caKeyFilename", in.caKey)) + " -CAcreateserial -out " +
               Q(v.Quoted("certFilename", in.cert)) + " -days " + std::to_string(app.certValidityDays) + " -" +
               in.hash + " -extfile " + Q(v.Quoted(in.configField, in.config)) + " -extensions " +
               v.Bare(extField, extSection) + (in.der ? " -outform DER" : "");
    };
    if (externalRequest) {
        // The run signs the request file and writes nothing else.
        const char* extField = app.useConfig ? "selectedCfgSection" : "eeSection";
        text = signedBy(v.Quoted("externalCsrFilename", app.externalCsrFilename), extField,
                        app.useConfig ? app.selectedCfgSection : app.eeSection);
        part.trailing = false;
    } else if (!app.createEndEntity) {
        if (in.der) text += " -outform DER";
        part.trailing = false;
    } else {
        const std::string quotedCsr = v.Quoted("certFilename", in.csr);
        if (!text.empty()) text += " && ";
        text += KeyGenCommand(in.key, "keyFilename", v) + " && openssl req -new -key " +
                Q(v.Quoted("keyFilename", in.key)) + " -out " + Q(quotedCsr) +
                SubjectOption(v.QuotedSubject("subject", in.subject)) + " && " +
                signedBy(quotedCsr, "eeSection", app.eeSection);
    }
    return part;
}

MainPart RequestPart(const ChainInputs& in, CommandValues& v) {
    MainPart part;
    std::string& text = part.text;
    if (app.csrNewKey) text = KeyGenCommand(in.key, "keyFilename", v) + " && ";
    text += "openssl req -new -key " + Q(v.Quoted("keyFilename", in.key)) + " -out " +
            Q(v.Quoted("csrFilename", app.csrFilename)) + SubjectOption(v.QuotedSubject("subject", in.subject));
    if (app.csrSanEntries[0] != '\0')
        text += " -addext " + Q("subjectAltName=" + v.Quoted("csrSanEntries", app.csrSanEntries));
    text += " -" + in.hash;
    return part;
}

// The deletion, PKCS#12 and bundle steps, in this order. They bundle the issued pair: for a CA type the end
// entity's, with the CA certificate as its chain, as the run bundles it.
void AppendTrailingParts(const ChainInputs& in, CommandValues& v, std::string& text) {
    const std::string key = v.Quoted("keyFilename", in.key);
    const std::string cert = v.Quoted("certFilename", in.cert);
    if (app.isCaType && app.deleteCsrAfterSigning && FileExists(in.csr)) text += " && del " + Q(in.csr);
    if (app.pfxEnabled && !app.isCsrType) {
        text += " && openssl pkcs12 -export -out " + Q(v.Quoted("pfxFilename", app.pfxFilename)) + " -inkey " + Q(key) +
                " -in " + Q(cert);
        if (app.isCaType) text += " -certfile " + Q(v.Quoted("caCertFilename", in.caCert));
        text += std::string(" -passout ") + kPfxPasswordMask;
    }
    if (!app.flattenToPem || app.isCsrType) return;
    const std::string bundle = Q(v.Quoted("certFilename", PemBundlePathFor(cert)));
    // The run's bundle holds the certificate as PEM, also beside a DER certificate file.
    if (in.der)
        text +=
            " && copy /b " + Q(key) + " " + bundle + " && openssl x509 -inform DER -in " + Q(cert) + " >> " + bundle;
    else
        text += " && copy /b " + Q(key) + " + " + Q(cert) + " " + bundle;
}

// The existing CA's public key, from its certificate read as openssl reads it: the same type as the CA key, and
// no password to ask for.
EvpPkeyPtr ExistingCaPublicKey(const std::string& caCertPath) {
    X509Ptr cert = ReadCertificateFileAnyForm(caCertPath);
    ScopedErrMark mark;
    return EvpPkeyPtr(cert ? X509_get_pubkey(cert.get()) : nullptr);
}

// The request's key file as openssl req -key reads it, by Run's reader: PEM, else DER (PKCS#8, clear or
// encrypted, or the key type's own form), under the form's key password and never with a prompt.
EvpPkeyPtr RequestKeyFromFile(const std::string& keyPath) {
    std::string why;
    return ReadPrivateKeyFile(keyPath, app.pkcs8Password, "", "", why);
}

// Refused as the run refuses: by the type of each key that signs with the selected digest, and a request key
// that cannot sign at all. A key of the form's type signs except where an existing CA signs alone or a request
// is made with a loaded key; the types of a loaded request key and of an existing CA (from its certificate) are
// read from their files, and a file that cannot be read is left to the run.
std::string UnverifiableChainRefusal(int certType) {
    const bool existingCa = IsCaCertType(certType) && app.useExistingCA;
    const bool loadedRequestKey = IsCsrCertType(certType) && !app.csrNewKey;
    const bool formKeySigns = !loadedRequestKey && !(existingCa && (app.signExternalCsr || !app.createEndEntity));
    if (IsCsrCertType(certType) && app.csrNewKey) {
        const std::string refusal = KeyExchangeOnlyRequestRefusal(app.keyType);
        if (!refusal.empty()) return refusal;
    }
    if (formKeySigns) {
        const std::string refusal = UnverifiableSignatureRefusal(app.keyType, app.selectedHashAlgo);
        if (!refusal.empty()) return refusal;
    }
    if (loadedRequestKey) {
        const EvpPkeyPtr key = RequestKeyFromFile(app.keyFilename);
        const std::string refusal = KeyExchangeOnlyRequestRefusal(key.get());
        return refusal.empty() ? UnverifiableSignatureRefusal(key.get(), SigningDigestFor(key.get())) : refusal;
    }
    if (!existingCa) return "";
    const EvpPkeyPtr caKey = ExistingCaPublicKey(app.caCertFilename);
    return UnverifiableSignatureRefusal(caKey.get(), SigningDigestFor(caKey.get()));
}

// Refused as the run refuses an output for where its path leads (the workspace CA's files, two outputs at one
// file, an output at a file the run reads), by the run's own check over the files of the flow this chain stands
// for, under the names the run will take (certFilename as this build leaves it).
std::string OutputPathRefusal(int certType, const ChainInputs& in) {
    RunFiles files;
    if (IsCaCertType(certType) && app.useExistingCA && app.signExternalCsr) {
        files = ExternalSigningRunFiles(in.cert, in.caCert, in.caKey);
    } else if (IsCsrCertType(certType)) {
        files = RequestRunFiles(in.key, app.csrFilename);
    } else {
        GenerationArgs args = FormGenerationArgs("");
        args.certFile = in.cert;
        files = IsCaCertType(certType) ? CaRunFiles(args) : SelfSignedRunFiles(args);
    }
    std::string err;
    return CheckRunOutputPaths(files, err) ? "" : err;
}

}  // namespace

std::string ReplaceFinalExtension(const std::string& path, const std::string& ext) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) return path + ext;
    return path.substr(0, dot) + ext;
}

std::string EmptySubjectFieldRefusal(const AppState& s, int certType, const std::string& subject,
                                     const std::string& caSubject) {
    // The run names the end entity in every certificate and request it makes; a DH key gets neither.
    const bool endEntityNamed = IsSelfSignedCertType(certType) ? s.keyType != kKeyDh
                                : IsCaCertType(certType) ? s.createEndEntity && !(s.useExistingCA && s.signExternalCsr)
                                                         : IsCsrCertType(certType);
    const auto refusal = [](const char* label, const std::string& line) {
        const std::string field = FirstEmptySubjectField(line);
        return field.empty() ? "" : std::string(label) + " field " + field + " is empty: fill it in or take it out.";
    };
    const std::string own = endEntityNamed ? refusal("Subject", subject) : "";
    if (!own.empty() || !IsCaCertType(certType) || s.useExistingCA) return own;
    return refusal("CA Subject", caSubject);
}

std::string BuildKeyGenCommand(const std::string& keyPath) {
    CommandValues values;
    std::string command = KeyGenCommand(keyPath, "keyFilename", values);
    return values.refusal.empty() ? command : "";
}

std::string ComposeOpensslCommand(int certType, const char* subjectArg, const char* caSubjectArg, std::string& err) {
    err.clear();
    if (!IsValidCertType(certType)) return Refuse(err, "Cannot build the command: certType is out of range.");
    if (app.keyType == kKeyEc && !IsValidEcCurve(app.selectedCurveIndex))
        return Refuse(err, "Cannot build the command: selectedCurveIndex is out of range.");

    CommandValues v;
    ChainInputs in;
    in.subject = subjectArg ? subjectArg : "";
    in.caSubject = caSubjectArg ? caSubjectArg : "";
    in.configField = app.useConfig ? "cfgFile" : app.isCaType ? "caCnfFilename" : "cnfFilename";
    in.config = app.useConfig ? app.cfgFile : app.isCaType ? app.caCnfFilename : app.cnfFilename;
    in.sectionField = app.useConfig ? "selectedCfgSection" : "selectedSection";
    in.section = app.useConfig ? app.selectedCfgSection : app.selectedSection;
    in.csr = ReplaceFinalExtension(app.certFilename, ".csr");
    in.hash = hashAlgoNames[EffectiveHashAlgo(app.selectedHashAlgo)];
    in.der = app.selectedFormat == kFormatDer;

    // The 256-byte field bounds the DER name as it does when Build puts it back into the form.
    char certName[sizeof app.certFilename];
    CopyBounded(certName, in.der ? ReplaceFinalExtension(app.certFilename, ".cer") : std::string(app.certFilename));
    in.cert = certName;
    in.key = app.keyFilename;
    in.caKey = app.caKeyFilename;
    in.caCert = app.caCertFilename;

    MainPart part;
    if (IsSelfSignedCertType(certType) && IsKeyAgreementOnlyType(app.keyType)) {
        part = KeyFilesOnlyPart(in, v);
    } else if (IsSelfSignedCertType(certType)) {
        part = SelfSignedPart(in, v);
    } else if (IsCaCertType(certType)) {
        if (ExistingCaIssuesNothing())
            return Refuse(err,
                          "Cannot build the command: \"Use Existing CA\" issues nothing without \"Create End-Entity "
                          "Certificate\".");
        part = CaPart(in, v);
    } else {
        part = RequestPart(in, v);
    }
    std::string& text = part.text;
    if (part.trailing) AppendTrailingParts(in, v, text);

    if (!v.refusal.empty()) return Refuse(err, v.refusal);
    const std::string emptyField = EmptySubjectFieldRefusal(app, certType, in.subject, in.caSubject);
    if (!emptyField.empty()) return Refuse(err, emptyField);
    const std::string signingRefusal = UnverifiableChainRefusal(certType);
    if (!signingRefusal.empty()) return Refuse(err, signingRefusal);
    const std::string outputRefusal = OutputPathRefusal(certType, in);
    if (!outputRefusal.empty()) return Refuse(err, outputRefusal);
    return text;
}

std::string BuildOpensslCommand(int certType, const char* subject, const char* caSubject) {
    std::string err;
    const std::string text = ComposeOpensslCommand(certType, subject, caSubject, err);
    if (!err.empty()) {
        app.opensslCommand[0] = '\0';
        SetStatus(err, kStatusError);
        return "";
    }
    // The DER name goes back into the form only when the build succeeds.
    if (app.selectedFormat == kFormatDer)
        CopyBounded(app.certFilename, ReplaceFinalExtension(app.certFilename, ".cer"));
    CopyBounded(app.opensslCommand, text);
    return text;
}
