/*
 * Tests how the CA folder is set up: the workspace layout built at start-up, the exact bytes of
 * fresh files, how existing files and wrong-kind entries are handled, failure messages, and
 * permission narrowing. InitCaWorkspace and InitCryptoState work on demoCA under the working
 * directory. InitCaDirectory takes an explicit base path. Every call reports through the shared
 * global app state, so each check clears that state first.
 */
#include "ca/ca_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/file_protection.h"
#include "settings/app_state.h"
#include "support/ca_fixtures.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

// Clears every app field the CA calls write, so a check sees only what the call under test set,
// not what an earlier case left.
void ResetCaState() {
    app.pkiReady = false;
    app.statusText.clear();
    app.statusLevel = kStatusInfo;
    app.outputText.clear();
}

// One starting state of demoCA: prepare builds it before the run, ready is the expected
// app.pkiReady, and present and absent are the paths expected to exist or not afterwards.
struct WorkspaceCase {
    const char* name;
    std::function<void(const std::string& base)> prepare;
    bool ready;
    std::vector<std::string> present;  // relative to the base after the run
    std::vector<std::string> absent;
};

TEST(CaWorkspace, LayoutFromStartUpCheck) {
    // Taken together, the cases show the creation order: private, certs, newcerts, crl, index.txt,
    // serial, crlnumber, private/.rand. Creation stops at the first entry of the wrong kind, so
    // entries before it exist and the rest do not.
    const std::vector<WorkspaceCase> cases = {
        {"empty folder",
         [](const std::string&) {},
         true,
         {"private", "certs", "newcerts", "crl", "index.txt", "serial", "crlnumber", "private/.rand"},
         {}},
        {"second run keeps files",
         [](const std::string& base) {
             fs::create_directories(base);
             // A non-default number, so that a second run which overwrote crlnumber with the fresh
             // "1000\n" would show.
             WriteTestFile(base + "/crlnumber", "1A2F\n");
             WriteTestFile(base + "/index.txt", "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n");
         },
         true,
         {"crlnumber", "index.txt", "serial"},
         {}},
        {"file named certs",
         [](const std::string& base) {
             fs::create_directories(base);
             // A regular file where the certs folder belongs: private, made before it, exists, and
             // nothing after certs is made.
             WriteTestFile(base + "/certs", "");
         },
         false,
         {"private"},
         {"newcerts", "crl", "index.txt", "serial", "crlnumber", "private/.rand"}},
        {"directory named index.txt",
         [](const std::string& base) { fs::create_directories(base + "/index.txt"); },
         false,
         {"private", "certs", "newcerts", "crl"},
         {"serial", "crlnumber", "private/.rand"}},
    };
    for (const WorkspaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string base = tmp / "demoCA";
        c.prepare(base);
        ResetCaState();
        {
            // InitCaWorkspace resolves demoCA against the working directory, so it runs inside
            // tmp. The block restores the directory before the checks.
            ScopedChdir cd(tmp.path());
            InitCaWorkspace();
        }
        EXPECT_EQ(app.pkiReady, c.ready);
        for (const std::string& p : c.present) EXPECT_TRUE(fs::exists(base + "/" + p)) << p;
        for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(base + "/" + p)) << p;
        if (c.ready) {
            // On success the message names the absolute path of the folder.
            EXPECT_EQ(app.statusText, "[demoCA] CA directory initialized at: " + fs::absolute(base).string());
            EXPECT_EQ(app.statusLevel, kStatusSuccess);
            EXPECT_EQ(FileMode(base + "/private"), 0700u);
        } else {
            EXPECT_EQ(app.statusText, "demoCA dir Error!");
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_EQ(app.outputText, "demoCA dir Error!");
        }
    }
}

TEST(CaWorkspace, FreshFilesHoldExactBytesAndExistingOnesAreKept) {
    TempDir tmp;
    const std::string base = tmp / "demoCA";
    ASSERT_TRUE(InitCaDirectory(base));
    EXPECT_EQ(ReadTestFile(base + "/index.txt"), "");
    EXPECT_EQ(ReadTestFile(base + "/private/.rand"), "");
    // Fresh serial and crlnumber both start at hex 1000 with a trailing newline, while index.txt
    // and .rand start empty.
    EXPECT_EQ(ReadTestFile(base + "/serial"), "1000\n");
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1000\n");

    WriteTestFile(base + "/crlnumber", "1A2F\n");
    WriteTestFile(base + "/index.txt", "R\t300101000000Z\t260101000000Z\t1000\tunknown\t/CN=a\n");
    ASSERT_TRUE(InitCaDirectory(base));
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1A2F\n");
    EXPECT_EQ(ReadTestFile(base + "/index.txt"), "R\t300101000000Z\t260101000000Z\t1000\tunknown\t/CN=a\n");
}

TEST(CaWorkspace, WideExistingPrivateFolderIsNarrowed) {
    TempDir tmp;
    const std::string base = tmp / "demoCA";
    fs::create_directories(base + "/private");
    // perms::all gives 0777, so this shows that a folder which already exists is narrowed too, not
    // only a fresh one.
    fs::permissions(base + "/private", fs::perms::all);
    ASSERT_TRUE(InitCaDirectory(base));
    EXPECT_EQ(FileMode(base + "/private"), 0700u);
}

TEST(CaWorkspace, DirectoryThatCannotBeCreatedNamesPathAndReason) {
    TempDir tmp;
    // blocker is a regular file, so no folder can be made beneath it and InitCaDirectory must
    // fail.
    WriteTestFile(tmp / "blocker", "");
    const std::string base = tmp / "blocker/demoCA";
    ResetCaState();
    EXPECT_FALSE(InitCaDirectory(base));
    // rfind with position 0 is a prefix test. The next check requires some reason text after
    // "Error: ".
    EXPECT_EQ(app.statusText.rfind("[demoCA] Failed to create directory: " + base + " Error: ", 0), 0u)
        << app.statusText;
    EXPECT_GT(app.statusText.size(), ("[demoCA] Failed to create directory: " + base + " Error: ").size());
    EXPECT_EQ(app.statusLevel, kStatusError);
}

TEST(CaWorkspace, EnsureDirectoryAndCreateFileIfMissingRefuseTheOtherKind) {
    TempDir tmp;
    WriteTestFile(tmp / "file", "keep");
    fs::create_directories(tmp / "dir");
    ResetCaState();
    EXPECT_FALSE(EnsureDirectory(tmp / "file"));
    EXPECT_FALSE(CreateFileIfMissing(tmp / "dir", "x"));
    // Both return false without a status message, leaving the report to their callers.
    EXPECT_EQ(app.statusText, "");  // neither has a message of its own
    EXPECT_TRUE(EnsureDirectory(tmp / "a/b/c"));
    // An existing regular file counts as success and keeps its content "keep" rather than "other".
    EXPECT_TRUE(CreateFileIfMissing(tmp / "file", "other"));
    EXPECT_EQ(ReadTestFile(tmp / "file"), "keep");
}

// The create step meeting what another process put there after the check (openssl ca renaming index.txt.new
// into place): a file counts as present and is kept; a folder is refused as the check refuses it.
TEST(CaWorkspace, FileThatAppearsAfterTheCheckCountsAsPresent) {
    TempDir tmp;
    WriteTestFile(tmp / "index.txt", "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n");
    fs::create_directories(tmp / "crlnumber");
    ResetCaState();
    // A file already present counts as created and its bytes are kept. A directory makes the call
    // fail, again with no status message.
    EXPECT_TRUE(CreateMissingFile(tmp / "index.txt", ""));
    EXPECT_EQ(ReadTestFile(tmp / "index.txt"), "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n");
    EXPECT_FALSE(CreateMissingFile(tmp / "crlnumber", "1000\n"));
    EXPECT_EQ(app.statusText, "");
    EXPECT_TRUE(CreateMissingFile(tmp / "serial", "1000\n"));
    EXPECT_EQ(ReadTestFile(tmp / "serial"), "1000\n");
}

TEST(CaWorkspace, UnwritableFileRemovesThePartialCopy) {
    TempDir tmp;
    ResetCaState();
    {
        FileSizeLimit limit(2);
        // With the size limit in scope the write fails. The call must name the path in the status
        // and leave no partial serial behind.
        EXPECT_FALSE(CreateFileIfMissing(tmp / "serial", "1000\n"));
    }
    EXPECT_EQ(app.statusText, "[demoCA] Failed to write to file: " + (tmp / "serial"));
    EXPECT_FALSE(fs::exists(tmp / "serial"));
}

TEST(CaWorkspace, StartUpCreatesNothingWithoutUsePki) {
    TempDir tmp;
    ScopedChdir cd(tmp.path());
    ResetCaState();
    // app is shared by every test, so usePKI is saved here and restored at the end.
    const bool saved = app.usePKI;
    app.usePKI = false;
    // With usePKI off, start-up creates no demoCA and leaves pkiReady false. With it on, the whole
    // layout appears in the working directory.
    InitCryptoState();
    EXPECT_FALSE(fs::exists("demoCA"));
    EXPECT_FALSE(app.pkiReady);
    app.usePKI = true;
    InitCryptoState();
    EXPECT_TRUE(app.pkiReady);
    EXPECT_TRUE(fs::exists("demoCA/crlnumber"));
    app.usePKI = saved;
}

TEST(TightenDacl, OwnerOnlyModesAreReadBack) {
    TempDir tmp;
    WriteTestFile(tmp / "key.pem", "x");
    // perms::all starts both entries at 0777. TightenDacl must leave a file at 0600 and a folder
    // at 0700, and it returns false for a path that does not exist.
    fs::permissions(tmp / "key.pem", fs::perms::all);
    fs::create_directories(tmp / "private");
    fs::permissions(tmp / "private", fs::perms::all);
    EXPECT_TRUE(TightenDacl(tmp / "key.pem"));
    EXPECT_EQ(FileMode(tmp / "key.pem"), 0600u);
    EXPECT_TRUE(TightenDacl(tmp / "private"));
    EXPECT_EQ(FileMode(tmp / "private"), 0700u);
    EXPECT_FALSE(TightenDacl(tmp / "missing"));
}

}  // namespace
