/*
 * Builds profile fixtures and observes the loaded state. MakeValidProfile returns a profile that
 * WriteProfile stores on disk, and after loading ProfileStateSnapshot flattens the global app
 * settings and the current ImGui style into one string for equality checks. ScopedEnv and
 * ScopedSecretStore change the environment for one scope and put it back on destruction.
 */
#include "support/profile_fixtures.h"

#include <imgui.h>

#include <cstdlib>
#include <sstream>

#include "settings/app_state.h"

nlohmann::json MakeValidProfile() {
    using nlohmann::json;
    // Pairs of a string and a value inside braces become JSON object members, so the nested field
    // groups are objects; integer literals stay integers and fractional ones doubles, so the
    // loader meets both number kinds.
    json p = {
        {"cnfFilename", "extensions/v3_email.cnf"},
        {"caCnfFilename", "extensions/v3_ca_email.cnf"},
        {"saveAsName", "profiles/other.json"},
        {"profilePath", "profiles/stored.json"},
        {"subject", "/CN=loaded.example"},
        {"caSubject", "/CN=Loaded CA"},
        {"certType", 4},
        {"rsaKeyBitsIndex", 2},
        {"dsaBitsIndex", 1},
        {"dhBitsIndex", 3},
        {"keyType", 1},
        {"certValidityDays", 90},
        {"caValidityDays", 1000},
        {"certSerialNumber", "0A0B"},
        {"CaCertSerialNumber", "0C0D"},
        {"rsaKeyBits", 3072},
        {"dsaBits", 2048},
        {"selectedCurveIndex", 1},
        {"selectedHashAlgo", 2},
        {"selectedFormat", 1},
        {"selectedCfgSection", "v3_ca_email"},
        {"eeSection", "v3_email"},
        {"deleteCsrAfterSigning", true},
        {"flattenToPem", true},
        {"exportAsPkcs8", false},
        {"FFDHEgroup", false},
        {"encryptTraditional", false},
        {"useExistingCA", true},
        {"createEndEntity", true},
        {"certFilename", "leaf.crt"},
        {"keyFilename", "leaf.key"},
        {"pubKeyFilename", "leaf.pub"},
        {"caPubKeyFilename", "ca.pub"},
        {"pfxFilename", "leaf.pfx"},
        {"pfxFriendlyName", "Leaf"},
        {"rememberPfxPassword", false},
        {"rememberPkcs8Password", true},
        {"rememberCaPassword", true},
        {"loadCjkGlyphs", true},
        {"caKeyFilename", "ca.key"},
        {"caCertFilename", "ca.crt"},
        {"description", "loaded profile"},
        {"subjectFields",
         {{"C", "DE"},
          {"ST", "Berlin"},
          {"L", "Mitte"},
          {"O", "Org"},
          {"OU", "Unit"},
          {"CN", "leaf"},
          {"email", "leaf@example.com"}}},
        {"advancedFields",
         {{"serialNumber", "S1"},
          {"street", "Main 1"},
          {"postalCode", "10115"},
          {"title", "Dr"},
          {"givenName", "Ada"},
          {"surname", "Lovelace"},
          {"dc1", "example"},
          {"dc2", "com"}}},
        {"caSubjectFields",
         {{"C", "FR"},
          {"ST", "IDF"},
          {"L", "Paris"},
          {"O", "CA Org"},
          {"OU", "CA Unit"},
          {"CN", "ca"},
          {"email", "ca@example.com"}}},
        {"advancedCaFields",
         {{"serialNumber", "S2"},
          {"street", "Rue 2"},
          {"postalCode", "75001"},
          {"title", "Prof"},
          {"givenName", "Bob"},
          {"surname", "Root"},
          {"dc1", "ca"},
          {"dc2", "org"}}},
        {"fontScale", 1.5},
        {"fontSize", 20.0},
        {"themeIndex", 4},
        {"showTooltips", false},
        {"showStatusBar", false},
        {"showSystemInfo", true},
        {"usePKI", false},
        {"rounding", 3.0},
        {"alpha", 0.9},
        {"border", 0.5},
        {"paddingX", 5.0},
        {"paddingY", 6.0},
        {"spacingX", 7.0},
        {"spacingY", 3.0},
        {"timestamp", "2026-01-02 03:04:05"},
    };
    return p;
}

std::string ProfileStateSnapshot() {
    // Reads the current ImGui context, so a context must exist, such as one made by a UiHarness,
    // before this is called.
    const ImGuiStyle& st = ImGui::GetStyle();
    std::ostringstream s;
    // Fields are joined by '|' in a fixed order; booleans print as 0 and 1 and floats with the
    // stream's default six significant digits, so two snapshots match only when every listed
    // value, passwords included, matches.
    s << app.cnfFilename << '|' << app.caCnfFilename << '|' << app.saveAsName << '|' << app.profilePath << '|'
      << app.subject << '|' << app.certType << '|' << app.keyType << '|' << app.rsaKeyBits << '|'
      << app.certValidityDays << '|' << app.selectedCfgSection << '|' << app.exportAsPkcs8 << '|' << app.certFilename
      << '|' << app.pfxPassword << '|' << app.rememberPfxPassword << '|' << app.loadCjkGlyphs << '|' << app.description
      << '|' << app.subjectC << '|' << app.subjectCN << '|' << app.caSubjectDc2 << '|' << app.fontScale << '|'
      << app.fontSize << '|' << app.fontsDirty << '|' << app.themeIndex << '|' << app.showTooltips << '|' << app.usePKI
      << '|' << st.Alpha << '|' << st.FrameRounding << '|' << st.WindowPadding.x << '|' << st.ItemSpacing.y << '|'
      << ImGui::GetIO().FontGlobalScale << '|' << st.Colors[ImGuiCol_WindowBg].x << '|' << app.keyFilename << '|'
      << app.caKeyFilename << '|' << app.pkcs8Password << '|' << app.caPassword << '|' << app.rememberPkcs8Password
      << '|' << app.rememberCaPassword << '|' << app.subjectPostalCode << '|' << app.caSubjectGivenName << '|'
      << app.eeSection << '|' << app.FFDHEgroup << '|' << app.createEndEntity << '|' << app.showSystemInfo << '|'
      << app.showStatusBar << '|' << st.FrameBorderSize << '|' << st.WindowPadding.y << '|' << st.ItemSpacing.x << '|'
      << app.selectedHashAlgo << '|' << app.dhBitsIndex << '|' << app.CaCertSerialNumber << '|' << app.pfxFriendlyName;
    return s.str();
}

// Indented by four spaces per level through dump(4).
void WriteProfile(const std::string& path, const nlohmann::json& profile) { WriteTestFile(path, profile.dump(4)); }

// name_ holds its own copy, so the destructor does not depend on the caller's pointer.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into old_ before setenv runs, since a later setenv may overwrite the
    // text getenv pointed to.
    if (const char* old = std::getenv(name)) {
        hadOld_ = true;
        old_ = old;
    }
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    // Without an earlier value the variable is removed rather than left at the test's value.
    if (hadOld_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Members are built in declaration order, dir_ then configHome_ then env_, so env_ can read
// configHome_; destruction runs backwards, restoring XDG_CONFIG_HOME before the folder is removed.
// configHome_ is dir_'s path plus /config, which this code does not create.
ScopedSecretStore::ScopedSecretStore() : configHome_(dir_ / "config"), env_("XDG_CONFIG_HOME", configHome_.c_str()) {}
