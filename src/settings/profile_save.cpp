/*
 * Turns the application state into one JSON object and writes it to a path in a single replace,
 * reporting success or failure through the output text and the status line. BuildProfile gathers
 * the form settings, the protected passwords, both subjects, the appearance and a timestamp
 * through the Add helpers, each filling the same object. SaveProfile serialises that object in
 * memory before WriteFileAtomic sees it, so a failure while building leaves the file as it was.
 * The style numbers come from app.profileStyle, so they are current only when CaptureProfileStyle
 * has run first.
 */
#include "settings/profile_save.h"

#include <openssl/crypto.h>

#include <exception>
#include <nlohmann/json.hpp>

#include "settings/app_state.h"
#include "settings/remembered_passwords.h"
#include "settings/status.h"
#include "util/file_replace.h"
#include "util/time.h"

using nlohmann::json;

namespace {

// Under key only when remembered, not empty, and protected here.
void AddProtected(json& profile, const char* key, bool remember, const char* password) {
    // Returning here also guarantees that plain is non-empty, so &plain[0] below points into its
    // buffer.
    if (!remember || password[0] == '\0') return;
    std::string plain = password;
    const std::string text = ProtectPassword(plain);
    // The plain copy is wiped once it is protected; text holds only the protected form, and a
    // failed protection ("") writes no key at all.
    OPENSSL_cleanse(&plain[0], plain.size());
    if (!text.empty()) profile[key] = text;
}

// Floats widened to double, as the profile format stores them (1.2f is 1.2000000476837158).
double Wide(float value) { return static_cast<double>(value); }

// The Certificate form: files, key and certificate choices, CA options.
void AddFormSettings(json& p) {
    // Each key is the exact string stored in the file, casing included (CaCertSerialNumber,
    // FFDHEgroup), so renaming one changes the saved format.
    p["cnfFilename"] = app.cnfFilename;
    p["caCnfFilename"] = app.caCnfFilename;
    p["saveAsName"] = app.saveAsName;
    p["profilePath"] = app.profilePath;
    p["subject"] = app.subject;
    p["caSubject"] = app.caSubject;
    p["certType"] = app.certType;
    p["rsaKeyBitsIndex"] = app.rsaKeyBitsIndex;
    p["dsaBitsIndex"] = app.dsaBitsIndex;
    p["dhBitsIndex"] = app.dhBitsIndex;
    p["keyType"] = app.keyType;
    p["certValidityDays"] = app.certValidityDays;
    p["caValidityDays"] = app.caValidityDays;
    p["certSerialNumber"] = app.certSerialNumber;
    p["CaCertSerialNumber"] = app.CaCertSerialNumber;
    p["rsaKeyBits"] = app.rsaKeyBits;
    p["dsaBits"] = app.dsaBits;
    p["selectedCurveIndex"] = app.selectedCurveIndex;
    p["selectedHashAlgo"] = app.selectedHashAlgo;
    p["selectedFormat"] = app.selectedFormat;
    p["selectedCfgSection"] = app.selectedCfgSection;
    p["eeSection"] = app.eeSection;
    p["deleteCsrAfterSigning"] = app.deleteCsrAfterSigning;
    p["flattenToPem"] = app.flattenToPem;
    p["exportAsPkcs8"] = app.exportAsPkcs8;
    p["FFDHEgroup"] = app.FFDHEgroup;
    p["encryptTraditional"] = app.encryptTraditional;
    p["useExistingCA"] = app.useExistingCA;
    p["createEndEntity"] = app.createEndEntity;
    p["certFilename"] = app.certFilename;
    p["keyFilename"] = app.keyFilename;
    p["pubKeyFilename"] = app.pubKeyFilename;
    p["caPubKeyFilename"] = app.caPubKeyFilename;
    p["pfxFilename"] = app.pfxFilename;
    p["pfxFriendlyName"] = app.pfxFriendlyName;
    p["rememberPfxPassword"] = app.rememberPfxPassword;
    p["rememberPkcs8Password"] = app.rememberPkcs8Password;
    p["rememberCaPassword"] = app.rememberCaPassword;
    p["loadCjkGlyphs"] = app.loadCjkGlyphs;
    p["caKeyFilename"] = app.caKeyFilename;
    p["caCertFilename"] = app.caCertFilename;
    p["description"] = app.description;
}

// AddFormSettings saves the remember flags separately, so a profile can have a flag on and no
// ...Enc key when the password was empty or protection failed.
void AddPasswords(json& p) {
    AddProtected(p, "pfxPasswordEnc", app.rememberPfxPassword, app.pfxPassword);
    AddProtected(p, "pkcs8PassEnc", app.rememberPkcs8Password, app.pkcs8Password);
    AddProtected(p, "caPasswordEnc", app.rememberCaPassword, app.caPassword);
}

// The end entity's and the CA's subject fields, each with its advanced fields.
void AddSubjectFields(json& p) {
    // Every braced element is a pair whose first item is a string, so the JSON library builds an
    // object, e.g. "C": app.subjectC, not an array.
    p["subjectFields"] = {{"C", app.subjectC},   {"ST", app.subjectST}, {"L", app.subjectL},        {"O", app.subjectO},
                          {"OU", app.subjectOU}, {"CN", app.subjectCN}, {"email", app.subjectEmail}};
    p["advancedFields"] = {{"serialNumber", app.subjectSerialNumber},
                           {"street", app.subjectStreet},
                           {"postalCode", app.subjectPostalCode},
                           {"title", app.subjectTitle},
                           {"givenName", app.subjectGivenName},
                           {"surname", app.subjectSurname},
                           {"dc1", app.subjectDc1},
                           {"dc2", app.subjectDc2}};
    p["caSubjectFields"] = {{"C", app.caSubjectC},        {"ST", app.caSubjectST}, {"L", app.caSubjectL},
                            {"O", app.caSubjectO},        {"OU", app.caSubjectOU}, {"CN", app.caSubjectCN},
                            {"email", app.caSubjectEmail}};
    p["advancedCaFields"] = {{"serialNumber", app.caSubjectSerialNumber},
                             {"street", app.caSubjectStreet},
                             {"postalCode", app.caSubjectPostalCode},
                             {"title", app.caSubjectTitle},
                             {"givenName", app.caSubjectGivenName},
                             {"surname", app.caSubjectSurname},
                             {"dc1", app.caSubjectDc1},
                             {"dc2", app.caSubjectDc2}};
}

void AddAppearance(json& p) {
    // These numbers are read from app.profileStyle, not from ImGui, so SaveProfileFromUi captures
    // them first.
    const ProfileStyle& style = app.profileStyle;
    p["fontScale"] = Wide(app.fontScale);
    p["fontSize"] = Wide(app.fontSize);
    p["themeIndex"] = app.themeIndex;
    p["showTooltips"] = app.showTooltips;
    p["showStatusBar"] = app.showStatusBar;
    p["showSystemInfo"] = app.showSystemInfo;
    p["usePKI"] = app.usePKI;
    p["rounding"] = Wide(style.FrameRounding);
    p["alpha"] = Wide(style.Alpha);
    p["border"] = Wide(style.FrameBorderSize);
    p["paddingX"] = Wide(style.WindowPadding.x);
    p["paddingY"] = Wide(style.WindowPadding.y);
    p["spacingX"] = Wide(style.ItemSpacing.x);
    p["spacingY"] = Wide(style.ItemSpacing.y);
}

// Key order is the JSON library's (sorted), so the order of these steps does not show in the file.
json BuildProfile() {
    // Starting from an explicit object keeps the result an object even before the first key is
    // added.
    json p = json::object();
    AddFormSettings(p);
    AddPasswords(p);
    AddSubjectFields(p);
    AddAppearance(p);
    p["timestamp"] = GetCurrentTimestamp();
    return p;
}

}  // namespace

void SaveProfile(const std::string& path) {
    std::string text;
    bool ok = false;
    std::string err;
    try {
        // Serialised in memory first: text that is not UTF-8 (legal in Linux paths) throws here, before any
        // file is touched.
        text = BuildProfile().dump(4);
        // WriteFileAtomic replaces the file whole or leaves it as it was; kPublicFileMode gives
        // the new file its mode.
        ok = WriteFileAtomic(path, text, kPublicFileMode, err);
    } catch (const std::exception&) {
        // A serialisation exception and a write failure end the same way: one error message naming
        // only the path.
        ok = false;
    }
    if (!ok) {
        SetOutputAndStatus("Failed to write: " + path, kStatusError);
        return;
    }
    // On success, e.g. for path "p.json", both the output text and the status line read "Profile
    // saved to: p.json" at kStatusSuccess.
    SetOutputAndStatus("Profile saved to: " + path, kStatusSuccess);
}
