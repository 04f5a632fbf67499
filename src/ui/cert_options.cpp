// Certificate tab, lower half: derived flags and forced values, "Key Settings" and "Output & CA Options".
//
// [SECTION] Forced values
// [SECTION] Size lists
// [SECTION] Key Settings
// [SECTION] Output & CA Options (with the PKCS#12 and PKCS#8 groups)
#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/named_colors.h"
#include "generation/cipher_list.h"
#include "generation/pkcs8_cipher.h"
#include "settings/app_state.h"
#include "ui/cert_form.h"
#include "ui/help.h"
#include "ui/widget_rects.h"
#include "util/text_copy.h"

namespace {

template <typename T, std::size_t N>
constexpr int Count(const T (&)[N]) {
    return static_cast<int>(N);
}

void ClampIndex(int& index, int count, int fallback) {
    if (index < 0 || index >= count) index = fallback;
}

// A widget's own label as the rectangle key, then its help.
void After(const char* label, const HelpTextMap* map = nullptr, const char* key = nullptr) {
    RecordWidgetRect(label);
    if (map != nullptr) ShowHelpTooltip(*map, key);
}

void InputField(const char* label, char* buf, std::size_t size, const HelpTextMap* map, const char* key,
                ImGuiInputTextFlags flags = 0) {
    ImGui::InputText(label, buf, size, flags);
    After(label, map, key);
}

template <std::size_t N>
void InputField(const char* label, char (&buf)[N], const HelpTextMap* map, const char* key) {
    InputField(label, buf, N, map, key);
}

template <std::size_t N>
void PasswordField(const char* label, char (&buf)[N], const HelpTextMap* map, const char* key) {
    InputField(label, buf, N, map, key, ImGuiInputTextFlags_Password);
}

void Checkbox(const char* label, bool* value, const HelpTextMap* map, const char* key) {
    ImGui::Checkbox(label, value);
    After(label, map, key);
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
    After(label, &extensionHelp, helpKey);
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
        ImGui::InputInt("Certificate Validity (days)", &s.certValidityDays, 1, 100);
        After("Certificate Validity (days)", &extensionHelp, "certValidityDays");
        ImGui::InputInt("CA Certificate Validity (days)", &s.caValidityDays, 1, 100);
        After("CA Certificate Validity (days)", &extensionHelp, "caValidityDays");
        switch (s.keyType) {
            case kKeyRsa:
                SizeCombo("RSA Key Bits", s.rsaKeyBits, s.rsaKeyBitsIndex, rsaKeySizes, Count(rsaKeySizes),
                          GetRsaBitsItem, "rsaKeyBits");
                break;
            case kKeyEc:
                ImGui::Combo("ECC Curve", &s.selectedCurveIndex, curveNames, Count(curveNames));
                After("ECC Curve", &extensionHelp, "ECC Curve");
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
        ImGui::Combo("Hash Algorithm", &s.selectedHashAlgo, hashAlgoNames, Count(hashAlgoNames));
        After("Hash Algorithm", &extensionHelp, "Hash Algorithm");
        ImGui::Combo("Certificate Format", &s.selectedFormat, certFormatNames, Count(certFormatNames));
        After("Certificate Format", &extensionHelp, "Certificate Format");
    }
    InputField("Certificate Serial Number (X.509)", s.certSerialNumber, &extensionHelp, "certSerialNumber");
    if (s.isCaType)
        InputField("CA Certificate Serial Number (X.509)", s.CaCertSerialNumber, &extensionHelp, "certSerialNumber");
}

// [SECTION] Output & CA Options

namespace {

void CipherCombo(const char* label, int& index, const HelpTextMap& map, const char* key) {
    const int count = static_cast<int>(app.cipherComboItems.size());
    ImGui::Combo(label, &index, app.cipherComboItems.data(), count);
    After(label, &map, key);
}

void DrawPkcs12Group() {
    AppState& s = app;
    InputField("PFX (PKCS#12) File", s.pfxFilename, &certificateHelp, "pfxFilename");
    PasswordField("PFX (PKCS#12) Password", s.pfxPassword, &certificateHelp, "pfxPassword");
    InputField("PFX Friendly Name", s.pfxFriendlyName, &certificateHelp, "pfxFriendlyName");
    const bool open = ImGui::CollapsingHeader("PEM Encryption Settings");
    RecordWidgetRect("PEM Encryption Settings");
    if (!open) return;
    ImGui::Separator();
    ImGui::TextUnformatted("PEM Encryption Settings:");
    ShowHelpTooltip(certificateHelp, "PEMSettings");
    ImGui::InputInt("PBE Iterations", &s.pbeIterations, 1, 100);
    After("PBE Iterations", &certificateHelp, "pbeIterations");
    ImGui::InputInt("MAC Iterations", &s.macIterations, 1, 100);
    After("MAC Iterations", &certificateHelp, "macIterations");
    ApplyCertificateFormRules(s);
    if (ImGui::Combo("MSIE Key Type", &s.msieKeyType, msieKeyTypeNames, Count(msieKeyTypeNames)))
        s.msieKeyTypeValue = msieKeyTypeValues[s.msieKeyType];
    After("MSIE Key Type", &certificateHelp, "msieKeyType");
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
    if (label == nullptr) return;
    const bool open = ImGui::CollapsingHeader(label);
    RecordWidgetRect(label);
    if (!open) return;
    int index = s.pkcs8Cipher;
    if (ImGui::Combo("PKCS#8 PBE Cipher", &index, s.cipherComboItems.data(),
                     static_cast<int>(s.cipherComboItems.size())))
        SelectPkcs8Cipher(s, index);
    After("PKCS#8 PBE Cipher", &extensionHelp, "pkcs8Cipher");
    PasswordField("PKCS#8/PEM Password", s.pkcs8Password, &extensionHelp, "pkcs8Password");
    ImGui::InputInt("PBKDF2 Iterations", &s.pkcs8Iter, 1, 100);
    After("PBKDF2 Iterations", &extensionHelp, "pkcs8Iter");
    ApplyCertificateFormRules(s);
}

}  // namespace

void DrawOutputOptions() {
    AppState& s = app;
    const bool ca = s.isCaType, ka = s.isKeyAgreementKey;
    // 1
    if (ca && !ka) Checkbox("Create End-Entity Certificate", &s.createEndEntity, &certificateHelp, "createEndEntity");
    const bool ee = s.createEndEntity;
    // 2
    if (!ka) {
        ImGui::BeginDisabled(ca && !ee && !s.signExternalCsr);
        InputField("Certificate File Name", s.certFilename, &certificateHelp, "certFilename");
        ImGui::EndDisabled();
    }
    ImGui::BeginDisabled(ca && !ee);
    // 3
    if (s.isModernKey) InputField("Public Key File", s.pubKeyFilename, &certificateHelp, "pubKeyFilename");
    // 4
    InputField(s.keyType == kKeyDh ? "DH Private Key File" : "Private Key File", s.keyFilename, &certificateHelp,
               "keyFilename");
    // 5
    if (s.keyType == kKeyDh && ca)
        ImGui::TextColored(
            GetNamedColor("Orange", 1.0f), "%s",
            "DH keys cannot be used as Certificate Authorities (CA).\nPlease select a different key type.");
    ImGui::EndDisabled();
    // 6
    if (s.keyType == kKeyDh && !ca)
        InputField("DH Key Parameters File", s.DHparamFile, &certificateHelp, "DHparamFile");
    // 7-16
    if (ca && !ka) {
        Checkbox("Use Existing CA (skip CA generation)", &s.useExistingCA, &certificateHelp, "useExistingCA");
        // The end-entity choice, the CA directory paths and the external-request flag follow at once.
        ApplyCertificateFormRules(s);
        InputField("Root CA Cert", s.caCertFilename, &certificateHelp, "caCertFilename");
        if (s.isEdKey) InputField("CA Public Key File", s.caPubKeyFilename, &certificateHelp, "pubKeyFilename");
        InputField("Root CA Key", s.caKeyFilename, &certificateHelp, "caKeyFilename");
        PasswordField("CA's Key Password", s.caPassword, &certificateHelp, "caPassword");
        ImGui::Checkbox("Delete CSR after signing", &s.deleteCsrAfterSigning);
        RecordWidgetRect("Delete CSR after signing");
        if (s.useExistingCA) {
            Checkbox("Sign external CSR (requester holds the key)", &s.signExternalCsr, &certificateHelp,
                     "signExternalCsr");
            if (s.signExternalCsr) {
                InputField("External CSR file", s.externalCsrFilename, &certificateHelp, "externalCsrFilename");
                if (s.externalCsrFilename[0] == '\0')
                    ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "External CSR file path is required.");
                ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), "%s",
                                   "Subject + SAN from the CSR; KeyUsage/EKU/BasicConstraints from the template. No "
                                   "PFX (no private key).");
            }
        }
    }
    // 17
    if (s.isModernKey) {
        if (s.isEdKey && ca) ImGui::SameLine();
        Checkbox("Save keys as .bin too.", &s.saveModernAsBin, &extensionHelp, "saveModernAsBin");
    }
    // 18-20
    if (!ka) {
        Checkbox("Export as PFX (PKCS#12)", &s.pfxEnabled, &certificateHelp, "pfxEnabled");
        if (s.pfxEnabled)
            DrawPkcs12Group();
        else
            ImGui::SameLine();
        Checkbox("Flatten to Single PEM File (key + cert)", &s.flattenToPem, &certificateHelp, "flattenToPem");
        ImGui::SameLine();
    }
    // 21-23
    Checkbox("Export Private Key in PKCS#8 format", &s.exportAsPkcs8, &certificateHelp, "exportAsPkcs8");
    if (s.keyType == kKeyDh) {
        ImGui::SameLine();
        Checkbox("Use Standardized FFDHE group", &s.FFDHEgroup, &extensionHelp, "FFDHEgroup");
    }
    if (!s.exportAsPkcs8 && !s.isModernKey) {
        ImGui::SameLine();
        Checkbox("Encrypt legacy RSA PEM", &s.encryptTraditional, &extensionHelp, "encryptTraditional");
    }
    ApplyCertificateFormRules(s);
    // 24
    DrawPkcs8Group();
}
