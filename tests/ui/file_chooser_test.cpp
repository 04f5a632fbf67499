/*
 * Tests the shared file chooser dialog by driving it through a UI harness that runs frames and
 * clicks its items. SetUp fills a temporary folder with files of several extensions, a subfolder
 * and a folder whose permissions are removed. Each test opens the chooser under a key with a
 * filter list. Caller builds the per-frame draw function: on the frame Display returns true it
 * counts the close, saves IsOk and the chosen path, then closes the dialog, so tests read closes,
 * ok and path afterwards. Names turns Entries into strings, with a "[Dir] " prefix on folders.
 */
#include "ui/file_chooser.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"

namespace {

const char* const kOdd = "50%d\\x.cnf";  // '%' and '\' are ordinary file-name characters here

class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.cnf", "b.pem", "c", kOdd}) WriteTestFile(dir / name, "x\n");
        std::filesystem::create_directory(dir / "sub");
        WriteTestFile(dir / "sub/inner.cnf", "y\n");
        std::filesystem::create_directory(dir / "locked");
        WriteTestFile(dir / "locked/hidden.cnf", "z\n");
        // Mode 0 takes away every permission, so a non-root user can neither list this folder nor
        // reach hidden.cnf inside it; the unreadable-folder test depends on this.
        chmod((dir / "locked").c_str(), 0);
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the locked folder gets its
        // permissions back while dir still exists and its contents can be reached again.
        chmod((dir / "locked").c_str(), 0700);
        // chooser is one instance shared by every test, so a dialog left open here would still be
        // open in the next test.
        chooser.Close();
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        // The prefix lets the expected lists show folders apart from files, for example "[Dir]
        // sub" next to "a.cnf".
        for (const auto& e : chooser.Entries()) out.push_back((e.isFolder ? "[Dir] " : "") + e.name);
        return out;
    }

    // Displays the dialog once a frame as a caller does; remembers the frame's result.
    UiHarness::DrawFn Caller(const std::string& key) {
        return [this, key] {
            // Display returns true only on the frame the dialog finishes, whether by OK, Cancel or
            // double-click, so closes counts finished dialogs.
            if (chooser.Display(key, ImGuiWindowFlags_NoCollapse, ImVec2(800, 600))) {
                ++closes;
                ok = chooser.IsOk();
                path = chooser.GetFilePathName();
                // Closing here is what makes IsOpened("K") false afterwards, and lets the next
                // Open start over.
                chooser.Close();
            }
        };
    }

    TempDir dir;
    // A reference to the singleton; the fixture neither creates nor owns it.
    FileChooser& chooser = FileChooser::Instance();
    UiHarness ui;
    int closes = 0;
    bool ok = false;
    std::string path;
};

// Folders come first and are listed whatever the filter, even when no file matches (".key"). Files
// follow in byte order, which puts kOdd ("5...") before "a.cnf". ".*" matches "c", which has no
// extension, and ".crt" matches nothing.
TEST_F(FileChooserTest, ListsFoldersFirstThenFilteredFiles) {
    struct Case {
        const char* filters;
        std::vector<std::string> names;
    } const cases[] = {
        {".cnf", {"[Dir] locked", "[Dir] sub", kOdd, "a.cnf"}},
        {".pem,.cnf", {"[Dir] locked", "[Dir] sub", kOdd, "a.cnf", "b.pem"}},
        {".crt,.*", {"[Dir] locked", "[Dir] sub", kOdd, "a.cnf", "b.pem", "c"}},
        {".key", {"[Dir] locked", "[Dir] sub"}},
    };
    for (const Case& c : cases) {
        // Open lists the folder at once, so Entries can be checked without drawing a frame.
        chooser.Open("K", "Pick", c.filters, dir.path(), 1, 8, 250);
        EXPECT_EQ(Names(), c.names) << c.filters;
        EXPECT_EQ(chooser.CurrentFolder(), dir.path());
    }
}

// A single click on a file only selects it, so closes stays 0; OK then finishes the dialog. The
// path must equal the file on disk exactly: "c" gets no extension from the ".*" filter, and kOdd
// keeps its '%' and '\'.
TEST_F(FileChooserTest, ConfirmReturnsTheChosenPathAsItIsOnDisk) {
    struct Case {
        const char* filters;
        std::string file;
    } const cases[] = {{".*", "c"}, {".cnf", kOdd}, {".cnf", "a.cnf"}, {".cnf,.pem", "b.pem"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        closes = 0;
        chooser.Open("K", "Pick", c.filters, dir.path());
        auto draw = Caller("K");
        // Two frames are drawn first so the dialog window and its rows exist before the harness
        // looks for them by label.
        ui.Frames(2, draw);
        ASSERT_TRUE(ui.Click("FileChooser/" + c.file, draw));
        EXPECT_EQ(closes, 0);
        ASSERT_TRUE(ui.Click("FileChooser/OK", draw));
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(ok);
        EXPECT_EQ(path, dir / c.file);  // no filter extension appended to "c"
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(chooser.IsOpened("K"));
    }
}

// Cancel also ends the dialog and makes Display return true, but IsOk is false. A double-click on
// a file confirms it in one step; closes goes to 2 because the counter is not reset between the
// two parts.
TEST_F(FileChooserTest, CancelAndDoubleClick) {
    chooser.Open("K", "Pick", ".cnf", dir.path());
    auto draw = Caller("K");
    ui.Frames(2, draw);
    ui.Click("FileChooser/a.cnf", draw);
    ui.Click("FileChooser/Cancel", draw);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(ok);

    chooser.Open("K", "Pick", ".cnf", dir.path());
    ui.Frames(2, draw);
    ui.DoubleClick("FileChooser/a.cnf", draw);
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, dir / "a.cnf");
}

TEST_F(FileChooserTest, NavigatesIntoFoldersAndBack) {
    chooser.Open("K", "Pick", ".cnf", dir.path());
    auto draw = Caller("K");
    ui.Frames(2, draw);
    // A single click on a folder opens it rather than selecting it; the list then holds only
    // inner.cnf, with no "[Dir]" entries.
    ASSERT_TRUE(ui.Click("FileChooser/sub", draw));
    EXPECT_EQ(chooser.CurrentFolder(), dir / "sub");
    EXPECT_EQ(Names(), std::vector<std::string>{"inner.cnf"});
    ui.Click("FileChooser/inner.cnf", draw);
    ui.Click("FileChooser/OK", draw);
    // The confirmed path joins the current folder with the file name.
    EXPECT_EQ(path, dir / "sub/inner.cnf");

    chooser.Open("K", "Pick", ".cnf", dir / "sub");
    ui.Frames(2, draw);
    // "Parent Folder" moves up exactly one level, from sub back to dir.
    ASSERT_TRUE(ui.Click("FileChooser/Parent Folder", draw));
    EXPECT_EQ(chooser.CurrentFolder(), dir.path());
}

TEST_F(FileChooserTest, UnreadableOrMissingFolderListsNothingAndNeverThrows) {
    chooser.Open("K", "Pick", ".*", dir.path());
    auto draw = Caller("K");
    ui.Frames(2, draw);
    // An unreadable folder is still entered: CurrentFolder changes even though listing it fails.
    ASSERT_TRUE(ui.Click("FileChooser/locked", draw));
    EXPECT_EQ(chooser.CurrentFolder(), dir / "locked");
    // For root, listing succeeds and hidden.cnf would appear, so the empty check is skipped.
    if (geteuid() != 0) {  // root reads every folder
        EXPECT_TRUE(chooser.Entries().empty());
    }
    ui.Frames(2, draw);

    // Opening a folder that does not exist neither throws nor lists anything.
    EXPECT_NO_THROW(chooser.Open("K", "Pick", ".*", dir / "no/such/folder"));
    EXPECT_TRUE(chooser.Entries().empty());
    ui.Frames(2, draw);
    // OK stays disabled while nothing is chosen.
    ui.Click("FileChooser/OK", draw);
    // With no file selected, clicking OK does not finish the dialog, so closes stays 0.
    EXPECT_EQ(closes, 0);
}

TEST_F(FileChooserTest, DrawsOnlyUnderItsKeyAndOncePerFrame) {
    chooser.Open("CnfFileDlg", "Select OpenSSL .cnf", ".cnf", dir.path(), 1, 8, 250);
    int shownFirst = 0, shownSecond = 0;
    ui.Frames(2, [&] {
        // Display returns false for any key other than the one the dialog was opened with.
        EXPECT_FALSE(chooser.Display("InspectFileDlg"));
        chooser.Display("CnfFileDlg");
        EXPECT_FALSE(chooser.Display("CnfFileDlg"));  // second call in the same frame
    });
    // A confirmation while both calls run: only the first call of the frame reports it.
    ui.Click("FileChooser/a.cnf", [&] { chooser.Display("CnfFileDlg"); });
    ui.Click("FileChooser/OK", [&] {
        if (chooser.Display("CnfFileDlg")) ++shownFirst;
        if (chooser.Display("CnfFileDlg")) ++shownSecond;
    });
    // The confirmation is reported once: by the first Display call of the frame, and not by a
    // second call under the same key.
    EXPECT_EQ(shownFirst, 1);
    EXPECT_EQ(shownSecond, 0);
    EXPECT_TRUE(chooser.IsOk());
}

}  // namespace
