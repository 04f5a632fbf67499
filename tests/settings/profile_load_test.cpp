// Profile validation and loading against a complete profile and its variations.
#include "settings/profile_load.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "settings/app_state.h"
#include "settings/remembered_passwords.h"
#include "support/profile_fixtures.h"
#include "support/ui_harness.h"
#include "ui/appearance.h"

using nlohmann::json;

namespace {

// Fixture for the load tests: app state is reset on both sides of each test, and a fresh ImGui
// context exists throughout, because LoadProfileIntoUi's results are checked in the context's
// style and IO as well as in app.
class ProfileLoadTest : public ::testing::Test {
protected:
    // ResetAppState runs before the context is created, so no state from an earlier test reaches
    // the new context.
    void SetUp() override {
        ResetAppState();
        ImGui::CreateContext();
        // Sets a known dark color set before any test loads a profile, so each test starts from
        // the same colors.
        ImGui::StyleColorsDark();
    }
    void TearDown() override {
        ImGui::DestroyContext();
        ResetAppState();
    }
    // Writes the profile (or raw text) and loads it.
    void Load(const json& profile) {
        // Every load in a test reuses the same path, so each write replaces the previous test file
        // before it is read.
        WriteProfile(path, profile);
        LoadProfileIntoUi(path);
    }
    void LoadText(const std::string& text) {
        // Takes raw text rather than JSON, so tests can feed empty, malformed or commented input
        // that a json value could not hold.
        WriteTestFile(path, text);
        LoadProfileIntoUi(path);
    }
    // dir is declared before path on purpose: members are initialised in declaration order, so
    // path can be built from the already-created temporary folder.
    TempDir dir;
    const std::string path = dir / "p.json";
};

// Every rejected case must report an error, copy the message into outputText, and leave the
// snapshot of profile state exactly as it was before the load.
TEST_F(ProfileLoadTest, RejectedProfilesChangeNothing) {
    struct Case {
        const char* what;
        std::function<std::string()> text;
        const char* messageStart;
    };
    // Returns a generator rather than text, so each case builds its own fresh valid profile with
    // one key removed, dumped with four-space indentation, only when the loop runs it.
    auto without = [](const char* key) {
        return [key] {
            json p = MakeValidProfile();
            p.erase(key);
            return p.dump(4);
        };
    };
    // Captures key and value by copy so the generator stays valid after the table is built; the
    // value replaces a valid one with a wrong type or an out-of-range number.
    auto with = [](const char* key, json value) {
        return [key, value] {
            json p = MakeValidProfile();
            p[key] = value;
            return p.dump(4);
        };
    };
    // messageStart is only a prefix: for example 3000000000 exceeds the int32 maximum of
    // 2147483647 and gives "is outside…", and an empty file fails in the parser with
    // parse_error.101 before any validator runs.
    const Case cases[] = {
        // One missing key per validator group, in their order.
        {"no cnfFilename", without("cnfFilename"), "Invalid profile: missing \"cnfFilename\""},
        {"no keyType", without("keyType"), "Invalid profile: missing \"keyType\""},
        {"no caValidityDays", without("caValidityDays"), "Invalid profile: missing \"caValidityDays\""},
        {"no CaCertSerialNumber", without("CaCertSerialNumber"), "Invalid profile: missing \"CaCertSerialNumber\""},
        {"no selectedFormat", without("selectedFormat"), "Invalid profile: missing \"selectedFormat\""},
        {"no timestamp", without("timestamp"), "Invalid profile: missing \"timestamp\""},
        {"no fontSize", without("fontSize"), "Invalid profile: missing \"fontSize\""},
        {"no themeIndex", without("themeIndex"), "Invalid profile: missing \"themeIndex\""},
        {"no showSystemInfo", without("showSystemInfo"), "Invalid profile: missing \"showSystemInfo\""},
        {"no spacingY", without("spacingY"), "Invalid profile: missing \"spacingY\""},
        {"no advancedCaFields", without("advancedCaFields"), "Invalid profile: missing \"advancedCaFields\""},
        // Types.
        {"certType 3.0", with("certType", 3.0), "Invalid profile: \"certType\" must be an integer"},
        {"subjectFields a string", with("subjectFields", "x"), "Invalid profile: \"subjectFields\" must be an object"},
        {"optional key of another type", with("exportAsPkcs8", 1), "Invalid profile: \"exportAsPkcs8\" must be"},
        {"fontScale a string", with("fontScale", "2"), "Invalid profile: \"fontScale\" must be a number"},
        {"int beyond int32", with("certValidityDays", 3000000000LL),
         "Invalid profile: \"certValidityDays\" is outside"},
        {"int below int32", with("rsaKeyBits", -3000000000LL), "Invalid profile: \"rsaKeyBits\" is outside"},
        {"top-level array", [] { return std::string("[1, 2]"); }, "Invalid profile: the top-level value"},
        {"empty file", [] { return std::string(); }, "Failed to parse profile: [json.exception.parse_error.101]"},
        {"invalid JSON", [] { return std::string("{\"cnfFilename\": }"); }, "Failed to parse profile: "},
        {"comment", [] { return "// note\n" + MakeValidProfile().dump(); }, "Failed to parse profile: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting inside the loop makes every case measure its "before" snapshot from the same
        // baseline instead of from the previous case's leftovers.
        ResetAppState();
        const std::string before = ProfileStateSnapshot();
        LoadText(c.text());
        // rfind with start position 0 can only match at the beginning, so it returns 0 exactly
        // when statusText starts with the expected prefix and npos otherwise.
        EXPECT_EQ(app.statusText.rfind(c.messageStart, 0), 0u) << app.statusText;
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(app.outputText, app.statusText);
        // An unchanged snapshot shows validation finishes before any field is copied, so a
        // rejected profile never leaves state partly overwritten.
        EXPECT_EQ(ProfileStateSnapshot(), before);
    }
}

// Each accepted case edits a fresh valid profile, loads it, expects the success message naming the
// file, then runs its own checks against app and the ImGui context.
TEST_F(ProfileLoadTest, AcceptedProfilesAndTheCopyRules) {
    // 300 characters is longer than the filename buffers, so it exposes the cut, while the same
    // text stored in a section string must stay whole.
    const std::string longText(300, 'k');
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"complete profile", [](json&) {},
         [] {
             EXPECT_STREQ(app.cnfFilename, "extensions/v3_email.cnf");
             EXPECT_STREQ(app.profilePath, "profiles/stored.json");
             EXPECT_EQ(app.certType, 4);
             EXPECT_EQ(app.rsaKeyBits, 3072);
             EXPECT_EQ(app.selectedCfgSection, "v3_ca_email");
             EXPECT_FALSE(app.exportAsPkcs8);
             EXPECT_TRUE(app.createEndEntity);
             EXPECT_STREQ(app.pfxFriendlyName, "Leaf");
             EXPECT_FALSE(app.rememberPfxPassword);
             EXPECT_TRUE(app.rememberCaPassword);
             EXPECT_STREQ(app.subjectC, "DE");
             EXPECT_STREQ(app.subjectEmail, "leaf@example.com");
             EXPECT_STREQ(app.subjectDc2, "com");
             EXPECT_STREQ(app.caSubjectL, "Paris");
             EXPECT_STREQ(app.caSubjectGivenName, "Bob");
             EXPECT_STREQ(app.description, "loaded profile");
             EXPECT_FLOAT_EQ(app.fontScale, 1.5f);
             EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.5f);
             EXPECT_FLOAT_EQ(app.fontSize, 20.0f);
             EXPECT_TRUE(app.fontsDirty);
             EXPECT_EQ(app.themeIndex, 4);
             EXPECT_FALSE(app.showStatusBar);
             EXPECT_FALSE(app.usePKI);
             const ImGuiStyle& st = ImGui::GetStyle();
             EXPECT_FLOAT_EQ(st.FrameRounding, 3.0f);
             EXPECT_FLOAT_EQ(st.Alpha, 0.9f);
             EXPECT_FLOAT_EQ(st.FrameBorderSize, 0.5f);
             EXPECT_FLOAT_EQ(st.WindowPadding.y, 6.0f);
             EXPECT_FLOAT_EQ(st.ItemSpacing.x, 7.0f);
         }},
        {"long texts cut to their fields",
         [&](json& p) {
             // Each value overflows its destination: keyFilename keeps its first 255 characters,
             // subject keeps 1023, subject C keeps "ABCDEFG" (7 of 10), and postalCode keeps 31 of
             // 40.
             p["keyFilename"] = longText;
             p["subject"] = std::string(1100, 's');
             p["subjectFields"]["C"] = "ABCDEFGHIJ";
             p["advancedCaFields"]["postalCode"] = std::string(40, '9');
             p["eeSection"] = longText;
         },
         [&] {
             EXPECT_EQ(std::string(app.keyFilename), longText.substr(0, 255));
             EXPECT_EQ(std::string(app.subject).size(), 1023u);
             EXPECT_STREQ(app.subjectC, "ABCDEFG");
             EXPECT_EQ(std::string(app.caSubjectPostalCode).size(), 31u);
             EXPECT_EQ(app.eeSection, longText) << "sections are taken whole";
         }},
        {"optional keys absent take their load defaults",
         [](json& p) {
             // These 22 keys are optional: dropping them must still load, and each field takes the
             // load's default rather than a leftover value; exportAsPkcs8 becomes true even though
             // ResetAppState leaves it false.
             for (const char* k : {"selectedCfgSection",    "eeSection",
                                   "deleteCsrAfterSigning", "flattenToPem",
                                   "exportAsPkcs8",         "FFDHEgroup",
                                   "encryptTraditional",    "useExistingCA",
                                   "createEndEntity",       "certFilename",
                                   "keyFilename",           "pubKeyFilename",
                                   "caPubKeyFilename",      "pfxFilename",
                                   "pfxFriendlyName",       "rememberPfxPassword",
                                   "rememberPkcs8Password", "rememberCaPassword",
                                   "loadCjkGlyphs",         "caKeyFilename",
                                   "caCertFilename",        "usePKI"})
                 p.erase(k);
         },
         [] {
             EXPECT_EQ(app.selectedCfgSection, "v3_ca");
             EXPECT_EQ(app.eeSection, "v3_codesign");
             EXPECT_FALSE(app.deleteCsrAfterSigning);
             EXPECT_FALSE(app.flattenToPem);
             EXPECT_TRUE(app.exportAsPkcs8);
             EXPECT_TRUE(app.FFDHEgroup);
             EXPECT_TRUE(app.encryptTraditional);
             EXPECT_FALSE(app.useExistingCA);
             EXPECT_FALSE(app.createEndEntity);
             EXPECT_STREQ(app.certFilename, "cert.crt");
             EXPECT_STREQ(app.keyFilename, "private.key");
             EXPECT_STREQ(app.pubKeyFilename, "public.key");
             EXPECT_STREQ(app.caPubKeyFilename, "publicCA.key");
             EXPECT_STREQ(app.pfxFilename, "cert.pfx");
             EXPECT_STREQ(app.pfxFriendlyName, "");
             EXPECT_TRUE(app.rememberPfxPassword);
             EXPECT_FALSE(app.rememberPkcs8Password);
             EXPECT_FALSE(app.rememberCaPassword);
             EXPECT_FALSE(app.loadCjkGlyphs);
             EXPECT_STREQ(app.caKeyFilename, "rootCA.key");
             EXPECT_STREQ(app.caCertFilename, "rootCA.crt");
             EXPECT_TRUE(app.usePKI);
         }},
        {"subject object with only CN",
         [](json& p) {
             // A subject object holding only CN still loads; the missing members do not keep the
             // fixture's values: C becomes "KW" while O and email become empty.
             p["caSubjectFields"] = {{"CN", "only"}};
         },
         [] {
             EXPECT_STREQ(app.caSubjectCN, "only");
             EXPECT_STREQ(app.caSubjectC, "KW");
             EXPECT_STREQ(app.caSubjectO, "");
             EXPECT_STREQ(app.caSubjectEmail, "");
         }},
        {"integer font scale", [](json& p) { p["fontScale"] = 2; }, [] { EXPECT_FLOAT_EQ(app.fontScale, 2.0f); }},
        {"unknown keys ignored",
         [](json& p) {
             // An unknown key does not fail validation; certType still reading 4 shows the rest of
             // the profile was copied.
             p["futureKey"] = {1, 2};
         },
         [] { EXPECT_EQ(app.certType, 4); }},
        {"int32 limits",
         [](json& p) {
             // Both int32 ends are accepted; one step past either end is rejected in the
             // rejected-profile test.
             p["certValidityDays"] = 2147483647;
             p["caValidityDays"] = -2147483648LL;
         },
         [] {
             EXPECT_EQ(app.certValidityDays, 2147483647);
             // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so
             // -2147483648 would have type long and the comparison would mix types.
             EXPECT_EQ(app.caValidityDays, -2147483647 - 1);
         }},
        {"index values copied as they are",
         [](json& p) {
             // Index fields are not range-checked here, so 99 and -1 are copied as they are;
             // themeIndex is different and is clamped in the range test.
             p["certType"] = 99;
             p["selectedHashAlgo"] = -1;
         },
         [] {
             EXPECT_EQ(app.certType, 99);
             EXPECT_EQ(app.selectedHashAlgo, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting per case keeps one case's defaults or cut strings from hiding another case's
        // result.
        ResetAppState();
        json p = MakeValidProfile();
        c.edit(p);
        Load(p);
        EXPECT_EQ(app.statusText, "Profile loaded from: " + path);
        EXPECT_EQ(app.statusLevel, kStatusSuccess);
        EXPECT_EQ(app.outputText, app.statusText);
        c.check();
    }
}

TEST_F(ProfileLoadTest, FirstValueReadAsWrittenOnAnySystem) {
    const std::string text = MakeValidProfile().dump(4);
    std::string crlf;
    // Builds a CRLF copy by replacing each '\n' with "\r\n", the line endings Windows editors
    // write.
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // Trailing junk, CRLF text and a second JSON object must all load, because the reader takes
    // the first value and ignores what follows it.
    for (const std::string& variant : {text + "\ntrailing text {", crlf + "\r\n", text + " {\"second\": 1}"}) {
        ResetAppState();
        LoadText(variant);
        EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
        EXPECT_STREQ(app.description, "loaded profile");
    }
}

// usePKI is not type-checked before copying, so a wrong type surfaces as a json type error during
// the copy, after earlier keys have already been applied.
TEST_F(ProfileLoadTest, WrongTypeOfUncheckedKeyStopsThereKeepingEarlierKeys) {
    // Set to values the profile does not hold (it stores usePKI false and alpha 0.9), so an
    // unchanged value shows the copy never reached that key.
    app.usePKI = true;
    ImGui::GetStyle().Alpha = 0.8f;
    json p = MakeValidProfile();
    p["usePKI"] = "yes";
    Load(p);
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_EQ(app.statusText.rfind("Failed to parse profile: ", 0), 0u);
    EXPECT_NE(app.statusText.find("type must be boolean, but is string"), std::string::npos) << app.statusText;
    // Theme and fonts come before usePKI; usePKI and the style numbers after.
    EXPECT_EQ(app.themeIndex, 4);
    EXPECT_TRUE(app.fontsDirty);
    EXPECT_FLOAT_EQ(app.fontScale, 1.5f);
    EXPECT_TRUE(app.usePKI);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 0.8f);

    ResetAppState();
    p = MakeValidProfile();
    // Here the bad value sits in advancedFields: subjectFields is copied before the failure, but
    // themeIndex keeps its reset value 0 instead of the profile's 4, so the copy stops before the
    // theme.
    p["advancedFields"]["postalCode"] = 10115;
    Load(p);
    EXPECT_NE(app.statusText.find("type must be string, but is number"), std::string::npos) << app.statusText;
    EXPECT_STREQ(app.subjectC, "DE") << "the object before it is applied";
    EXPECT_EQ(app.themeIndex, 0);
}

TEST_F(ProfileLoadTest, StoredPathReplacesTheCurrentOne) {
    json p = MakeValidProfile();
    p["profilePath"] = "profiles/elsewhere.json";
    // profilePath is taken from the file, not from the path that was read.
    Load(p);
    EXPECT_STREQ(app.profilePath, "profiles/elsewhere.json");
    EXPECT_EQ(app.statusText, "Profile loaded from: " + path);

    // The caller's own field is passed; the message still names what was read.
    std::snprintf(app.profilePath, sizeof app.profilePath, "%s", path.c_str());
    // The argument is the same buffer that the load overwrites with "profiles/elsewhere.json", yet
    // the status must still name the temporary file that was opened.
    LoadProfileIntoUi(app.profilePath);
    EXPECT_EQ(app.statusText, "Profile loaded from: " + path);
}

// Each out-of-range value must load successfully, clamped into the range ImGui accepts; the trace
// label shows key=value for the failing case.
TEST_F(ProfileLoadTest, ValuesThatWouldAbortImGuiAreBroughtIntoRange) {
    struct Case {
        const char* key;
        json value;
        std::function<void()> check;
    };
    // Limits as traced here: alpha ends up between 0.4 and 1, fontScale between 0.6 and 3.5,
    // fontSize between 8 and 32, rounding and padding at least 0, border at most 2, spacingY at
    // most 20, and a themeIndex outside its range becomes 0.
    const Case cases[] = {
        {"alpha", 5, [] { EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 1.0f); }},
        {"alpha", 0.0, [] { EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 0.4f); }},
        {"themeIndex", 9, [] { EXPECT_EQ(app.themeIndex, 0); }},
        {"themeIndex", -1, [] { EXPECT_EQ(app.themeIndex, 0); }},
        {"fontScale", 100,
         [] {
             EXPECT_FLOAT_EQ(app.fontScale, 3.5f);
             EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 3.5f);
         }},
        {"fontScale", -1e300, [] { EXPECT_FLOAT_EQ(app.fontScale, 0.6f); }},
        {"fontSize", 0, [] { EXPECT_FLOAT_EQ(app.fontSize, 8.0f); }},
        {"fontSize", 1e300, [] { EXPECT_FLOAT_EQ(app.fontSize, 32.0f); }},
        {"rounding", -3, [] { EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 0.0f); }},
        {"border", 7, [] { EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameBorderSize, 2.0f); }},
        {"paddingX", -5, [] { EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 0.0f); }},
        {"spacingY", 1000, [] { EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.y, 20.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
        json p = MakeValidProfile();
        // Only one key differs from the fixture, so each check sees that key's clamp alone; the
        // other values come from the full valid profile loaded each time.
        p[c.key] = c.value;
        Load(p);
        EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
        c.check();
    }
    // And the frame after such a load runs (an alpha of 5 used to abort NewFrame).
    ImGui::DestroyContext();
    {
        UiHarness ui;
        json p = MakeValidProfile();
        p["alpha"] = 5;
        p["themeIndex"] = 9;
        Load(p);
        // Runs a real frame after loading alpha 5 and theme 9; reaching the check at all shows
        // that NewFrame accepted the clamped style.
        ui.Frame();
        EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 1.0f);
    }
    ImGui::CreateContext();
}

// Only regular files may be read: a directory, a FIFO and a missing path must all give "Failed to
// read:". Reading the FIFO would wait for a writer, so refusing it also keeps the test from
// hanging.
TEST_F(ProfileLoadTest, OnlyRegularFilesAreRead) {
    const std::string folder = dir / "folder.json";
    std::filesystem::create_directory(folder);
    const std::string fifo = dir / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {folder, fifo, dir / "missing.json"}) {
        SCOPED_TRACE(p);
        LoadProfileIntoUi(p);
        EXPECT_EQ(app.statusText, "Failed to read: " + p);
        EXPECT_EQ(app.outputText, app.statusText);
        EXPECT_EQ(app.statusLevel, kStatusError);
    }
    // A link to a profile is read through.
    WriteProfile(dir / "real.json", MakeValidProfile());
    // A symbolic link is followed to a regular file, so loading through it succeeds.
    std::filesystem::create_symlink(dir / "real.json", dir / "link.json");
    LoadProfileIntoUi(dir / "link.json");
    EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
}

// A valid profile followed by NUL bytes up to the size (sparse, so even 100 MB costs no disk): only the size
// can refuse it, since the reader takes the first value and ignores the rest.
TEST_F(ProfileLoadTest, ProfilesOverTheSizeLimitAreRefusedUnread) {
    struct Case {
        const char* what;
        std::uintmax_t size;
        bool loads;
    };
    // kMaxProfileFileSize is the limit itself; a file of exactly that size loads, and one byte
    // more is refused.
    const Case cases[] = {
        {"exactly 1 MiB", kMaxProfileFileSize, true},
        {"one byte more", kMaxProfileFileSize + 1, false},
        {"100 MB", 100u * 1000 * 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppState();
        const std::string before = ProfileStateSnapshot();
        WriteProfile(path, MakeValidProfile());
        // resize_file pads the valid profile with zero bytes up to the case size, so only the size
        // differs between cases.
        std::filesystem::resize_file(path, c.size);
        // LoadProfile is the settings-layer load; the size refusal must come before any parsing,
        // and the unchanged snapshot confirms that.
        LoadProfile(path);
        EXPECT_EQ(app.outputText, app.statusText);
        if (c.loads) {
            EXPECT_EQ(app.statusText, "Profile loaded from: " + path);
            continue;
        }
        EXPECT_EQ(app.statusText, "Failed to read: " + path + " is larger than the 1 MiB limit");
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(ProfileStateSnapshot(), before);
    }
}

// Runs each case in both password modes and expects the same final passwords; only pfx has a
// plain-text key to fall back on.
TEST_F(ProfileLoadTest, RememberedPasswordPrecedence) {
    // A scoped secret store, so ProtectPassword output can be decoded only within this test.
    ScopedSecretStore store;
    const std::string pfxEnc = ProtectPassword("pfx-remembered");
    const std::string pkcs8Enc = ProtectPassword("pkcs8-remembered");
    const std::string caEnc = ProtectPassword("ca-remembered");
    // The value is well-formed but was not made by this store, so it cannot be unprotected here.
    const std::string foreign = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";  // well-formed, not ours
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        const char *pfx, *pkcs8, *ca;
    };
    // pkcs8 and ca keep their old values when their encoded key is undecodable or empty, while pfx
    // falls back to plain "pfxPassword" if present and is emptied otherwise.
    const Case cases[] = {
        {"decoded wins over plain",
         [&](json& p) {
             p["pfxPasswordEnc"] = pfxEnc;
             p["pfxPassword"] = "plain";
             p["pkcs8PassEnc"] = pkcs8Enc;
             p["caPasswordEnc"] = caEnc;
         },
         "pfx-remembered", "pkcs8-remembered", "ca-remembered"},
        {"undecodable falls back to plain",
         [&](json& p) {
             p["pfxPasswordEnc"] = foreign;
             p["pfxPassword"] = "plain";
             p["pkcs8PassEnc"] = foreign;
             p["caPasswordEnc"] = "";
         },
         "plain", "old-pkcs8", "old-ca"},
        {"undecodable without plain empties pfx", [&](json& p) { p["pfxPasswordEnc"] = foreign; }, "", "old-pkcs8",
         "old-ca"},
        {"plain only", [](json& p) { p["pfxPassword"] = "plain"; }, "plain", "old-pkcs8", "old-ca"},
        {"nothing remembered", [](json&) {}, "", "old-pkcs8", "old-ca"},
    };
    // kKeepForLater leaves the encoded values unapplied until UnprotectKeptPasswords runs;
    // kUnprotectNow decodes them during the load.
    for (ProtectedPasswords mode : {ProtectedPasswords::kUnprotectNow, ProtectedPasswords::kKeepForLater}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == ProtectedPasswords::kKeepForLater ? " (kept)" : ""));
            // The old values are seeded on every iteration, so a field the load leaves alone shows
            // "old-…" and is not confused with one the load wrote.
            std::snprintf(app.pfxPassword, sizeof app.pfxPassword, "old-pfx");
            std::snprintf(app.pkcs8Password, sizeof app.pkcs8Password, "old-pkcs8");
            std::snprintf(app.caPassword, sizeof app.caPassword, "old-ca");
            json p = MakeValidProfile();
            c.edit(p);
            WriteProfile(path, p);
            LoadProfileIntoUi(path, mode);
            ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
            if (mode == ProtectedPasswords::kKeepForLater) {
                EXPECT_STREQ(app.pkcs8Password, "old-pkcs8") << "nothing is unprotected before the providers load";
                UnprotectKeptPasswords();
            }
            EXPECT_STREQ(app.pfxPassword, c.pfx);
            EXPECT_STREQ(app.pkcs8Password, c.pkcs8);
            EXPECT_STREQ(app.caPassword, c.ca);
        }
    }
}

}  // namespace
