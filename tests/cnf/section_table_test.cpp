/*
 * Tests the section editor: LoadCnfSectionTable reads one section of the editor text into
 * app.cnfSectionTable, or appends a default block when no header matches, and
 * ApplySectionToCnfText writes a table back in place of that section's block. Both calls, like
 * WriteTextFile, report through app.statusText and app.statusLevel, so each test resets the shared
 * app state before and after. WriteTextFile trims the text, keeps an existing file's mode and
 * warns when the saved text no longer loads. A failed write changes nothing on disk.
 */
#include "cnf/section_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cnf/cnf_load.h"
#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace {

// The body an absent section is seeded with, in sorted key order, not the order the defaults table
// lists them: extendedKeyUsage, then keyUsage, then subjectAltName.
const std::string kDefaultBlockBody =
    "extendedKeyUsage = serverAuth\nkeyUsage = digitalSignature, keyEncipherment\nsubjectAltName = DNS:example.com\n";

// dir gives each test its own temporary directory for the files it saves.
class SectionTableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAppState(); }
    void TearDown() override { ResetAppState(); }
    TempDir dir;
};

TEST_F(SectionTableTest, LoadReadsOneSectionOrSeedsDefaults) {
    struct Case {
        const char* name;
        std::string text;
        std::string section;
        SectionTable table;
        std::string textAfter;  // the editor text afterwards
    };
    const SectionTable defaults = {{"keyUsage", "digitalSignature, keyEncipherment"},
                                   {"extendedKeyUsage", "serverAuth"},
                                   {"subjectAltName", "DNS:example.com"}};
    // k0 stands before any header, and "no equals here" and "# c = x" are no entries, so section a
    // yields only k1 and k2, with the spaces around keys and values trimmed.
    const std::string twoSections = "k0 = before\n[a]\n k1 =  v1 \nk2=v2\nno equals here\n# c = x\n[b]\nx = y\n";
    const Case cases[] = {
        {"two entries, trimmed", twoSections, "a", {{"k1", "v1"}, {"k2", "v2"}}, twoSections},
        {"header in another case", "[V3_Req]\nKey = v\n", "v3_req", {{"Key", "v"}}, "[V3_Req]\nKey = v\n"},
        {"section given twice is merged",
         "[a]\nk = 1\n[b]\n[a]\nk = 2\nj = 3\n",
         "a",
         {{"k", "2"}, {"j", "3"}},
         "[a]\nk = 1\n[b]\n[a]\nk = 2\nj = 3\n"},
        {"comment after a value stays", "[a]\nk = v # note\n", "a", {{"k", "v # note"}}, "[a]\nk = v # note\n"},
        {"value holding '='", "[a]\nk = x=y\n", "a", {{"k", "x=y"}}, "[a]\nk = x=y\n"},
        // A header with no entries keeps nothing: defaults applied to it would change what the file means.
        {"found but empty", "[a]\n# nothing\n[b]\nx = y\n", "a", {}, "[a]\n# nothing\n[b]\nx = y\n"},
        // OpenSSL reads what follows the "]" as no part of the header: these lines still end [a].
        {"next header with a comment", "[a]\nk = 1\n[b] # note\nj = 2\n[c]#x\nl = 3\n", "a", {{"k", "1"}},
         "[a]\nk = 1\n[b] # note\nj = 2\n[c]#x\nl = 3\n"},
        {"own header with a comment", "[a]\nk = 1\n[b] # note\nj = 2\n[c]#x\nl = 3\n", "b", {{"j", "2"}},
         "[a]\nk = 1\n[b] # note\nj = 2\n[c]#x\nl = 3\n"},
        {"unclosed header ends it too", "[a]\nk = 1\n[b # x]\nj = 2\n", "a", {{"k", "1"}},
         "[a]\nk = 1\n[b # x]\nj = 2\n"},
        {"absent: block appended under the name as given", "[b]\nx = y\n", "New", defaults,
         "[b]\nx = y\n\n[New]\n" + kDefaultBlockBody},
        {"empty text", "", "s", defaults, "\n[s]\n" + kDefaultBlockBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.cnfEditorText = c.text;
        // The stale entry shows that a load replaces the whole table instead of merging into it,
        // even when the section is found but empty.
        app.cnfSectionTable = {{"stale", "x"}};
        EXPECT_TRUE(LoadCnfSectionTable(app.cnfEditorText, c.section));
        EXPECT_EQ(app.cnfSectionTable, c.table);
        // Only an absent section changes the text: a newline, the header as given and the default
        // body are appended, even to an empty text. A found section leaves the text as it was.
        EXPECT_EQ(app.cnfEditorText, c.textAfter);
    }
}

TEST_F(SectionTableTest, ApplyReplacesTheBlockOrAppendsIt) {
    struct Case {
        const char* name;
        std::string text;
        std::string result;
    };
    // The keys and values carry spaces and are listed out of key order. A block with no earlier
    // keys gets them trimmed and sorted, so "a = 1" comes before "b = 2".
    const SectionTable table = {{"b", "2"}, {" a ", " 1 "}};
    const std::string block = "[s]\na = 1\nb = 2\n";
    const Case cases[] = {
        {"empty text becomes the block", "", block},
        {"followed by another section", "x = 0\n[s]\nold = 1\n\n# c\n[t]\ny = 2\n",
         "x = 0\n" + block + "\n[t]\ny = 2\n"},
        {"last section, to the end", "[t]\ny = 2\n[s]\nold = 1\n", "[t]\ny = 2\n" + block},
        {"absent, no final LF", "[t]\ny = 2", "[t]\ny = 2\n" + block},
        {"absent, final LF", "[t]\ny = 2\n", "[t]\ny = 2\n" + block},
        {"spaces inside the brackets are another header", "[ s ]\nold = 1\n", "[ s ]\nold = 1\n" + block},
        {"other case is another header", "[S]\nold = 1\n", "[S]\nold = 1\n" + block},
        // "[s]" in a comment or a value is not the header.
        {"header named in an earlier comment", "# see [s]\nk = [s]\n[s]\nold = 1\n[t]\ny = 2\n",
         "# see [s]\nk = [s]\n" + block + "\n[t]\ny = 2\n"},
        // An indented next header (which the section list shows) ends the block.
        {"indented next header", "[s]\nold = 1\n  [t]\ny = 2\n", block + "\n  [t]\ny = 2\n"},
        {"indented own header", "\t[s] \nold = 1\n", block},
        // The keys the block had keep its order, so a value that names an earlier key still finds it; keys
        // it lacked follow in key order, and keys it had that the table lacks are gone.
        {"file order kept, new keys after", "[s]\nb = $z\n# c\nz = old\n", "[s]\nb = 2\na = 1\n"},
        {"file order with the removed key in between", "[s]\nb = 0\ngone = 1\na = 0\n", "[s]\nb = 2\na = 1\n"},
        {"key given twice is written once", "[s]\nb = 0\nb = 1\n[t]\n", "[s]\nb = 2\na = 1\n\n[t]\n"},
        // A comment after a header: the header is found and keeps it, and the next one ends the block.
        {"headers with comments", "[s] # mine\nold = 1\n[t] # next\ny = 2\n",
         "[s] # mine\na = 1\nb = 2\n\n[t] # next\ny = 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // The header matches only as a whole line whose trimmed text is "[s]", perhaps followed by
        // a comment. "[ s ]" and "[S]" are other headers, so the block is appended after them. A
        // replaced block drops its old comment lines and ends with a blank line before the next
        // header.
        ApplySectionToCnfText(text, "s", table);
        EXPECT_EQ(text, c.result);
    }
}

TEST_F(SectionTableTest, EditedEmptySectionIsWrittenOnce) {
    app.cnfEditorText = "[a]\n\n[b]\nx = y\n";
    ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, "a"));
    EXPECT_TRUE(app.cnfSectionTable.empty());
    app.cnfSectionTable["keyUsage"] = "critical, digitalSignature";
    ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, "a"));
    // The blank line of the empty section is replaced by the block, not kept beside it. The added
    // key is written once, followed by the one blank line that separates it from [b].
    EXPECT_EQ(app.cnfEditorText, "[a]\nkeyUsage = critical, digitalSignature\n\n[b]\nx = y\n");
}

// Every section loaded and applied unchanged gives the text back, apart from its comment lines.
TEST_F(SectionTableTest, UneditedApplyKeepsTheEntries) {
    const std::string text =
        "[ca] # the CA\ndir = ./demoCA # where\n# a comment\ncerts = $dir/certs\ndatabase = $dir/index.txt\n"
        "[b]#next\nz = 1\ny = $z\n[empty]\n# nothing\n[last]\nk = v";
    app.cnfEditorText = text;
    for (const char* section : {"ca", "b", "empty", "last"}) {
        SCOPED_TRACE(section);
        ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, section));
        ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, section));
    }
    // Comments after headers and values stay, and comment lines inside blocks are gone. Every
    // block but the last gains a blank line before the next header, and the last line, which had
    // no newline, gains one.
    EXPECT_EQ(app.cnfEditorText,
              "[ca] # the CA\ndir = ./demoCA # where\ncerts = $dir/certs\ndatabase = $dir/index.txt\n\n"
              "[b]#next\nz = 1\ny = $z\n\n[empty]\n\n[last]\nk = v\n");
}

TEST_F(SectionTableTest, PlaceholderIsNoSection) {
    // Both the placeholder of the section list and an empty name are refused by load and apply
    // alike. The text and the table stay as they were, and the status asks for a section at
    // warning level.
    for (const std::string& section : {std::string(kNoSectionsFound), std::string()}) {
        SCOPED_TRACE(section);
        app.cnfEditorText = "# no sections\n";
        app.cnfSectionTable = {{"k", "v"}};
        EXPECT_FALSE(LoadCnfSectionTable(app.cnfEditorText, section));
        EXPECT_FALSE(ApplySectionToCnfText(app.cnfEditorText, section));
        EXPECT_EQ(app.cnfEditorText, "# no sections\n");
        EXPECT_EQ(app.cnfSectionTable, (SectionTable{{"k", "v"}}));
        EXPECT_EQ(app.statusText, "Select a section first.");
        EXPECT_EQ(app.statusLevel, kStatusWarning);
    }
}

TEST_F(SectionTableTest, WriteTextFileTrimsAndReports) {
    const std::string path = dir / "out.cnf";
    // Leading blank lines, the indent before the first header and trailing newlines are all
    // trimmed, so the file ends with no final newline.
    EXPECT_TRUE(WriteTextFile("\n\n  [a]\nk = v\n\n", path.c_str()));
    EXPECT_EQ(ReadTestFile(path), "[a]\nk = v");
    EXPECT_EQ(app.statusText, path + " Saved.");
    EXPECT_EQ(app.statusLevel, kStatusInfo);

    // An existing file keeps its mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Overwriting an existing file keeps the 0640 it was given, instead of the mode a newly
    // created file would get.
    EXPECT_TRUE(WriteTextFile("[b]\n", path.c_str()));
    EXPECT_EQ(ReadTestFile(path), "[b]");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A text that no longer loads is saved, and the status says so at once.
    EXPECT_TRUE(WriteTextFile("[a]\ncerts = $dir/certs\ndir = x\n", path.c_str()));
    // The text is written although certs names $dir before dir is defined. The status appends the
    // load failure with its line, and the level becomes a warning instead of info.
    EXPECT_EQ(ReadTestFile(path), "[a]\ncerts = $dir/certs\ndir = x");
    EXPECT_EQ(app.statusText,
              path + " Saved. Warning: this configuration text does not load: variable has no value (line 2)");
    EXPECT_EQ(app.statusLevel, kStatusWarning);
}

TEST_F(SectionTableTest, WriteFailureKeepsTheOldFile) {
    std::filesystem::create_directory(dir / "folder");
    // A missing parent directory, a directory standing where the file would go, and an empty path
    // each make the write fail with the path in the status.
    const std::string cases[] = {dir / "missing/out.cnf", dir / "folder", ""};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(WriteTextFile("[a]\n", path.c_str()));
        EXPECT_EQ(app.statusText, "Failed to write: " + path);
        EXPECT_EQ(app.statusLevel, kStatusWarning);
    }
    // The failed write created no parent directory, and the existing folder stays an empty
    // directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

// The shell's ">" refuses a link loop; the save once replaced the link by a file and said "Saved.".
TEST_F(SectionTableTest, LinkLoopIsNoSaveTarget) {
    const std::string loop = dir / "loop.cnf";
    std::filesystem::create_symlink("other.cnf", loop);
    // The two links point at each other, so opening either one cannot reach a file.
    std::filesystem::create_symlink("loop.cnf", dir / "other.cnf");
    EXPECT_FALSE(WriteTextFile("[a]\n", loop.c_str()));
    EXPECT_EQ(app.statusText, "Failed to write: " + loop);
    EXPECT_EQ(app.statusLevel, kStatusWarning);
    // The failed save leaves the link in place, still naming other.cnf, instead of a regular file
    // written over it.
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
    EXPECT_EQ(std::filesystem::read_symlink(loop), "other.cnf");
}

}  // namespace
