// Certificate tab, lower half: derived flags and forced values, "Key Settings" and "Output & CA Options".
//
// [SECTION] Forced values
// [SECTION] Size lists
// [SECTION] Key Settings
// [SECTION] Output & CA Options (with the PKCS#12 and PKCS#8 groups)
#include <imgui.h>

#include <cstdio>
#include <string>

#include "generation/cipher_list.h"
#include "generation/pkcs8_cipher.h"
#include "settings/app_state.h"
#include "ui/cert_form.h"
#include "ui/help.h"
#include "ui/named_colors.h"
#include "ui/widgets.h"
#include "util/text_copy.h"

namespace {

template <typename T, std::size_t N>
constexpr int Count(const T (&)[N]) {
    return static_cast<int>(N);
}

void ClampIndex(int& index, int count, int fallback) {
    if (index < 0 || index >= count) index = fallback;
}

}  // namespace

// [SECTION] Forced values

void ApplyCertificateFormRules(AppState& s) {
    // Profile values and hand-set fields pick table entries; out of range they would read past the tables.
    if (!IsValidCertType(s.certType)) s.certType = kCertSelfSignedTls;
    if (!IsValidKeyType(s.keyType)) s.keyType = kKeyRsa;
    if (!IsValidEcCurve(s.selectedCurveIndex)) s.selectedCurveIndex = kDefaultEcCurve;
    if (!IsValidCertFormat(s.selectedFormat)) s.selectedFormat = kFormatPem;
    if (!IsValidMsieKeyType(s.msieKeyType)) s.msieKeyType = kMsieNone;
    const int ciphers = static_cast<int>(s.cipherComboItems.size());
    for (int* index : {&s.pkcs8Cipher, &s.keyPbeCipher, &s.certPbeCipher})
        if (*index < 0 || *index >= ciphers) *index = 0;

    RecomputeCertTypeFlags(s);
    RecomputeKeyFlags(s);
    const bool ca = s.isCaType, ka = s.isKeyAgreementKey;
    if (!ca || ka) s.createEndEntity = false;
    if (ca && !ka) {
        if (s.useExistingCA)
            s.createEndEntity = !s.signExternalCsr;
        else if (s.signExternalCsr)
            s.createEndEntity = false;
        if (s.usePKI && s.pkiReady) {
            CopyBounded(s.caCertFilename, "demoCA/cacert.pem");
            CopyBounded(s.caKeyFilename, "demoCA/private/cakey.pem");
            // The CA directory has no public-key file; never the key's own path, which it would overwrite.
            CopyBounded(s.caPubKeyFilename, "demoCA/capub.pem");
        }
    } else {
        s.useExistingCA = false;
    }
    // Without an existing CA there is nothing to sign an external request with, whatever the type.
    if (!s.useExistingCA) s.signExternalCsr = false;
    if (ka) {
        s.pfxEnabled = false;
        s.flattenToPem = false;
    }
    if (s.exportAsPkcs8 || s.isModernKey) s.encryptTraditional = false;
    // A PKCS#12 iteration count below 1 drops the integrity MAC.
    if (s.pbeIterations < 1) s.pbeIterations = 1;
    if (s.macIterations < 1) s.macIterations = 1;
    if (s.pkcs8Iter < 1) s.pkcs8Iter = 1;
}

// [SECTION] Size lists

namespace {

bool PrintSize(void* data, int index, const char** text, char (&buf)[16], int count) {
    if (data == nullptr || index < 0 || index >= count) return false;
    std::snprintf(buf, sizeof buf, "%d", static_cast<const int*>(data)[index]);
    *text = buf;
    return true;
}

// The size is the truth: its position picks the item; a size the list lacks is kept until the user picks.
void SizeCombo(const char* label, int& size, int& index, const int* list, int count,
               bool (*getter)(void*, int, const char**), const char* helpKey) {
    index = SizeListIndex(list, count, size);
    char missing[48];
    const char* preview = missing;
    if (index >= 0)
        getter(const_cast<int*>(list), index, &preview);
    else
        std::snprintf(missing, sizeof missing, "%d (not in list)", size);
    const std::string shown = preview;
    if (ImGui::BeginCombo(label, shown.c_str())) {
        for (int i = 0; i < count; ++i) {
            const char* item = nullptr;
            if (!getter(const_cast<int*>(list), i, &item)) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(item, i == index)) index = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    AfterWidget(label, Help(extensionHelp, helpKey));
    if (index >= 0) size = list[index];
}

}  // namespace

bool GetRsaBitsItem(void* data, int index, const char** text) {
    static char buf[16];
    return PrintSize(data, index, text, buf, Count(rsaKeySizes));
}
bool GetDsaBitsItem(void* data, int index, const char** text) {
    static char buf[16];
    return PrintSize(data, index, text, buf, Count(dsaKeySizes));
}
bool GetDhBitsItem(void* data, int index, const char** text) {
    static char buf[16];
    return PrintSize(data, index, text, buf, Count(dhKeySizes));
}

int SizeListIndex(const int* list, int count, int size) {
    for (int i = 0; i < count; ++i)
        if (list[i] == size) return i;
    return -1;
}

// [SECTION] Key Settings

void DrawKeySettings() {
    AppState& s = app;
    if (s.isModernKey) {
        const char* name = keyTypeProps[s.keyType].name;
        ImGui::TextColored(GetNamedColor("Cyan", 1.0f), "%s has no additional parameters", name);
        if (s.encryptTraditional)
            ImGui::TextColored(GetNamedColor("Orange", 1.0f),
                               "Legacy PEM format is not supported for this key type. Only PKCS#8 is allowed for %s",
                               name);
        if (s.isCaType) {
            if (!s.isEdKey) {
                ImGui::TextColored(GetNamedColor("Orange", 1.0f),
                                   "%s cannot be used as a Certificate Authority (CA) key.", name);
                ImGui::TextColored(GetNamedColor("Orange", 1.0f),
                                   "%s keys support ECDH key exchange only, not certificate signing.", name);
            } else {
                ImGui::TextColored(
                    GetNamedColor("Yellow", 1.0f),
                    "%s keys can be used for CA in OpenSSL, \nbut may be incompatible with some systems.", name);
            }
        }
    } else {
        LabeledInputInt("Certificate Validity (days)", &s.certValidityDays, Help(extensionHelp, "certValidityDays"));
        LabeledInputInt("CA Certificate Validity (days)", &s.caValidityDays, Help(extensionHelp, "caValidityDays"));
        switch (s.keyType) {
            case kKeyRsa:
                SizeCombo("RSA Key Bits", s.rsaKeyBits, s.rsaKeyBitsIndex, rsaKeySizes, Count(rsaKeySizes),
                          GetRsaBitsItem, "rsaKeyBits");
                break;
            case kKeyEc:
                LabeledCombo("ECC Curve", &s.selectedCurveIndex, curveNames, Count(curveNames),
                             Help(extensionHelp, "ECC Curve"));
                break;
            case kKeyDsa:
                SizeCombo("DSA Key Bits", s.dsaBits, s.dsaBitsIndex, dsaKeySizes, Count(dsaKeySizes), GetDsaBitsItem,
                          "DSA Bits");
                break;
            case kKeyDh:
                SizeCombo("DH Parameter Bits", s.dhBits, s.dhBitsIndex, dhKeySizes, Count(dhKeySizes), GetDhBitsItem,
                          "dhBits");
                break;
            default:
                break;
        }
        LabeledCombo("Hash Algorithm", &s.selectedHashAlgo, hashAlgoNames, Count(hashAlgoNames),
                     Help(extensionHelp, "Hash Algorithm"));
        LabeledCombo("Certificate Format", &s.selectedFormat, certFormatNames, Count(certFormatNames),
                     Help(extensionHelp, "Certificate Format"));
    }
    LabeledInputText("Certificate Serial Number (X.509)", s.certSerialNumber, Help(extensionHelp, "certSerialNumber"));
    if (s.isCaType)
        LabeledInputText("CA Certificate Serial Number (X.509)", s.CaCertSerialNumber,
                         Help(extensionHelp, "certSerialNumber"));
}

// [SECTION] Output & CA Options

namespace {

void CipherCombo(const char* label, int& index, const HelpTextMap& map, const char* key) {
    LabeledCombo(label, &index, app.cipherComboItems.data(), static_cast<int>(app.cipherComboItems.size()),
                 Help(map, key));
}

void DrawPkcs12Group() {
    AppState& s = app;
    LabeledInputText("PFX (PKCS#12) File", s.pfxFilename, Help(certificateHelp, "pfxFilename"));
    LabeledPassword("PFX (PKCS#12) Password", s.pfxPassword, Help(certificateHelp, "pfxPassword"));
    LabeledInputText("PFX Friendly Name", s.pfxFriendlyName, Help(certificateHelp, "pfxFriendlyName"));
    if (!LabeledCollapsingHeader("PEM Encryption Settings")) return;
    ImGui::Separator();
    ImGui::TextUnformatted("PEM Encryption Settings:");
    ShowHelpTooltip(certificateHelp, "PEMSettings");
    LabeledInputInt("PBE Iterations", &s.pbeIterations, Help(certificateHelp, "pbeIterations"));
    LabeledInputInt("MAC Iterations", &s.macIterations, Help(certificateHelp, "macIterations"));
    if (LabeledCombo("MSIE Key Type", &s.msieKeyType, msieKeyTypeNames, Count(msieKeyTypeNames),
                     Help(certificateHelp, "msieKeyType")))
        s.msieKeyTypeValue = msieKeyTypeValues[s.msieKeyType];
    if (!s.cipherListsBuilt) {
        BuildCipherList();
        RebuildCipherComboItems();
        s.cipherListsBuilt = true;
        ClampIndex(s.keyPbeCipher, static_cast<int>(s.cipherComboItems.size()), 0);
        ClampIndex(s.certPbeCipher, static_cast<int>(s.cipherComboItems.size()), 0);
    }
    const int before = s.keyPbeCipher;
    CipherCombo("Key PBE Cipher", s.keyPbeCipher, certificateHelp, "keyPbeCipher");
    if (s.keyPbeCipher != before && s.keyPbeCipher < static_cast<int>(s.cipherNids.size()))
        s.keyPbeCipherNid = s.cipherNids[static_cast<std::size_t>(s.keyPbeCipher)];
    const int certBefore = s.certPbeCipher;
    CipherCombo("Cert PBE Cipher", s.certPbeCipher, certificateHelp, "certPbeCipher");
    if (s.certPbeCipher != certBefore && s.certPbeCipher < static_cast<int>(s.cipherNids.size()))
        s.certPbeCipherNid = s.cipherNids[static_cast<std::size_t>(s.certPbeCipher)];
    ImGui::Separator();
}

void DrawPkcs8Group() {
    AppState& s = app;
    const char* label = s.exportAsPkcs8        ? "PKCS#8 Encryption Settings"
                        : s.encryptTraditional ? "PKCS#8 Encryption Settings or Legacy RSA PEM"
                                               : nullptr;
    if (label == nullptr || !LabeledCollapsingHeader(label)) return;
    int index = s.pkcs8Cipher;
    if (LabeledCombo("PKCS#8 PBE Cipher", &index, s.cipherComboItems.data(),
                     static_cast<int>(s.cipherComboItems.size()), Help(extensionHelp, "pkcs8Cipher")))
        SelectPkcs8Cipher(s, index);
    LabeledPassword("PKCS#8/PEM Password", s.pkcs8Password, Help(extensionHelp, "pkcs8Password"));
    LabeledInputInt("PBKDF2 Iterations", &s.pkcs8Iter, Help(extensionHelp, "pkcs8Iter"));
}

// The certificate and key file names, greyed out where the run writes no such file.
void DrawOutputFileNames(AppState& s) {
    const bool ca = s.isCaType, ka = s.isKeyAgreementKey;
    const bool ee = s.createEndEntity;
    // A key-agreement key gets no certificate; a CA-only run names none unless it signs an external request.
    if (!ka) {
        ImGui::BeginDisabled(ca && !ee && !s.signExternalCsr);
        LabeledInputText("Certificate File Name", s.certFilename, Help(certificateHelp, "certFilename"));
        ImGui::EndDisabled();
    }
    // The end entity's key files are greyed out when a CA issues no end entity.
    ImGui::BeginDisabled(ca && !ee);
    // The modern types write their public key to a file of its own.
    if (s.isModernKey) LabeledInputText("Public Key File", s.pubKeyFilename, Help(certificateHelp, "pubKeyFilename"));
    LabeledInputText(s.keyType == kKeyDh ? "DH Private Key File" : "Private Key File", s.keyFilename,
                     Help(certificateHelp, "keyFilename"));
    // A DH key cannot sign, so it cannot be a CA.
    if (s.keyType == kKeyDh && ca)
        ImGui::TextColored(
            GetNamedColor("Orange", 1.0f), "%s",
            "DH keys cannot be used as Certificate Authorities (CA).\nPlease select a different key type.");
    ImGui::EndDisabled();
    // A DH key outside the CA types writes its parameters to a file of their own.
    if (s.keyType == kKeyDh && !ca)
        LabeledInputText("DH Key Parameters File", s.DHparamFile, Help(certificateHelp, "DHparamFile"));
}

// Only an existing CA can sign a request whose key stays with the requester.
void DrawExternalCsrOptions(AppState& s) {
    LabeledCheckbox("Sign external CSR (requester holds the key)", &s.signExternalCsr,
                    Help(certificateHelp, "signExternalCsr"));
    if (!s.signExternalCsr) return;
    LabeledInputText("External CSR file", s.externalCsrFilename, Help(certificateHelp, "externalCsrFilename"));
    if (s.externalCsrFilename[0] == '\0')
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "External CSR file path is required.");
    ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), "%s",
                       "Subject + SAN from the CSR; KeyUsage/EKU/BasicConstraints from the template. No "
                       "PFX (no private key).");
}

// The CA block (a CA type with a signing key): existing CA, its files and password, request removal and the
// signing of an external request.
void DrawCaOptions(AppState& s) {
    LabeledCheckbox("Use Existing CA (skip CA generation)", &s.useExistingCA, Help(certificateHelp, "useExistingCA"));
    LabeledInputText("Root CA Cert", s.caCertFilename, Help(certificateHelp, "caCertFilename"));
    // An EdDSA CA key writes its public half too.
    if (s.isEdKey) LabeledInputText("CA Public Key File", s.caPubKeyFilename, Help(certificateHelp, "pubKeyFilename"));
    LabeledInputText("Root CA Key", s.caKeyFilename, Help(certificateHelp, "caKeyFilename"));
    LabeledPassword("CA's Key Password", s.caPassword, Help(certificateHelp, "caPassword"));
    LabeledCheckbox("Delete CSR after signing", &s.deleteCsrAfterSigning);
    if (s.useExistingCA) DrawExternalCsrOptions(s);
}

// PKCS#12 and the PEM bundle need a certificate, so no key-agreement key offers them.
void DrawContainerOptions(AppState& s) {
    LabeledCheckbox("Export as PFX (PKCS#12)", &s.pfxEnabled, Help(certificateHelp, "pfxEnabled"));
    if (s.pfxEnabled)
        DrawPkcs12Group();
    else
        ImGui::SameLine();
    LabeledCheckbox("Flatten to Single PEM File (key + cert)", &s.flattenToPem, Help(certificateHelp, "flattenToPem"));
    ImGui::SameLine();
}

// The private key's form: PKCS#8 for every type, the FFDHE group for DH, legacy PEM encryption only where
// neither PKCS#8 nor a modern type forces the PKCS#8 form.
void DrawPrivateKeyForm(AppState& s) {
    LabeledCheckbox("Export Private Key in PKCS#8 format", &s.exportAsPkcs8, Help(certificateHelp, "exportAsPkcs8"));
    if (s.keyType == kKeyDh) {
        ImGui::SameLine();
        LabeledCheckbox("Use Standardized FFDHE group", &s.FFDHEgroup, Help(extensionHelp, "FFDHEgroup"));
    }
    if (!s.exportAsPkcs8 && !s.isModernKey) {
        ImGui::SameLine();
        LabeledCheckbox("Encrypt legacy RSA PEM", &s.encryptTraditional, Help(extensionHelp, "encryptTraditional"));
    }
}

}  // namespace

// The forced values these fields depend on are applied once a frame at the top of the tab (and before Build
// and Run), so a box ticked here shows its consequences from the next frame on.
void DrawOutputOptions() {
    AppState& s = app;
    const bool ca = s.isCaType, ka = s.isKeyAgreementKey;
    // A CA type with a signing key may also issue an end entity.
    if (ca && !ka)
        LabeledCheckbox("Create End-Entity Certificate", &s.createEndEntity, Help(certificateHelp, "createEndEntity"));
    DrawOutputFileNames(s);
    if (ca && !ka) DrawCaOptions(s);
    // The modern types may write raw .bin copies of their keys (beside the EdDSA CA's fields on one line).
    if (s.isModernKey) {
        if (s.isEdKey && ca) ImGui::SameLine();
        LabeledCheckbox("Save keys as .bin too.", &s.saveModernAsBin, Help(extensionHelp, "saveModernAsBin"));
    }
    if (!ka) DrawContainerOptions(s);
    DrawPrivateKeyForm(s);
    // The PKCS#8 (or legacy PEM) cipher, password and iterations, whenever a key is to be encrypted.
    DrawPkcs8Group();
}
