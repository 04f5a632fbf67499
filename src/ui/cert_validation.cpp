// The findings under the Certificate form: one coloured line each, some of which block Build and Run.
#include <string>
#include <vector>

#include "generation/command_builder.h"
#include "generation/pkcs8_cipher.h"
#include "generation/serial_digest.h"
#include "settings/app_state.h"
#include "ui/cert_form.h"
#include "ui/named_colors.h"
#include "util/files.h"

namespace {

const ImVec4 kRed(1.0f, 0.3f, 0.3f, 1.0f);
const ImVec4 kLightRed(1.0f, 0.4f, 0.4f, 1.0f);
const ImVec4 kOrange(1.0f, 0.6f, 0.0f, 1.0f);

bool Empty(const char* s) { return s[0] == '\0'; }

}  // namespace

std::vector<CertFinding> ValidateCertForm(const AppState& s) {
    std::vector<CertFinding> out;
    auto add = [&out](const char* text, const ImVec4& color, bool blocks, bool sameLine = false) {
        out.push_back({text, color, blocks, sameLine});
    };

    if (s.subject[0] != '/') add("Subject is empty or invalid (must start with '/')", kRed, true);
    // Build refuses an empty field the run would refuse and openssl would leave out.
    const std::string emptyField = EmptySubjectFieldRefusal(s, s.certType, s.subject, s.caSubject);
    if (!emptyField.empty()) add(emptyField.c_str(), kRed, true);
    if (Empty(s.certFilename)) add("Certificate filename is required", kRed, true);
    if (Empty(s.keyFilename)) add("Key filename is required", kRed, true);
    if (s.isModernKey && Empty(s.pubKeyFilename)) add("Public Key filename is required", kRed, true);
    // Writing the public key over the private key would destroy the key.
    if (s.isModernKey && !Empty(s.pubKeyFilename) && std::string(s.pubKeyFilename) == s.keyFilename)
        add("Public Key file must differ from the Private Key file", kRed, true);
    if (s.isModernKey && s.isCaType && !s.useExistingCA && !Empty(s.caPubKeyFilename) &&
        std::string(s.caPubKeyFilename) == s.caKeyFilename)
        add("Public Key file must differ from the Private Key file", kRed, true);
    if (s.pfxEnabled && Empty(s.pfxFilename)) add("PFX (PKCS#12) filename is required", kRed, true);
    if (s.isCaType && !s.useExistingCA && Empty(s.caPassword))
        add("CA private key will be stored UNENCRYPTED (set CA's Key Password to encrypt). ", kOrange, false);
    if (s.pfxEnabled && Empty(s.pfxPassword)) add("PFX (PKCS#12) password is empty! ", kOrange, false);
    // The bundles hold the CA's own pair only for a new CA that issues nothing; an end entity's hold its own key,
    // and an existing CA's key is never bundled.
    if (s.isCaType && !s.useExistingCA && !s.createEndEntity && (s.pfxEnabled || s.flattenToPem))
        add("*Warning: Bundling your CA\u2019s private key increases its exposure*", GetNamedColor("Red", 1.0f), false,
            true);
    if (s.isCaType && s.useExistingCA && !FileExists(s.caKeyFilename)) add("CA Private Key not found", kLightRed, true);
    if (s.isCaType && s.useExistingCA && !FileExists(s.caCertFilename))
        add("CA Certificate not found", kLightRed, true);
    if (s.isCaType && s.useExistingCA && s.signExternalCsr && Empty(s.externalCsrFilename)) add("", kRed, true);
    if (s.isCsrType && !s.csrNewKey && !FileExists(s.keyFilename))
        add("CSR: private key file not found (or tick 'Generate a new key').", kLightRed, true);
    // Where a key of the form's type signs (Build and the run read a loaded request key's or an existing CA's type).
    const bool formKeySigns =
        !(s.isCsrType && !s.csrNewKey) && !(s.isCaType && s.useExistingCA && (s.signExternalCsr || !s.createEndEntity));
    const std::string digestRefusal = formKeySigns ? UnverifiableSignatureRefusal(s.keyType, s.selectedHashAlgo) : "";
    if (!digestRefusal.empty()) add(digestRefusal.c_str(), kRed, true);

    const bool encryptionRequested = s.exportAsPkcs8 || s.encryptTraditional;
    if (encryptionRequested) {
        if (s.pkcs8EvpCipher != nullptr && Empty(s.pkcs8Password))
            add("PKCS#8/PEM password is required for the selected cipher (or set Cipher to None for an unencrypted "
                "key).",
                kRed, true);
        if (s.pkcs8EvpCipher == nullptr && (!Empty(s.pkcs8Password) || s.encryptTraditional))
            add("Cipher is None: the password / 'Encrypt legacy PEM' setting is IGNORED - key will be written "
                "UNENCRYPTED.",
                kOrange, false);
        // OpenSSL 3.0 fetches no cipher for some listed names (the SIV modes, "NULL"); the previous cipher stays
        // selected, but the user's choice cannot be honoured.
        if (s.pkcs8CipherNid > 0 && !LookupPkcs8Cipher(s.pkcs8CipherNid).found)
            add("Selected PKCS#8/PEM cipher cannot encrypt keys; choose another cipher.", kRed, true);
        if (s.encryptTraditional && !s.exportAsPkcs8 && s.pkcs8EvpCipher != nullptr &&
            !CipherSuitsTraditionalPem(s.pkcs8EvpCipher))
            add("Selected cipher cannot encrypt a legacy PEM key (use a CBC, CFB or OFB cipher, or PKCS#8).", kRed,
                true);
    }
    if (s.isCaType && s.usePKI && s.pkiReady && !s.useExistingCA)
        add("WARNING: Creating CA will overwrite The CA certificate and Key.", kOrange, false);
    return out;
}

bool FindingsBlock(const std::vector<CertFinding>& findings) {
    for (const CertFinding& f : findings)
        if (f.blocks) return true;
    return false;
}
