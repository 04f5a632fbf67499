/*
 * Tests loading and saving the command history file "history.log" in a fresh temporary working
 * folder, with the global app state reset before each test. LoadHistory replaces
 * app.commandHistory with the file's non-empty lines, and SaveHistory writes the list one entry
 * per line. A failed save or load throws nothing, and a failed save leaves both the list and any
 * earlier file as they were.
 */
#include "settings/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"

namespace {

// dir is declared before cd, so the folder exists when the chdir happens, and cd is destroyed
// first, leaving the folder before it is removed.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAppState(); }
    TempDir dir;
    ScopedChdir cd{dir.path()};
};

}  // namespace

// Each case rewrites the file and seeds a stale entry, so an equal result shows that the load
// replaces the list. Lines of only spaces are kept, nothing is trimmed, and the CR before each LF
// is dropped, so "a\r\nb\r\n\r\nc" gives three entries.
TEST_F(HistoryTest, LoadKeepsNonEmptyLinesAsRead) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"blank lines dropped", "a\n\nb\n\n\nc\n", {"a", "b", "c"}},
        {"blanks-only line kept", "a\n   \nb\n", {"a", "   ", "b"}},
        {"not trimmed", "  a \t\n", {"  a \t"}},
        {"CR LF", "a\r\nb\r\n\r\nc", {"a", "b", "c"}},
        {"no final line end", "x", {"x"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTestFile("history.log", c.file);
        app.commandHistory = {"stale"};
        LoadHistory();
        EXPECT_EQ(app.commandHistory, c.expected);
    }
}

TEST_F(HistoryTest, MissingFileGivesEmptyHistory) {
    app.commandHistory = {"stale"};
    LoadHistory();
    EXPECT_TRUE(app.commandHistory.empty());
}

TEST_F(HistoryTest, LoadHasNoSizeLimit) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "openssl genpkey " + std::to_string(i) + "\n";
    WriteTestFile("history.log", text);
    LoadHistory();
    EXPECT_EQ(app.commandHistory.size(), 50u);
}

TEST_F(HistoryTest, SaveWritesOneEntryPerLine) {
    app.commandHistory = {"a", "b", "c"};
    SaveHistory();
    EXPECT_EQ(ReadTestFile("history.log"), "a\nb\nc\n");
    EXPECT_EQ(app.commandHistory.size(), 3u);

    app.commandHistory.clear();
    SaveHistory();
    EXPECT_TRUE(std::filesystem::exists("history.log"));
    EXPECT_EQ(std::filesystem::file_size("history.log"), 0u);
}

// Entries are written without escaping, so one entry holding a line break reads back as two.
TEST_F(HistoryTest, EntryWithLineBreakComesBackAsTwo) {
    app.commandHistory = {"first\nsecond"};
    SaveHistory();
    LoadHistory();
    EXPECT_EQ(app.commandHistory, (std::vector<std::string>{"first", "second"}));
}

// A folder in place of the file makes both calls fail: the save keeps the list, the load empties
// it, and the save leaves no other entry in the working folder.
TEST_F(HistoryTest, UnwritableTargetIsSilentAndKeepsList) {
    std::filesystem::create_directory("history.log");
    app.commandHistory = {"a", "b"};
    EXPECT_NO_THROW(SaveHistory());
    EXPECT_EQ(app.commandHistory.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory("history.log"));
    EXPECT_NO_THROW(LoadHistory());
    EXPECT_TRUE(app.commandHistory.empty());
    // No temporary file left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(".")) entries += e.path().filename() != "history.log";
    EXPECT_EQ(entries, 0);
}

// The folder loses its write bit while the file itself stays writable, so the old content
// surviving shows the save must create a new entry rather than rewrite the file in place.
// Permissions are restored before the check so the folder can still be removed.
TEST_F(HistoryTest, FailedSaveKeepsOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    WriteTestFile("history.log", "old\n");
    std::filesystem::permissions(".", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    app.commandHistory = {"new"};
    SaveHistory();
    std::filesystem::permissions(".", std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadTestFile("history.log"), "old\n");
}
