/*
 * Loads a profile: the file is read under kMaxProfileFileSize, the first JSON value is parsed from
 * the text in place, every key in kKeyRules is checked for presence, kind and 32-bit range, and
 * the values are then written into app in a fixed order. Password strings are wiped with
 * OPENSSL_cleanse at each step, in the text, in the parsed copy and in locals. The protected
 * password texts are either unprotected during the load, or kept in one static KeptPasswords until
 * UnprotectKeptPasswords is called. That call must come after a load made with kKeepForLater.
 */
#include "settings/profile_load.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <exception>
#include <istream>
#include <streambuf>
#include <vector>

#include "settings/app_state.h"
#include "settings/appearance_limits.h"
#include "settings/kinds.h"
#include "settings/remembered_passwords.h"
#include "settings/status.h"
#include "util/files.h"
#include "util/text_copy.h"

using nlohmann::json;

// [SECTION] Validator
// [SECTION] Protected passwords
// [SECTION] Applying a profile
// [SECTION] LoadProfile

namespace {

// ---------------------------------------------------------------------------------------------------------------
// [SECTION] Validator
// ---------------------------------------------------------------------------------------------------------------

enum class JsonKind { kString, kInteger, kNumber, kBoolean, kObject };

// One validator row. When required is false, an absent key passes, but a present one must still
// have the kind.
struct KeyRule {
    JsonKind kind;
    bool required;
    const char* key;
};

// In the order the checks run; the remember flags and "usePKI" are not checked.
const KeyRule kKeyRules[] = {
    {JsonKind::kString, true, "cnfFilename"},
    {JsonKind::kString, true, "caCnfFilename"},
    {JsonKind::kString, true, "saveAsName"},
    {JsonKind::kString, true, "profilePath"},
    {JsonKind::kString, true, "subject"},
    {JsonKind::kString, true, "caSubject"},
    {JsonKind::kInteger, true, "certType"},
    {JsonKind::kInteger, true, "rsaKeyBitsIndex"},
    {JsonKind::kInteger, true, "dsaBitsIndex"},
    {JsonKind::kInteger, true, "dhBitsIndex"},
    {JsonKind::kInteger, true, "keyType"},
    {JsonKind::kString, false, "certFilename"},
    {JsonKind::kString, false, "keyFilename"},
    {JsonKind::kString, false, "pubKeyFilename"},
    {JsonKind::kString, false, "caPubKeyFilename"},
    {JsonKind::kString, false, "pfxFilename"},
    {JsonKind::kString, false, "pfxFriendlyName"},
    {JsonKind::kBoolean, false, "loadCjkGlyphs"},
    {JsonKind::kString, false, "pfxPassword"},
    {JsonKind::kString, false, "pfxPasswordEnc"},
    {JsonKind::kString, false, "pkcs8PassEnc"},
    {JsonKind::kString, false, "caPasswordEnc"},
    {JsonKind::kString, false, "caKeyFilename"},
    {JsonKind::kString, false, "caCertFilename"},
    {JsonKind::kString, false, "selectedCfgSection"},
    {JsonKind::kString, false, "eeSection"},
    {JsonKind::kBoolean, false, "useExistingCA"},
    {JsonKind::kBoolean, false, "createEndEntity"},
    {JsonKind::kBoolean, false, "deleteCsrAfterSigning"},
    {JsonKind::kBoolean, false, "flattenToPem"},
    {JsonKind::kBoolean, false, "exportAsPkcs8"},
    {JsonKind::kBoolean, false, "FFDHEgroup"},
    {JsonKind::kBoolean, false, "encryptTraditional"},
    {JsonKind::kInteger, true, "certValidityDays"},
    {JsonKind::kInteger, true, "caValidityDays"},
    {JsonKind::kString, true, "certSerialNumber"},
    {JsonKind::kString, true, "CaCertSerialNumber"},
    {JsonKind::kInteger, true, "rsaKeyBits"},
    {JsonKind::kInteger, true, "dsaBits"},
    {JsonKind::kInteger, true, "selectedCurveIndex"},
    {JsonKind::kInteger, true, "selectedHashAlgo"},
    {JsonKind::kInteger, true, "selectedFormat"},
    {JsonKind::kString, true, "description"},
    {JsonKind::kString, true, "timestamp"},
    {JsonKind::kNumber, true, "fontScale"},
    {JsonKind::kNumber, true, "fontSize"},
    {JsonKind::kInteger, true, "themeIndex"},
    {JsonKind::kBoolean, true, "showTooltips"},
    {JsonKind::kBoolean, true, "showStatusBar"},
    {JsonKind::kBoolean, true, "showSystemInfo"},
    {JsonKind::kNumber, true, "rounding"},
    {JsonKind::kNumber, true, "alpha"},
    {JsonKind::kNumber, true, "border"},
    {JsonKind::kNumber, true, "paddingX"},
    {JsonKind::kNumber, true, "paddingY"},
    {JsonKind::kNumber, true, "spacingX"},
    {JsonKind::kNumber, true, "spacingY"},
    {JsonKind::kObject, true, "subjectFields"},
    {JsonKind::kObject, true, "advancedFields"},
    {JsonKind::kObject, true, "caSubjectFields"},
    {JsonKind::kObject, true, "advancedCaFields"},
};

// Gives the article and noun for the validator's message, as in "\"certType\" must be an integer".
const char* KindName(JsonKind kind) {
    switch (kind) {
        case JsonKind::kString:
            return "a string";
        case JsonKind::kInteger:
            return "an integer";
        case JsonKind::kNumber:
            return "a number";
        case JsonKind::kBoolean:
            return "a boolean";
        case JsonKind::kObject:
            return "an object";
    }
    return "";
}

bool HasKind(const json& value, JsonKind kind) {
    switch (kind) {
        case JsonKind::kString:
            return value.is_string();
        case JsonKind::kInteger:
            return value.is_number_integer();
        case JsonKind::kNumber:
            return value.is_number();
        case JsonKind::kBoolean:
            return value.is_boolean();
        case JsonKind::kObject:
            return value.is_object();
    }
    return false;
}

// get<int>() of a wider value wraps, so such a value is refused here.
bool FitsInt32(const json& value) {
    // nlohmann stores a non-negative integer as unsigned, so 3000000000 is caught here against
    // INT_MAX. The signed branch catches values below INT_MIN, such as -2147483649.
    if (value.is_number_unsigned()) return value.get<json::number_unsigned_t>() <= static_cast<unsigned>(INT_MAX);
    const json::number_integer_t n = value.get<json::number_integer_t>();
    return n >= INT_MIN && n <= INT_MAX;
}

// ---------------------------------------------------------------------------------------------------------------
// [SECTION] Protected passwords
// ---------------------------------------------------------------------------------------------------------------

void Wipe(std::string& text) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler may not drop as a dead store. The
    // clear then leaves the string empty.
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

// Reads the file's text in place, so that no unwiped copy of its passwords is left behind.
class TextStreamBuf : public std::streambuf {
public:
    // The get area points into the string's own buffer, so parsing makes no copy. text must
    // outlive the stream and must not be resized while it is read. An empty string gives null
    // pointers, and reading ends at once.
    explicit TextStreamBuf(std::string& text) {
        char* begin = text.empty() ? nullptr : &text[0];
        setg(begin, begin, begin + text.size());
    }
};

// The protected texts of the start-up load, until the providers are loaded.
struct KeptPasswords {
    // Filled only by a kKeepForLater load. Emptied by Clear, by the next such load, and by
    // UnprotectKeptPasswords.
    std::string pfxEnc, pkcs8Enc, caEnc;
    void Clear() {
        Wipe(pfxEnc);
        Wipe(pkcs8Enc);
        Wipe(caEnc);
    }
};

// A function-local static: one instance for the process, made on the first call.
KeptPasswords& Kept() {
    static KeptPasswords kept;
    return kept;
}

// A protected key counts only when present and a string.
std::string ProtectedText(const json& profile, const char* key) {
    // Gives an empty string when the key is missing or holds another type.
    auto it = profile.find(key);
    return it != profile.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <std::size_t N>
void TakeIfNotEmpty(char (&field)[N], std::string& password) {
    if (!password.empty()) CopyBounded(field, password);
    Wipe(password);
}

// With kUnprotectNow, the PFX password comes from its protected text and falls back to the plain
// key. The PKCS#8 and CA fields change only when their unprotection gives text. With
// kKeepForLater, only the plain PFX key (or empty) is applied now, and the three protected texts
// move into Kept().
void ApplyPasswords(const json& profile, ProtectedPasswords mode) {
    std::string pfx;
    std::string pfxEnc = ProtectedText(profile, "pfxPasswordEnc");
    std::string pkcs8Enc = ProtectedText(profile, "pkcs8PassEnc");
    std::string caEnc = ProtectedText(profile, "caPasswordEnc");
    if (mode == ProtectedPasswords::kUnprotectNow) {
        pfx = UnprotectPassword(pfxEnc);
        Wipe(pfxEnc);
    }
    // The plain key is the fallback; a later unprotection of the kept text still takes precedence.
    if (pfx.empty()) pfx = profile.value("pfxPassword", std::string());
    CopyBounded(app.pfxPassword, pfx);
    Wipe(pfx);
    if (mode == ProtectedPasswords::kUnprotectNow) {
        std::string pkcs8 = UnprotectPassword(pkcs8Enc);
        TakeIfNotEmpty(app.pkcs8Password, pkcs8);
        std::string ca = UnprotectPassword(caEnc);
        TakeIfNotEmpty(app.caPassword, ca);
        Wipe(pkcs8Enc);
        Wipe(caEnc);
    } else {
        KeptPasswords& kept = Kept();
        kept.Clear();
        // swap moves each text without a copy. Kept was cleared just before, so the locals end
        // empty and leave nothing to wipe.
        kept.pfxEnc.swap(pfxEnc);
        kept.pkcs8Enc.swap(pkcs8Enc);
        kept.caEnc.swap(caEnc);
    }
}

// The parsed copy holds the plain password and the protected texts; they go before it is freed.
void WipePasswordValues(json& profile) {
    // A non-object has no password keys, so nothing is done.
    if (!profile.is_object()) return;
    for (const char* key : {"pfxPassword", "pfxPasswordEnc", "pkcs8PassEnc", "caPasswordEnc"}) {
        auto it = profile.find(key);
        // get_ref reaches the string stored inside the json, so the wipe clears the parsed bytes
        // themselves rather than a copy.
        if (it != profile.end() && it->is_string()) Wipe(it->get_ref<std::string&>());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// [SECTION] Applying a profile
// ---------------------------------------------------------------------------------------------------------------

int ReadInt(const json& profile, const char* key) { return profile.at(key).get<int>(); }

// A number read as a 32-bit float; one beyond float's range becomes its largest value, not infinity.
float ReadFloat(const json& profile, const char* key) {
    // get<double> also converts integers. The clamp turns 1e300 into FLT_MAX before the narrowing
    // cast, which would otherwise give infinity.
    const double value = profile.at(key).get<double>();
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

template <std::size_t N>
void ReadText(char (&field)[N], const json& profile, const char* key) {
    // For required string keys: at throws when the key is absent, and get throws type_error on
    // another type.
    CopyBounded(field, profile.at(key).get<std::string>());
}

template <std::size_t N>
void ReadText(char (&field)[N], const json& profile, const char* key, const char* fallback) {
    // value returns the fallback only when the key is absent. A present value of another type
    // throws type_error.
    CopyBounded(field, profile.value(key, std::string(fallback)));
}

// Holds a pointer and a size rather than an array reference, so fields of different lengths fit in
// one initializer_list.
struct SubjectPart {
    const char* key;
    char* field;
    std::size_t size;
    const char* fallback;
};

template <std::size_t N>
SubjectPart Part(const char* key, char (&field)[N], const char* fallback = "") {
    return SubjectPart{key, field, N, fallback};
}

// Each part with its load default; a part of another type throws and ends the load there.
void ReadSubjectObject(const json& profile, const char* key, std::initializer_list<SubjectPart> parts) {
    // An absent or null object leaves every field of its parts as it was.
    auto it = profile.find(key);
    if (it == profile.end() || it->is_null()) return;
    for (const SubjectPart& part : parts)
        CopyBounded(part.field, part.size, it->value(part.key, std::string(part.fallback)));
}

// Values that would abort ImGui or read past a table are brought into the ranges the settings offer.
float Clamped(float value, float lo, float hi) { return std::clamp(value, lo, hi); }

// The Certificate form: files, key and certificate choices, CA options.
void ReadFormSettings(const json& p) {
    // The required strings and integers were already checked by the validator, so these reads do
    // not throw. The integers are stored as read, with no range check here.
    ReadText(app.cnfFilename, p, "cnfFilename");
    ReadText(app.caCnfFilename, p, "caCnfFilename");
    ReadText(app.saveAsName, p, "saveAsName");
    ReadText(app.profilePath, p, "profilePath");
    ReadText(app.subject, p, "subject");
    ReadText(app.caSubject, p, "caSubject");
    app.certType = ReadInt(p, "certType");
    app.rsaKeyBitsIndex = ReadInt(p, "rsaKeyBitsIndex");
    app.dsaBitsIndex = ReadInt(p, "dsaBitsIndex");
    app.dhBitsIndex = ReadInt(p, "dhBitsIndex");
    app.keyType = ReadInt(p, "keyType");
    app.certValidityDays = ReadInt(p, "certValidityDays");
    app.caValidityDays = ReadInt(p, "caValidityDays");
    ReadText(app.certSerialNumber, p, "certSerialNumber");
    ReadText(app.CaCertSerialNumber, p, "CaCertSerialNumber");
    app.rsaKeyBits = ReadInt(p, "rsaKeyBits");
    app.dsaBits = ReadInt(p, "dsaBits");
    app.selectedCurveIndex = ReadInt(p, "selectedCurveIndex");
    app.selectedHashAlgo = ReadInt(p, "selectedHashAlgo");
    app.selectedFormat = ReadInt(p, "selectedFormat");
    // Optional keys take the defaults written here when absent. A present value of another type
    // throws.
    app.selectedCfgSection = p.value("selectedCfgSection", std::string("v3_ca"));
    app.eeSection = p.value("eeSection", std::string("v3_codesign"));
    app.deleteCsrAfterSigning = p.value("deleteCsrAfterSigning", false);
    app.flattenToPem = p.value("flattenToPem", false);
    app.exportAsPkcs8 = p.value("exportAsPkcs8", true);
    app.FFDHEgroup = p.value("FFDHEgroup", true);
    app.encryptTraditional = p.value("encryptTraditional", true);
    app.useExistingCA = p.value("useExistingCA", false);
    app.createEndEntity = p.value("createEndEntity", false);
    ReadText(app.certFilename, p, "certFilename", "cert.crt");
    ReadText(app.keyFilename, p, "keyFilename", "private.key");
    ReadText(app.pubKeyFilename, p, "pubKeyFilename", "public.key");
    ReadText(app.caPubKeyFilename, p, "caPubKeyFilename", "publicCA.key");
    ReadText(app.pfxFilename, p, "pfxFilename", "cert.pfx");
    ReadText(app.pfxFriendlyName, p, "pfxFriendlyName", "");
    // The remember flags are not in kKeyRules. A non-boolean here throws, and the load ends with
    // the earlier form fields already applied.
    app.rememberPfxPassword = p.value("rememberPfxPassword", true);
    app.rememberPkcs8Password = p.value("rememberPkcs8Password", false);
    app.rememberCaPassword = p.value("rememberCaPassword", false);
    app.loadCjkGlyphs = p.value("loadCjkGlyphs", false);
}

void ReadCaFilesAndDescription(const json& p) {
    // The CA file names fall back to these defaults. The description is required and validated.
    ReadText(app.caKeyFilename, p, "caKeyFilename", "rootCA.key");
    ReadText(app.caCertFilename, p, "caCertFilename", "rootCA.crt");
    ReadText(app.description, p, "description");
}

// The end entity's and the CA's subject fields, each with its advanced fields.
void ReadSubjectFields(const json& p) {
    ReadSubjectObject(
        p, "subjectFields",
        {Part("C", app.subjectC, "KW"), Part("ST", app.subjectST), Part("L", app.subjectL), Part("O", app.subjectO),
         Part("OU", app.subjectOU), Part("CN", app.subjectCN), Part("email", app.subjectEmail)});
    ReadSubjectObject(p, "advancedFields",
                      {Part("serialNumber", app.subjectSerialNumber), Part("street", app.subjectStreet),
                       Part("postalCode", app.subjectPostalCode), Part("title", app.subjectTitle),
                       Part("givenName", app.subjectGivenName), Part("surname", app.subjectSurname),
                       Part("dc1", app.subjectDc1), Part("dc2", app.subjectDc2)});
    ReadSubjectObject(p, "caSubjectFields",
                      {Part("C", app.caSubjectC, "KW"), Part("ST", app.caSubjectST), Part("L", app.caSubjectL),
                       Part("O", app.caSubjectO), Part("OU", app.caSubjectOU), Part("CN", app.caSubjectCN),
                       Part("email", app.caSubjectEmail)});
    ReadSubjectObject(p, "advancedCaFields",
                      {Part("serialNumber", app.caSubjectSerialNumber), Part("street", app.caSubjectStreet),
                       Part("postalCode", app.caSubjectPostalCode), Part("title", app.caSubjectTitle),
                       Part("givenName", app.caSubjectGivenName), Part("surname", app.caSubjectSurname),
                       Part("dc1", app.caSubjectDc1), Part("dc2", app.caSubjectDc2)});
}

// Fonts, theme, switches and style numbers; loadedAppearance records how far it got.
void ReadAppearance(const json& p) {
    // fontsDirty is set whenever the font values are written, even when they match the old ones.
    app.fontScale = Clamped(ReadFloat(p, "fontScale"), kMinFontScale, kMaxFontScale);
    app.fontSize = ClampFontSize(ReadFloat(p, "fontSize"));
    app.fontsDirty = true;

    app.themeIndex = ReadInt(p, "themeIndex");
    // A theme outside the table, such as 9, becomes kThemeDark, so no later lookup indexes past
    // it.
    if (!IsValidTheme(app.themeIndex)) app.themeIndex = kThemeDark;
    // From here on, a throw leaves loadedAppearance at kScaleAndTheme, which shows that the fonts
    // and theme were applied but the style was not.
    app.loadedAppearance = LoadedAppearance::kScaleAndTheme;

    app.showTooltips = p.at("showTooltips").get<bool>();
    app.showStatusBar = p.at("showStatusBar").get<bool>();
    app.showSystemInfo = p.at("showSystemInfo").get<bool>();
    // usePKI is not validated, so a non-boolean throws after the theme has been recorded.
    app.usePKI = p.value("usePKI", true);

    // After the theme, so these win over any size the theme set.
    ProfileStyle& style = app.profileStyle;
    style.FrameRounding = Clamped(ReadFloat(p, "rounding"), kMinRounding, kMaxRounding);
    style.Alpha = Clamped(ReadFloat(p, "alpha"), kMinAlpha, kMaxAlpha);
    style.FrameBorderSize = Clamped(ReadFloat(p, "border"), kMinBorder, kMaxBorder);
    style.WindowPadding.x = Clamped(ReadFloat(p, "paddingX"), kMinSpacing, kMaxSpacing);
    style.WindowPadding.y = Clamped(ReadFloat(p, "paddingY"), kMinSpacing, kMaxSpacing);
    style.ItemSpacing.x = Clamped(ReadFloat(p, "spacingX"), kMinSpacing, kMaxSpacing);
    style.ItemSpacing.y = Clamped(ReadFloat(p, "spacingY"), kMinSpacing, kMaxSpacing);
    // Reached only when every read above succeeded.
    app.loadedAppearance = LoadedAppearance::kAll;
}

// In this order: a value of the wrong type throws and ends the load there, with the earlier steps applied.
void ApplyProfile(const json& p, ProtectedPasswords passwords) {
    // If a form value throws, ApplyPasswords never runs, and the password fields keep their
    // previous contents.
    ReadFormSettings(p);
    ApplyPasswords(p, passwords);
    ReadCaFilesAndDescription(p);
    ReadSubjectFields(p);
    ReadAppearance(p);
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------------
// [SECTION] LoadProfile
// -------------------------------------------------------------------------------------------------------------------

bool ValidateProfileJson(const json& profile, std::string& err) {
    // Checks run in table order and stop at the first failure. A profile missing "subject" with a
    // bad "certType" reports only "subject". Keys not in the table are ignored.
    if (!profile.is_object()) {
        err = "Invalid profile: the top-level value is not an object";
        return false;
    }
    for (const KeyRule& rule : kKeyRules) {
        auto it = profile.find(rule.key);
        if (it == profile.end()) {
            if (!rule.required) continue;
            err = std::string("Invalid profile: missing \"") + rule.key + "\"";
            return false;
        }
        if (!HasKind(*it, rule.kind)) {
            err = std::string("Invalid profile: \"") + rule.key + "\" must be " + KindName(rule.kind);
            return false;
        }
        // The range check comes after the kind check, so the get inside FitsInt32 always meets an
        // integer.
        if (rule.kind == JsonKind::kInteger && !FitsInt32(*it)) {
            err = std::string("Invalid profile: \"") + rule.key + "\" is outside the 32-bit integer range";
            return false;
        }
    }
    return true;
}

// Size limit and regular-file checks are left to ReadRegularFile. On any failure, text stays
// empty.
ProfileReadResult ReadProfileFile(const std::string& path, std::string& text) {
    text.clear();
    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    if (!ReadRegularFile(path, bytes, kMaxProfileFileSize, &unread))
        return unread == ReadFailure::kTooLarge ? ProfileReadResult::kTooLarge : ProfileReadResult::kUnreadable;
    text.assign(bytes.begin(), bytes.end());
    // The vector's copy of the text is cleansed before it is freed, so only text holds the
    // passwords.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    return ProfileReadResult::kOk;
}

void LoadProfile(const std::string& pathArg, ProtectedPasswords passwords) {
    // Loading replaces profilePath, which callers usually pass.
    const std::string path = pathArg;
    // Reset before anything else, so an early return reports that no appearance was loaded.
    app.loadedAppearance = LoadedAppearance::kNone;
    std::string text;
    switch (ReadProfileFile(path, text)) {
        case ProfileReadResult::kOk:
            break;
        case ProfileReadResult::kUnreadable:
            SetOutputAndStatus("Failed to read: " + path, kStatusError);
            return;
        case ProfileReadResult::kTooLarge:
            SetOutputAndStatus("Failed to read: " + DescribeFileTooLarge(path, kMaxProfileFileSize), kStatusError);
            return;
    }
    // Reached only after a successful read, so a missing or oversized file keeps earlier kept
    // texts. A later parse or validation failure loses them.
    if (passwords == ProtectedPasswords::kKeepForLater) Kept().Clear();
    json profile;
    try {
        // The first complete value; whatever follows it is ignored.
        TextStreamBuf buf(text);
        std::istream in(&buf);
        in >> profile;
        // The text is wiped on both paths, because the parsed json now holds its own copy of the
        // values.
        Wipe(text);
    } catch (const std::exception& e) {
        Wipe(text);
        SetOutputAndStatus(std::string("Failed to parse profile: ") + e.what(), kStatusError);
        return;
    }
    std::string err;
    bool valid = false;
    // The catch-all turns any throw from validation into a message, so the parsed passwords are
    // still wiped below.
    try {
        valid = ValidateProfileJson(profile, err);
    } catch (const std::exception& e) {
        err = std::string("Exception: ") + e.what();
    } catch (...) {
        err = "Unknown exception";
    }
    if (!valid) {
        // Wiped before return, because the json's destructor would free the password strings
        // unwiped.
        WipePasswordValues(profile);
        SetOutputAndStatus(err, kStatusError);
        return;
    }
    try {
        // A throw stops part way: the fields read before it stay applied, and the status reports
        // the error.
        ApplyProfile(profile, passwords);
        SetOutputAndStatus("Profile loaded from: " + path, kStatusSuccess);
    } catch (const std::exception& e) {
        SetOutputAndStatus(std::string("Failed to parse profile: ") + e.what(), kStatusError);
    }
    // Runs after success and failure alike.
    WipePasswordValues(profile);
}

// Call after a kKeepForLater load. Each field is replaced only when its unprotection gives text,
// so the PFX field keeps the plain password from the load when its protected text yields nothing.
void UnprotectKeptPasswords() {
    KeptPasswords& kept = Kept();
    std::string pfx = UnprotectPassword(kept.pfxEnc);
    TakeIfNotEmpty(app.pfxPassword, pfx);
    std::string pkcs8 = UnprotectPassword(kept.pkcs8Enc);
    TakeIfNotEmpty(app.pkcs8Password, pkcs8);
    std::string ca = UnprotectPassword(kept.caEnc);
    TakeIfNotEmpty(app.caPassword, ca);
    // The protected texts are wiped and emptied, so none stay in memory after the call.
    kept.Clear();
}
