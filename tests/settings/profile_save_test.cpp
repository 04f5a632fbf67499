// Profile saving: the file's exact layout, the remembered-password keys, and failures that keep the old file.
#include "settings/profile_save.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "settings/app_state.h"
#include "settings/profile_load.h"
#include "settings/remembered_passwords.h"
#include "support/ca_fixtures.h"
#include "support/child_process.h"
#include "support/profile_fixtures.h"
#include "support/refused_file_locks.h"
#include "support/ui_harness.h"
#include "ui/appearance.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Fixture for the save tests: a scoped secret store, a temporary folder and fixed style numbers,
// so the style keys in a saved file are predictable (rounding 6, alpha 1, border 1, padding 8/8,
// spacing 8/4).
class ProfileSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ImGui::CreateContext();
        ImGuiStyle& st = ImGui::GetStyle();
        st.FrameRounding = 6;
        st.Alpha = 1;
        st.FrameBorderSize = 1;
        st.WindowPadding = ImVec2(8, 8);
        st.ItemSpacing = ImVec2(8, 4);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        ResetAppState();
    }
    // The store is declared first, so it is built before the folder and destroyed after it.
    ScopedSecretStore store;
    TempDir dir;
    const std::string path = dir / "saved.json";
};

// Keys in byte order, four spaces a level, floats widened to double, no final line break.
const char* const kInitialProfile = R"({
    "CaCertSerialNumber": "",
    "FFDHEgroup": false,
    "advancedCaFields": {
        "dc1": "",
        "dc2": "",
        "givenName": "",
        "postalCode": "",
        "serialNumber": "",
        "street": "",
        "surname": "",
        "title": ""
    },
    "advancedFields": {
        "dc1": "",
        "dc2": "",
        "givenName": "",
        "postalCode": "",
        "serialNumber": "",
        "street": "",
        "surname": "",
        "title": ""
    },
    "alpha": 1.0,
    "border": 1.0,
    "caCertFilename": "rootCA.crt",
    "caCnfFilename": "extensions/v3_ca_tls.cnf",
    "caKeyFilename": "rootCA.key",
    "caPubKeyFilename": "publicCA.key",
    "caSubject": "/C=US/ST=NY/L=New York/O=MyOrg/OU=Dev/CN=ca.example.com/emailAddress=ca@example.com",
    "caSubjectFields": {
        "C": "KW",
        "CN": "ca.example.com",
        "L": "",
        "O": "Vesk",
        "OU": "Dev",
        "ST": "",
        "email": ""
    },
    "caValidityDays": 7300,
    "certFilename": "cert.crt",
    "certSerialNumber": "",
    "certType": 0,
    "certValidityDays": 3650,
    "cnfFilename": "extensions/v3_tls.cnf",
    "createEndEntity": true,
    "deleteCsrAfterSigning": false,
    "description": "",
    "dhBitsIndex": 0,
    "dsaBits": 3072,
    "dsaBitsIndex": 0,
    "eeSection": "v3_codesign",
    "encryptTraditional": true,
    "exportAsPkcs8": false,
    "flattenToPem": false,
    "fontScale": 1.2000000476837158,
    "fontSize": 17.0,
    "keyFilename": "private.key",
    "keyType": 0,
    "loadCjkGlyphs": false,
    "paddingX": 8.0,
    "paddingY": 8.0,
    "pfxFilename": "cert.pfx",
    "pfxFriendlyName": "",
    "profilePath": "profiles/profile.json",
    "pubKeyFilename": "public.key",
    "rememberCaPassword": false,
    "rememberPfxPassword": true,
    "rememberPkcs8Password": false,
    "rounding": 6.0,
    "rsaKeyBits": 4096,
    "rsaKeyBitsIndex": 0,
    "saveAsName": "profiles/new_profile.json",
    "selectedCfgSection": "v3_ca",
    "selectedCurveIndex": 2,
    "selectedFormat": 0,
    "selectedHashAlgo": 3,
    "showStatusBar": true,
    "showSystemInfo": false,
    "showTooltips": true,
    "spacingX": 8.0,
    "spacingY": 4.0,
    "subject": "/C=US/ST=CA/L=San Francisco/O=MyOrg/OU=Dev/CN=www.example.com/emailAddress=admin@example.com",
    "subjectFields": {
        "C": "KW",
        "CN": "www.example.com",
        "L": "",
        "O": "Vesk",
        "OU": "Dev",
        "ST": "",
        "email": ""
    },
    "themeIndex": 0,
    "timestamp": "<masked>",
    "useExistingCA": false,
    "usePKI": true
})";

// Replaces only a timestamp shaped like "YYYY-MM-DD HH:MM:SS" with "<masked>", so the rest of the
// file can be compared byte for byte; a timestamp in any other shape stays and makes the
// comparison fail.
std::string MaskTimestamp(const std::string& text) {
    return std::regex_replace(text,
                              std::regex("\"timestamp\": \"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\""),
                              "\"timestamp\": \"<masked>\"");
}

TEST_F(ProfileSaveTest, InitialStateGivesTheExpectedFile) {
    // 1.2f has no exact binary form, so widened to double it is written as 1.2000000476837158, as
    // the expected text shows.
    app.fontScale = 1.2f;
    SaveProfileFromUi(path);
    EXPECT_EQ(app.statusText, "Profile saved to: " + path);
    EXPECT_EQ(app.outputText, app.statusText);
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_EQ(MaskTimestamp(ReadTestFile(path)), kInitialProfile);
}

// For each of the three passwords, every combination of remembered or not and empty or set is
// saved; only a remembered, non-empty password adds its encoded key.
TEST_F(ProfileSaveTest, PasswordsOnlyProtectedAndOnlyWhenRemembered) {
    struct Password {
        const char* key;
        bool* remember;
        char* field;
        std::size_t size;
    };
    const Password passwords[] = {
        {"pfxPasswordEnc", &app.rememberPfxPassword, app.pfxPassword, sizeof app.pfxPassword},
        {"pkcs8PassEnc", &app.rememberPkcs8Password, app.pkcs8Password, sizeof app.pkcs8Password},
        {"caPasswordEnc", &app.rememberCaPassword, app.caPassword, sizeof app.caPassword},
    };
    for (const Password& pw : passwords) {
        for (bool remember : {false, true}) {
            for (const char* value : {"", "s3cret"}) {
                SCOPED_TRACE(std::string(pw.key) + (remember ? " remembered " : " not remembered ") + value);
                ResetAppState();
                // ResetAppState leaves rememberPfxPassword on, so all three flags are cleared
                // here, and only the password under test can add a key.
                app.rememberPfxPassword = app.rememberPkcs8Password = app.rememberCaPassword = false;
                *pw.remember = remember;
                std::snprintf(pw.field, pw.size, "%s", value);
                SaveProfileFromUi(path);
                ASSERT_EQ(app.statusLevel, kStatusSuccess);
                const std::string text = ReadTestFile(path);
                const json saved = json::parse(text);
                // 61 keys is the base file; a remembered, non-empty password adds exactly one
                // more.
                EXPECT_EQ(saved.size(), remember && value[0] ? 62u : 61u);
                EXPECT_FALSE(saved.contains("pfxPassword"));
                // Searches the raw text, not the parsed object, so the secret may not appear in
                // any key or value.
                EXPECT_EQ(text.find("s3cret"), std::string::npos) << "never in the clear";
                if (remember && value[0]) {
                    ASSERT_TRUE(saved.contains(pw.key));
                    // Decoding the stored value must give back the original password, which shows
                    // it was protected and not dropped or altered.
                    EXPECT_EQ(UnprotectPassword(saved[pw.key].get<std::string>()), "s3cret");
                } else {
                    EXPECT_FALSE(saved.contains(pw.key));
                }
            }
        }
    }
    // A store that refuses its key: the flag is on, the key is left out, the save still succeeds.
    ResetAppState();
    std::snprintf(app.pfxPassword, sizeof app.pfxPassword, "s3cret");
    // Replacing the store's key file with a directory leaves the store without a usable key;
    // rememberPfxPassword is still on from ResetAppState.
    fs::remove(store.keyPath());
    fs::create_directories(store.keyPath());
    SaveProfileFromUi(path);
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_FALSE(json::parse(ReadTestFile(path)).contains("pfxPasswordEnc"));
}

TEST_F(ProfileSaveTest, SaveAsKeepsTheCurrentPathInTheFile) {
    std::snprintf(app.profilePath, sizeof app.profilePath, "%s", path.c_str());
    const std::string second = dir / "second.json";
    std::snprintf(app.saveAsName, sizeof app.saveAsName, "%s", second.c_str());
    // Saving to saveAsName writes only the second file; the current profilePath is stored inside
    // it, and nothing is created at the first path.
    SaveProfileFromUi(app.saveAsName);
    EXPECT_EQ(app.statusText, "Profile saved to: " + second);
    EXPECT_FALSE(fs::exists(path));
    const json saved = json::parse(ReadTestFile(second));
    EXPECT_EQ(saved["profilePath"], path);
    EXPECT_EQ(saved["saveAsName"], second);
    std::snprintf(app.profilePath, sizeof app.profilePath, "elsewhere.json");
    // Loading the copy restores profilePath from the file, so it points back to the first profile
    // rather than to the copy.
    LoadProfileIntoUi(second);
    EXPECT_STREQ(app.profilePath, path.c_str()) << "loading the copy points back to the first file";
}

TEST_F(ProfileSaveTest, FailedWritesReportAndKeepTheOldFile) {
    const std::string old = "{\"old\": true}";
    struct Case {
        const char* what;
        // limitSize puts a file size limit of 100 in place only around the save, and it is
        // released before the checks.
        std::function<std::string()> prepare;  // gives the target path
        bool limitSize;
    };
    const Case cases[] = {
        {"missing folder", [&] { return dir / "no/such/folder/p.json"; }, false},
        {"folder at the target",
         [&] {
             fs::create_directory(dir / "taken.json");
             WriteTestFile(dir / "taken.json/inside", "x");
             return dir / "taken.json";
         },
         false},
        {"disk full",
         [&] {
             WriteTestFile(path, old);
             return path;
         },
         true},
        {"text that is not UTF-8",
         [&] {
             WriteTestFile(path, old);
             // nlohmann's dump rejects invalid UTF-8 by default, so a lone 0xFF byte makes the
             // save fail before anything is written.
             std::snprintf(app.description, sizeof app.description, "bad \xff byte");
             return path;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppState();
        const std::string target = c.prepare();
        {
            std::unique_ptr<ca_test::FileSizeLimit> limit;
            if (c.limitSize) limit = std::make_unique<ca_test::FileSizeLimit>(100);
            SaveProfileFromUi(target);
        }
        EXPECT_EQ(app.statusText, "Failed to write: " + target);
        EXPECT_EQ(app.outputText, app.statusText);
        EXPECT_EQ(app.statusLevel, kStatusError);
        // Only the disk-full and UTF-8 cases leave a regular file at the target, and that file
        // must still hold the old text.
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(ReadTestFile(target), old);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "no")) << "no folder is created";
    EXPECT_TRUE(fs::is_directory(dir / "taken.json"));
    // The two entries are saved.json and the taken.json folder; any extra entry would be a
    // leftover temporary or a created folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2) << "no temporary left";
}

// The save replaces the file a link names and keeps the mode the user gave it.
TEST_F(ProfileSaveTest, SaveKeepsTheModeAndTheLink) {
    // Mode 0600 is not one a default umask gives, so keeping it shows the save took the mode from
    // the existing file.
    WriteTestFile(path, "{}");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    fs::create_symlink(path, dir / "link.json");
    // Saves directly and then through the link; both times the real file keeps 0600, and
    // afterwards the link is still a link rather than a regular file.
    for (const std::string& target : {path, dir / "link.json"}) {
        SCOPED_TRACE(target);
        SaveProfile(target);
        EXPECT_EQ(app.statusText, "Profile saved to: " + target);
        EXPECT_EQ(ca_test::FileMode(path), 0600u);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
}

// NFS without its lock manager refuses every lock (ENOLCK): the profile is saved as anywhere else.
TEST_F(ProfileSaveTest, SavesWhereTheFileSystemRefusesLocks) {
    // Every lock attempt fails with ENOLCK while this object exists; the save must still succeed
    // and write valid JSON.
    const RefusedFileLocks refused(ENOLCK);
    SaveProfile(path);
    EXPECT_EQ(app.statusText, "Profile saved to: " + path);
    EXPECT_TRUE(json::accept(ReadTestFile(path)));
}

TEST_F(ProfileSaveTest, ReadOnlyProfileIsRefusedAndKept) {
    const OrdinaryUser user = FindOrdinaryUser();
    // Root ignores file modes, so the test needs an ordinary user and is skipped when none is
    // found.
    if (!user.available) GTEST_SKIP() << user.why;
    const std::string old = "{\"old\": true}";
    WriteTestFile(path, old);
    // The user owns the folder as well as the file, so the refusal can only come from the file's
    // 0444 mode, not from folder permissions.
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Runs the save as that user and returns its status text to this process for checking.
    const std::string status = RunAsOrdinaryUser(user, [&] {
        SaveProfile(path);
        return app.statusText;
    });
    EXPECT_EQ(status, "Failed to write: " + path);
    EXPECT_EQ(ReadTestFile(path), old);
    EXPECT_EQ(ca_test::FileMode(path), 0444u);
}

TEST_F(ProfileSaveTest, RoundTripRestoresEverySavedSetting) {
    WriteProfile(dir / "source.json", MakeValidProfile());
    LoadProfileIntoUi(dir / "source.json");
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
    // Turns every remember flag on and sets passwords, one of them holding a two-byte UTF-8
    // character, so the round trip also covers the encoded keys.
    app.rememberPfxPassword = app.rememberPkcs8Password = app.rememberCaPassword = true;
    std::snprintf(app.pfxPassword, sizeof app.pfxPassword, "pfx \xC3\xA9");
    std::snprintf(app.pkcs8Password, sizeof app.pkcs8Password, "pkcs8");
    std::snprintf(app.caPassword, sizeof app.caPassword, "ca");
    // Sets the app field and ImGui's scale together, so the saved state and the snapshot agree.
    app.fontScale = ImGui::GetIO().FontGlobalScale = 1.2f;
    const std::string before = ProfileStateSnapshot();
    SaveProfileFromUi(path);
    ASSERT_EQ(app.statusLevel, kStatusSuccess);

    ResetAppState();
    // Resetting the style to ImGui's defaults makes the style numbers come back only from the
    // file.
    ImGui::GetStyle() = ImGuiStyle();
    LoadProfileIntoUi(path);
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
    EXPECT_EQ(ProfileStateSnapshot(), before);
    // Exact equality, not a tolerance: the double written for 1.2f must convert back to the same
    // float.
    EXPECT_EQ(app.fontScale, 1.2f) << "the widened float reads back as the same float";
}

// The settings layer only holds and stores: a load and a save run without any ImGui context, the style numbers
// going through the state.
TEST(ProfileWithoutImGui, LoadAndSaveKeepTheStyleNumbersInTheState) {
    ResetAppState();
    // No context exists here, so the load and save must run without ImGui.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    ScopedSecretStore store;
    TempDir dir;
    const std::string in = dir / "in.json";
    const std::string out = dir / "out.json";
    WriteProfile(in, MakeValidProfile());
    LoadProfile(in);
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
    // Without a context the style numbers are held in app.profileStyle, and loadedAppearance
    // records that all of them came from the profile.
    EXPECT_EQ(app.loadedAppearance, LoadedAppearance::kAll);
    EXPECT_FLOAT_EQ(app.profileStyle.FrameRounding, 3.0f);
    EXPECT_FLOAT_EQ(app.profileStyle.Alpha, 0.9f);
    EXPECT_FLOAT_EQ(app.profileStyle.FrameBorderSize, 0.5f);
    EXPECT_FLOAT_EQ(app.profileStyle.WindowPadding.y, 6.0f);
    EXPECT_FLOAT_EQ(app.profileStyle.ItemSpacing.x, 7.0f);

    SaveProfile(out);
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
    const json saved = json::parse(ReadTestFile(out));
    // Each style key written from profileStyle must equal the fixture's value when both are read
    // as float.
    for (const char* key : {"rounding", "alpha", "border", "paddingX", "paddingY", "spacingX", "spacingY"})
        EXPECT_FLOAT_EQ(saved.at(key).get<float>(), MakeValidProfile().at(key).get<float>()) << key;
    // This test has no fixture TearDown, so it resets the global state itself.
    ResetAppState();
}

}  // namespace
