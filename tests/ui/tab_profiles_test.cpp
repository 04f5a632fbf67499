// The Profiles tab headless: the profile list and its labels, the file buttons, the settings and the
// appearance table, in a temporary working folder.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "settings/app_state.h"
#include "settings/profile_files.h"
#include "support/profile_fixtures.h"
#include "support/ui_harness.h"
#include "ui/confirm.h"
#include "ui/tabs.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The tab in a window large enough for every row, with the shared prompt after it.
void DrawTab() {
    // The size matches the display size handed to UiHarness in the fixture, so the window covers
    // the whole harness screen.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1400));
    ImGui::Begin("Profiles test");
    DrawProfilesTab();
    ImGui::End();
    // The shared prompt is drawn outside the tab's window. This is the popup that the Delete and
    // Restore tests answer with Cancel, Delete or Reset.
    DrawConfirmationPrompt();
}

// Members are built in declaration order: the temp folder exists before cd enters it, and in
// reverse order cd restores the old folder before the temp folder goes away. SetUp runs after all
// members, so "profiles" is made inside the temporary folder.
class ProfilesTabTest : public ::testing::Test {
protected:
    // State is reset before the first frame, so values left by an earlier test never reach this
    // tab's first draw.
    void SetUp() override {
        ResetAppState();
        fs::create_directory("profiles");
        ui.SetDraw(DrawTab);
        ui.Frame();
    }
    // Resetting again keeps this test's global app values out of later suites that share app.
    void TearDown() override { ResetAppState(); }
    TempDir dir;
    ScopedChdir cd{dir.path()};
    ScopedSecretStore store;
    UiHarness ui{ImVec2(1600, 1400)};
};

// The description is appended after " - " only when non-empty, and the timestamp in parentheses
// only when non-empty. The last case shows percent signs in a description come out literally
// rather than being read as format directives.
TEST(ProfileLabels, NameDescriptionTimestamp) {
    struct Case {
        const char *description, *timestamp, *expected;
    };
    const Case cases[] = {
        {"", "", "p.json"},
        {"work", "", "p.json - work"},
        {"", "2026-01-02 03:04:05", "p.json (2026-01-02 03:04:05)"},
        {"work", "2026-01-02 03:04:05", "p.json - work (2026-01-02 03:04:05)"},
        {"100% %s", "", "p.json - 100% %s"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatProfileLabel("p.json", c.description, c.timestamp), c.expected);
}

// A field counts only when it is a string, so numbers.json keeps its timestamp but drops the
// description 5. Unparsable, array, pipe, folder and oversized files all fall back to the bare
// name.
TEST(ProfileLabels, ReadFromTheFilesWithoutTrustingThem) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    fs::create_directory("profiles");
    WriteTestFile("profiles/ok.json", R"({"description": "d", "timestamp": "t"})");
    WriteTestFile("profiles/numbers.json", R"({"description": 5, "timestamp": "t"})");
    WriteTestFile("profiles/broken.json", "{");
    WriteTestFile("profiles/array.json", "[1]");
    // Asserted so that the pipe case really exercises a FIFO rather than a missing file.
    ASSERT_EQ(::mkfifo("profiles/pipe.json", 0600), 0);
    fs::create_directory("profiles/folder.json");
    // Drawn every frame: a huge file is not read at all (sparse, the object then NUL bytes).
    WriteTestFile("profiles/huge.json", R"({"description": "big"})");
    // The new length is 100,000,000 bytes. The file still starts with the object, so a label
    // holding "big" would mean the file had been read.
    fs::resize_file("profiles/huge.json", 100u * 1000 * 1000);
    // here.json exists only in the working folder. both.json exists in both places, and for it the
    // item label and file name prefer profiles/.
    WriteTestFile("here.json", R"({"description": "beside"})");
    WriteTestFile("profiles/both.json", R"({"description": "in profiles"})");
    WriteTestFile("both.json", R"({"description": "beside"})");
    struct Case {
        const char *name, *item, *file;
    };
    const Case cases[] = {
        {"ok.json", "ok.json - d (t)", "profiles/ok.json"},
        {"numbers.json", "numbers.json (t)", "profiles/numbers.json"},
        {"broken.json", "broken.json", "profiles/broken.json"},
        {"array.json", "array.json", "profiles/array.json"},
        {"pipe.json", "pipe.json", "profiles/pipe.json"},  // never opened for reading: it would block
        {"folder.json", "folder.json", "profiles/folder.json"},
        {"huge.json", "huge.json", "profiles/huge.json"},
        {"here.json", "here.json - beside", "here.json"},
        {"both.json", "both.json - in profiles", "profiles/both.json"},
        {kNoProfileFound, kNoProfileFound, "profiles/-- No profile found --"},
    };
    // SCOPED_TRACE puts the case's name into every failure message from this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileItemLabel(c.name), c.item);
        EXPECT_EQ(ProfileFileForName(c.name), c.file);
    }
    // The preview tries the working folder first.
    EXPECT_EQ(ProfilePreviewLabel("both.json"), "both.json - beside");
    // ok.json exists only under profiles/, so the preview falls back there. The pipe still yields
    // the bare name.
    EXPECT_EQ(ProfilePreviewLabel("ok.json"), "ok.json - d (t)");
    EXPECT_EQ(ProfilePreviewLabel("pipe.json"), "pipe.json");
}

TEST_F(ProfilesTabTest, ChoosingAProfileLoadsIt) {
    json p = MakeValidProfile();
    p["description"] = "first";
    WriteProfile("profiles/a.json", p);
    p["description"] = "beside";
    WriteProfile("b.json", p);
    // The two files were written after SetUp, so the list must be rebuilt. A frame then draws the
    // combo with the new entries: a.json at index 0 and b.json at index 1, as the index checks
    // show.
    ListProfiles();
    ui.Frame();
    // The first click opens the combo. Each entry is then addressed as "profileItem/" plus its
    // name.
    ASSERT_TRUE(ui.Click("Available Profiles"));
    ASSERT_TRUE(ui.Click("profileItem/b.json"));
    EXPECT_EQ(app.selectedProfileIndex, 1);
    EXPECT_STREQ(app.profilePath, "b.json") << "the file picked, not the path stored in it";
    EXPECT_EQ(app.statusText, "Profile loaded from: b.json") << "a name only in the working folder loads from there";

    ASSERT_TRUE(ui.Click("Available Profiles"));
    ASSERT_TRUE(ui.Click("profileItem/a.json"));
    EXPECT_EQ(app.selectedProfileIndex, 0);
    EXPECT_EQ(app.statusText, "Profile loaded from: profiles/a.json");
}

TEST_F(ProfilesTabTest, PlaceholderAndAShrinkingList) {
    ListProfiles();
    ui.Frame();
    ASSERT_TRUE(ui.Click("Available Profiles"));
    // With no files the list holds only the placeholder. Picking it tries profiles/ plus the
    // placeholder text and reports a read failure.
    ASSERT_TRUE(ui.Click(std::string("profileItem/") + kNoProfileFound));
    EXPECT_STREQ(app.profilePath, "profiles/-- No profile found --");
    EXPECT_EQ(app.statusText, "Failed to read: profiles/-- No profile found --");

    for (const char* f : {"profiles/a.json", "profiles/b.json", "profiles/c.json"}) WriteProfile(f, MakeValidProfile());
    ListProfiles();
    // Index 2 points at c.json. After b and c are removed, clicking Save Profile rebuilds the
    // list, and the index falls back to 0 for the single remaining entry.
    app.selectedProfileIndex = 2;
    ui.Frame();
    fs::remove("profiles/b.json");
    fs::remove("profiles/c.json");
    std::snprintf(app.profilePath, sizeof app.profilePath, "profiles/a.json");
    ASSERT_TRUE(ui.Click("Save Profile"));
    EXPECT_EQ(app.profileNames, std::vector<std::string>{"a.json"});
    EXPECT_EQ(app.selectedProfileIndex, 0);
    // An index set past the list by other means is never read.
    app.selectedProfileIndex = 7;
    // Two frames give every draw that reads the index a chance to run with the stray value.
    ui.Frames(2);
    EXPECT_EQ(app.selectedProfileIndex, 0);
}

TEST_F(ProfilesTabTest, SaveAsLoadExportAndDelete) {
    std::snprintf(app.profilePath, sizeof app.profilePath, "profiles/main.json");
    std::snprintf(app.saveAsName, sizeof app.saveAsName, "profiles/copy.json");
    // Save Profile As writes the copy but leaves profilePath on main.json. The list shows only
    // copy.json because main.json has not been saved yet.
    ASSERT_TRUE(ui.Click("Save Profile As"));
    EXPECT_EQ(app.statusText, "Profile saved to: profiles/copy.json");
    EXPECT_STREQ(app.profilePath, "profiles/main.json");
    EXPECT_EQ(app.profileNames, std::vector<std::string>{"copy.json"});

    ASSERT_TRUE(ui.Click("Save Profile"));
    ASSERT_TRUE(ui.Click("Load Profile"));
    EXPECT_EQ(app.statusText, "Profile loaded from: profiles/main.json");
    // The bundle name comes from the profile's stem: profiles/main.json becomes
    // profiles/main_bundle.zip in the same folder.
    ASSERT_TRUE(ui.Click("Export Profile Bundle (.zip)"));
    EXPECT_EQ(app.statusText, "Exported: profiles/main_bundle.zip");

    // Delete goes through the confirmation prompt. Cancel must leave the file, and only the
    // prompt's Delete button removes it and rebuilds the list.
    ASSERT_TRUE(ui.Click("Delete Profile"));
    ASSERT_TRUE(ui.PopupOpen(kConfirmPopupName));
    EXPECT_EQ(app.pendingConfirmation.message, "Are you sure you want to delete this profile?\nprofiles/main.json");
    ASSERT_TRUE(ui.Click("Cancel"));
    EXPECT_TRUE(fs::exists("profiles/main.json"));
    ASSERT_TRUE(ui.Click("Delete Profile"));
    ASSERT_TRUE(ui.Click("Delete"));
    EXPECT_FALSE(fs::exists("profiles/main.json"));
    EXPECT_EQ(app.statusText, "Deleted profile: profiles/main.json");
    EXPECT_EQ(app.profileNames, std::vector<std::string>{"copy.json"});
}

// A copy made by "Save Profile As" stores the first file's path; picking the copy makes it the current profile.
TEST_F(ProfilesTabTest, PickedProfileIsTheOneSavedAndDeleted) {
    std::snprintf(app.profilePath, sizeof app.profilePath, "profiles/profile.json");
    std::snprintf(app.saveAsName, sizeof app.saveAsName, "profiles/two.json");
    // Saving first makes profile.json exist, so Save Profile As then has a source to copy into
    // two.json.
    ASSERT_TRUE(ui.Click("Save Profile"));
    ASSERT_TRUE(ui.Click("Save Profile As"));
    ASSERT_EQ(app.statusText, "Profile saved to: profiles/two.json");
    // A failing ASSERT inside a void lambda returns only from the lambda, so the test body goes on
    // after a failed pick.
    const auto pickTwo = [this] {
        ASSERT_TRUE(ui.Click("Available Profiles"));
        ASSERT_TRUE(ui.Click("profileItem/two.json"));
        ASSERT_EQ(app.statusText, "Profile loaded from: profiles/two.json");
    };

    pickTwo();
    EXPECT_STREQ(app.profilePath, "profiles/two.json");
    // The first file's bytes are kept, to prove that the later save and delete of two.json never
    // touch it.
    const std::string first = ReadTestFile("profiles/profile.json");
    std::snprintf(app.description, sizeof app.description, "edited after the pick");
    ASSERT_TRUE(ui.Click("Save Profile"));
    EXPECT_EQ(app.statusText, "Profile saved to: profiles/two.json");
    EXPECT_EQ(ReadTestFile("profiles/profile.json"), first);
    EXPECT_EQ(json::parse(ReadTestFile("profiles/two.json"))["description"], "edited after the pick");

    pickTwo();
    ASSERT_TRUE(ui.Click("Delete Profile"));
    EXPECT_EQ(app.pendingConfirmation.message, "Are you sure you want to delete this profile?\nprofiles/two.json");
    ASSERT_TRUE(ui.Click("Delete"));
    EXPECT_EQ(app.statusText, "Deleted profile: profiles/two.json");
    EXPECT_FALSE(fs::exists("profiles/two.json"));
    EXPECT_EQ(ReadTestFile("profiles/profile.json"), first);
    EXPECT_EQ(app.profileNames, std::vector<std::string>{"profile.json"});
}

TEST_F(ProfilesTabTest, RestoreDefaultAppearanceOnlyWhenConfirmed) {
    ImGuiStyle& st = ImGui::GetStyle();
    st.Alpha = 0.5f;
    st.FrameRounding = 2;
    st.WindowPadding = ImVec2(3, 3);
    app.themeIndex = 4;
    app.fontScale = 2.0f;
    app.fontSize = 25.0f;
    // Cancel must leave every edited value as it was. Only the prompt's Reset button applies the
    // defaults below.
    ASSERT_TRUE(ui.Click("Restore Default Appearance"));
    EXPECT_EQ(app.pendingConfirmation.message,
              "This will reset all appearance settings to default.\nThis action cannot be undone.");
    ASSERT_TRUE(ui.Click("Cancel"));
    EXPECT_FLOAT_EQ(st.Alpha, 0.5f);
    EXPECT_EQ(app.themeIndex, 4);
    EXPECT_FLOAT_EQ(app.fontSize, 25.0f);

    ASSERT_TRUE(ui.Click("Restore Default Appearance"));
    ASSERT_TRUE(ui.Click("Reset"));
    EXPECT_EQ(app.themeIndex, 0);
    EXPECT_FLOAT_EQ(app.fontScale, 1.2f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.2f);
    EXPECT_FLOAT_EQ(app.fontSize, 17.0f);
    // The reset changes fontSize yet leaves fontsDirty false.
    EXPECT_FALSE(app.fontsDirty);
    EXPECT_FLOAT_EQ(st.Alpha, 1.0f);
    EXPECT_FLOAT_EQ(st.FrameRounding, 6.0f);
    EXPECT_FLOAT_EQ(st.FrameBorderSize, 1.0f);
    EXPECT_EQ(st.WindowPadding.x, 8);
    EXPECT_EQ(st.WindowPadding.y, 8);
    EXPECT_EQ(st.ItemSpacing.x, 8);
    EXPECT_EQ(st.ItemSpacing.y, 4);
    // Comparing against a freshly built dark style keeps the check free of specific colour
    // numbers.
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(st.Colors[ImGuiCol_WindowBg].x, dark.Colors[ImGuiCol_WindowBg].x);
}

TEST_F(ProfilesTabTest, TypedSliderValuesAreClamped) {
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+click turns the slider into a text field. Typed values are clamped: "5" becomes 1.0 and
    // "0" becomes 0.4, while "0.5" stays.
    for (const auto& [typed, expected] : {std::pair<const char*, float>{"0.5", 0.5f}, {"5", 1.0f}, {"0", 0.4f}}) {
        SCOPED_TRACE(typed);
        io.KeyCtrl = true;
        ASSERT_TRUE(ui.Click("##Alpha"));
        // Ctrl is released before typing, so only the click is Ctrl-modified.
        io.KeyCtrl = false;
        ui.TypeText(typed);
        ui.PressKey(ImGuiKey_Enter);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, expected);
        ui.Frames(2);  // an alpha of 5 would abort here
    }
}

TEST_F(ProfilesTabTest, SettingsSideEffects) {
    app.statusText = "before";
    // Toggling the status bar either way replaces whatever status text was there with windowTitle.
    ASSERT_TRUE(ui.Click("Show Status Bar"));
    EXPECT_FALSE(app.showStatusBar);
    EXPECT_EQ(app.statusText, windowTitle);
    app.statusText = "before";
    ASSERT_TRUE(ui.Click("Show Status Bar"));
    EXPECT_TRUE(app.showStatusBar);
    EXPECT_EQ(app.statusText, windowTitle);

    ASSERT_TRUE(ui.Click("Load CJK glyphs (Chinese/Japanese/Korean)"));
    EXPECT_TRUE(app.loadCjkGlyphs);
    EXPECT_TRUE(app.fontsDirty);
    app.fontsDirty = false;

    // The Apply button shows up only while a font size change is pending. Changing the size alone
    // does not mark fonts dirty; Apply does, and clears the pending flag.
    EXPECT_FALSE(ui.HasWidget("Apply New Font Size"));
    ASSERT_TRUE(ui.Click("##fontSize"));
    EXPECT_TRUE(app.fontSizePending);
    EXPECT_FALSE(app.fontsDirty);
    ASSERT_TRUE(ui.Click("Apply New Font Size"));
    EXPECT_TRUE(app.fontsDirty);
    EXPECT_FALSE(app.fontSizePending);

    ASSERT_TRUE(ui.Click("##fontScale"));
    // A scale change is applied to io.FontGlobalScale at once, with no Apply step.
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, app.fontScale);

    // Picking a theme applies it; picking it again re-applies it over other colour edits.
    ASSERT_TRUE(ui.Click("##Theme"));
    ASSERT_TRUE(ui.Click("Light"));
    EXPECT_EQ(app.themeIndex, 1);
    ImGuiStyle light;
    ImGui::StyleColorsLight(&light);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, light.Colors[ImGuiCol_WindowBg].x);
    // One colour is changed so that picking the same theme again must visibly rewrite it.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x = 0.123f;
    ASSERT_TRUE(ui.Click("##Theme"));
    ASSERT_TRUE(ui.Click("Light"));
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, light.Colors[ImGuiCol_WindowBg].x);
}

TEST_F(ProfilesTabTest, SaveAndResetLayout) {
    // The layout file is written in the working folder and holds this test window's section.
    ASSERT_TRUE(ui.Click("Save Layout"));
    ASSERT_TRUE(fs::is_regular_file("imgui_layout.ini"));
    EXPECT_NE(ReadTestFile("imgui_layout.ini").find("[Window][Profiles test]"), std::string::npos);
    ASSERT_TRUE(ui.Click("Reset Layout")) << "a missing default_layout.ini is not an error";
    // The saved layout becomes the default, so the second Reset Layout has a file to load. The
    // frame after it draws with that layout.
    fs::copy_file("imgui_layout.ini", "default_layout.ini");
    ASSERT_TRUE(ui.Click("Reset Layout"));
    ui.Frame();
}

}  // namespace
