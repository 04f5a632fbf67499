// Profile list, deletion and the zip bundle, in a temporary working folder; unzip and openssl read the bundle.
#include "settings/profile_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "settings/profile_load.h"
#include "support/ca_fixtures.h"
#include "support/cert_fixtures.h"
#include "support/profile_fixtures.h"
#include "support/ui_harness.h"
#include "util/files.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Resetting in both SetUp and TearDown keeps state set by one test, such as profile names or
// status text, from reaching the next. Each test also runs in its own temporary working folder.
class ProfileFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAppState(); }
    void TearDown() override { ResetAppState(); }
    TempDir dir;
    ScopedChdir cd{dir.path()};
};

using Names = std::vector<std::string>;

// With no profiles folder, the list holds only kNoProfileFound. Afterwards, names ending exactly
// in ".json" are taken from profiles/ and from the working folder. The suffix check is
// case-sensitive, so X.JSON and c.json.bak are out. The names are merged in sorted order, and
// both.json, present in both places, appears once.
TEST_F(ProfileFilesTest, ListCases) {
    ListProfiles();
    EXPECT_EQ(app.profileNames, Names{kNoProfileFound}) << "no profiles folder, no .json beside the executable";

    fs::create_directory("profiles");
    for (const char* f : {"profiles/b.json", "profiles/a.json", "profiles/X.JSON", "profiles/c.json.bak",
                          "profiles/both.json", "both.json", "here.json", "notes.txt"})
        WriteTestFile(f, "{}");
    fs::create_directory("profiles/d.json");
    // A folder and a FIFO named *.json are listed, so the kind of entry is not checked.
    ASSERT_EQ(::mkfifo("profiles/pipe.json", 0600), 0);
    ListProfiles();
    EXPECT_EQ(app.profileNames, (Names{"a.json", "b.json", "both.json", "d.json", "here.json", "pipe.json"}));

    // An unreadable folder contributes nothing, silently (root reads anyway, so only as another user).
    if (::getuid() != 0) {
        // With no permissions on profiles/, only the two working-folder names remain, and no
        // status is set.
        fs::permissions("profiles", fs::perms::none);
        ListProfiles();
        EXPECT_EQ(app.profileNames, (Names{"both.json", "here.json"}));
        fs::permissions("profiles", fs::perms::owner_all);
    }
}

// The selection follows the name, not the index: adding 0.json moves c.json from 2 to 3, and the
// index moves with it. When the name is gone, an index past the end is clamped to the last entry
// (3 becomes 1 for two names) and a negative one becomes 0.
TEST_F(ProfileFilesTest, RebuildKeepsTheSelectedNameOrClamps) {
    fs::create_directory("profiles");
    for (const char* f : {"profiles/a.json", "profiles/b.json", "profiles/c.json"}) WriteTestFile(f, "{}");
    ListProfiles();
    app.selectedProfileIndex = 2;  // c.json
    WriteTestFile("profiles/0.json", "{}");
    ListProfiles();
    EXPECT_EQ(app.profileNames[app.selectedProfileIndex], "c.json") << "the same name is found again";

    app.selectedProfileIndex = 3;
    fs::remove("profiles/c.json");
    fs::remove("profiles/b.json");
    ListProfiles();
    EXPECT_EQ(app.profileNames, (Names{"0.json", "a.json"}));
    EXPECT_EQ(app.selectedProfileIndex, 1) << "clamped to the shorter list";

    app.selectedProfileIndex = -4;
    ListProfiles();
    EXPECT_EQ(app.selectedProfileIndex, 0);
}

TEST_F(ProfileFilesTest, DeleteCases) {
    fs::create_directory("profiles");
    WriteTestFile("profiles/gone.json", "{}");
    WriteTestFile("profiles/kept.json", "{}");
    // DeleteProfile acts on app.profilePath, not on the selected list entry; the list is built
    // first so that the refresh after the delete can be seen.
    std::snprintf(app.profilePath, sizeof app.profilePath, "profiles/gone.json");
    ListProfiles();
    DeleteProfile();
    EXPECT_EQ(app.statusText, "Deleted profile: profiles/gone.json");
    EXPECT_EQ(app.outputText, app.statusText);
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_FALSE(fs::exists("profiles/gone.json"));
    EXPECT_EQ(app.profileNames, Names{"kept.json"});
    EXPECT_STREQ(app.profilePath, "profiles/gone.json") << "the path itself stays";

    // Nothing there: reported, and the list is refreshed anyway.
    WriteTestFile("profiles/new.json", "{}");
    // profilePath still names the removed file, so this delete reports it missing at error level,
    // yet the list is rebuilt and now shows new.json.
    DeleteProfile();
    EXPECT_EQ(app.statusText, "File not found: profiles/gone.json");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_EQ(app.profileNames, (Names{"kept.json", "new.json"}));

    // A removal the system refuses (a non-empty folder here).
    fs::create_directory("profiles/full.json");
    WriteTestFile("profiles/full.json/inside", "x");
    std::snprintf(app.profilePath, sizeof app.profilePath, "profiles/full.json");
    // Removing a non-empty folder fails; only the prefix and that some system text follows are
    // checked, because that text depends on the platform.
    DeleteProfile();
    EXPECT_EQ(app.statusText.rfind("Failed to delete profile:\n", 0), 0u) << app.statusText;
    EXPECT_GT(app.statusText.size(), std::string("Failed to delete profile:\n").size());
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_TRUE(fs::exists("profiles/full.json/inside"));
}

// "unzip -Z1" prints one entry name per line in stored order; only newline-terminated lines are
// taken.
std::vector<std::string> ZipEntries(const std::string& archive) {
    const ca_test::ShellRun r = ca_test::Shell("unzip -Z1 " + ShellQuote(archive));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t nl; (nl = r.output.find('\n', start)) != std::string::npos; start = nl + 1)
        names.push_back(r.output.substr(start, nl - start));
    return names;
}

// The exit code is not checked here; the callers compare the content they get back.
std::string ZipEntry(const std::string& archive, const std::string& name) {
    std::string out;
    RunCommand("unzip -p " + ShellQuote(archive) + " " + ShellQuote(name), &out);
    return out;
}

// A profile naming a real key, certificate and configuration, with every password key set.
json BundleProfile() {
    // File keys point at the fixtures made below, except that missing.pub does not exist and
    // caCertFilename is empty; two keys name the same CA key. Each password key holds a "secret-"
    // value, so a leak shows up in a plain search.
    json p = MakeValidProfile();
    p["keyFilename"] = "keys/leaf.key";
    p["certFilename"] = "keys/leaf.crt";
    p["pubKeyFilename"] = "missing.pub";
    p["caPubKeyFilename"] = "demoCA/private/cakey.pem";
    p["caKeyFilename"] = "demoCA/private/cakey.pem";
    p["caCertFilename"] = "";
    p["scriptFilename"] = "run.sh";
    p["cnfFilename"] = "ext/v3_tls.cnf";
    p["caCnfFilename"] = "ext/v3_ca_tls.cnf";
    for (const char* k : {"pfxPassword", "pfxPasswordEnc", "pkcs8PassEnc", "pkcs8Pass", "caPasswordEnc", "caPassword"})
        p[k] = std::string("secret-") + k;
    return p;
}

class ProfileBundleTest : public ProfileFilesTest {
protected:
    // Creates every file BundleProfile names except missing.pub; each configuration file holds
    // only the section header its type selects.
    void SetUp() override {
        ProfileFilesTest::SetUp();
        fs::create_directories("profiles");
        fs::create_directories("keys");
        fs::create_directories("demoCA/private");
        fs::create_directories("ext");
        certfix::MakeKey("keys/leaf.key", "ec384");
        certfix::MakeSelfSigned("keys/leaf.crt", "keys/leaf.key", "/CN=bundle");
        certfix::MakeKey("demoCA/private/cakey.pem", "ed25519");
        WriteTestFile("run.sh", "#!/bin/sh\n");
        WriteTestFile("ext/v3_tls.cnf", "[v3_req]\n");
        WriteTestFile("ext/v3_ca_tls.cnf", "[v3_ca_tls]\n");
    }
};

TEST_F(ProfileBundleTest, EntriesInOrderWithoutPasswords) {
    // The archive goes beside the profile as "<base>_bundle.zip" with mode 0600. Entries are
    // stored by base name only, with the profile copy first.
    WriteProfile("profiles/work.json", BundleProfile());
    ExportProfileBundle("profiles/work.json");
    EXPECT_EQ(app.statusText, "Exported: profiles/work_bundle.zip");
    EXPECT_EQ(app.outputText, app.statusText);
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_EQ(ca_test::FileMode("profiles/work_bundle.zip"), 0600u);
    // The missing public key and the empty CA certificate are left out; cakey.pem under two keys is one entry.
    EXPECT_EQ(ZipEntries("profiles/work_bundle.zip"),
              (std::vector<std::string>{"work.json", "leaf.crt", "leaf.key", "cakey.pem", "run.sh", "v3_tls.cnf",
                                        "v3_ca_tls.cnf"}));

    // The copy must be exactly the profile without the six password keys, as nlohmann's dump(4)
    // writes it.
    const std::string copy = ZipEntry("profiles/work_bundle.zip", "work.json");
    EXPECT_EQ(copy.find("secret-"), std::string::npos) << copy;
    json expected = BundleProfile();
    for (const char* k : {"pfxPassword", "pfxPasswordEnc", "pkcs8PassEnc", "pkcs8Pass", "caPasswordEnc", "caPassword"})
        expected.erase(k);
    EXPECT_EQ(copy, expected.dump(4)) << "sorted, indent 4, LF, no final break";

    // Keys as on disk, readable by openssl.
    TempDir out;
    // Extracting to a separate folder and comparing bytes shows that files are stored unchanged.
    // The checks after that rely on RunOpenssl throwing when openssl fails to parse a key or the
    // certificate.
    ASSERT_EQ(RunCommand("unzip -q " + ShellQuote(fs::absolute("profiles/work_bundle.zip").string()) + " -d " +
                         ShellQuote(out.path())),
              0);
    EXPECT_EQ(ReadTestFile(out / "leaf.key"), ReadTestFile("keys/leaf.key"));
    EXPECT_NO_THROW(certfix::RunOpenssl("pkey -noout -in " + ShellQuote(out / "leaf.key")));
    EXPECT_NO_THROW(certfix::RunOpenssl("pkey -noout -in " + ShellQuote(out / "cakey.pem")));
    EXPECT_NO_THROW(certfix::RunOpenssl("x509 -noout -in " + ShellQuote(out / "leaf.crt")));
}

// Each entry carries its file's own permission bits, as an outside reader shows and restores them: a clear key
// stays owner-only instead of coming back world-readable and world-writable.
TEST_F(ProfileBundleTest, EntriesKeepTheirFilesModes) {
    // Each file gets a distinct mode, which is then checked twice: as the mode string in the
    // "unzip -Z" listing and as the mode of the extracted file.
    struct Case {
        const char* file;
        const char* entry;
        mode_t mode;
        const char* shown;
    };
    const Case cases[] = {
        {"keys/leaf.key", "leaf.key", 0600, "-rw-------"},
        {"keys/leaf.crt", "leaf.crt", 0644, "-rw-r--r--"},
        {"run.sh", "run.sh", 0750, "-rwxr-x---"},
        {"ext/v3_tls.cnf", "v3_tls.cnf", 0640, "-rw-r-----"},
        {"profiles/modes.json", "modes.json", 0600, "-rw-------"},
    };
    WriteProfile("profiles/modes.json", BundleProfile());
    for (const Case& c : cases) ASSERT_EQ(::chmod(c.file, c.mode), 0) << c.file;
    // The profile file is 0644 while its entry must come out 0600, so the copy's mode does not
    // follow the source file.
    ASSERT_EQ(::chmod("profiles/modes.json", 0644), 0);  // the password-free copy is owner-only whatever this is
    ExportProfileBundle("profiles/modes.json");
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;

    const std::string archive = fs::absolute("profiles/modes_bundle.zip").string();
    const ca_test::ShellRun listing = ca_test::Shell("unzip -Z " + ShellQuote(archive));
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    // Entry lines: the mode as ls shows it first, the name last.
    std::map<std::string, std::string> shown;
    std::istringstream lines(listing.output);
    // Lines starting with '-' are regular-file entries. The first ten characters are the mode
    // string and the text after the last space is the name, which works because no name here
    // contains a space.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '-') shown[line.substr(line.find_last_of(' ') + 1)] = line.substr(0, 10);
    TempDir out;
    ASSERT_EQ(RunCommand("unzip -q " + ShellQuote(archive) + " -d " + ShellQuote(out.path())), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(shown[c.entry], c.shown) << listing.output;
        EXPECT_EQ(ca_test::FileMode(out / c.entry), c.mode);
    }
}

// Each case starts from a fresh profiles folder holding a placeholder archive. After the failure
// that path must still hold the placeholder unchanged, or, in the folder case, not be a regular
// file at all.
TEST_F(ProfileBundleTest, FailuresKeepTheOldArchive) {
    const std::string oldArchive = "an older archive";
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // gives the profile path
        const char* message;
    };
    const Case cases[] = {
        {"trailing text",
         [] {
             WriteTestFile("profiles/p.json", BundleProfile().dump(4) + "\ntrailing");
             return std::string("profiles/p.json");
         },
         "Failed to parse profile: "},
        {"certFilename a number",
         [] {
             json p = BundleProfile();
             // A number where a path string is expected must be reported as a parse failure rather
             // than thrown.
             p["certFilename"] = 5;
             WriteProfile("profiles/p.json", p);
             return std::string("profiles/p.json");
         },
         "Failed to parse profile: "},
        {"not an object",
         [] {
             WriteTestFile("profiles/p.json", "[1]");
             return std::string("profiles/p.json");
         },
         "Failed to parse profile: "},
        {"missing profile", [] { return std::string("profiles/p.json"); }, "Failed to parse profile: "},
        {"over 1 MiB",
         [] {
             json p = BundleProfile();
             // Padding the description to kMaxProfileFileSize characters pushes the written file
             // past the limit once the rest of the JSON is added.
             p["description"] = std::string(kMaxProfileFileSize, 'x');
             WriteProfile("profiles/p.json", p);
             return std::string("profiles/p.json");
         },
         "Failed to parse profile: profiles/p.json is larger than the 1 MiB limit"},
        {"folder at the archive path",
         [&] {
             WriteProfile("profiles/p.json", BundleProfile());
             // The loop's placeholder is replaced by a folder, so the archive cannot be created,
             // and the file inside still holds oldArchive.
             fs::remove("profiles/p_bundle.zip");
             fs::create_directory("profiles/p_bundle.zip");
             WriteTestFile("profiles/p_bundle.zip/inside", oldArchive);
             return std::string("profiles/p.json");
         },
         "Cannot create zip: profiles/p_bundle.zip"},
        {"missing folder",
         [] {
             WriteProfile("profiles/p.json", BundleProfile());
             // The profile exists, but the given path points into a folder that does not exist, so
             // reading the profile fails first.
             return std::string("nowhere/p.json");
         },
         "Failed to parse profile: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The error_code form reports a failure through ec instead of throwing, so a missing
        // folder does not stop the loop.
        fs::remove_all("profiles", ec);
        fs::create_directory("profiles");
        WriteTestFile("profiles/p_bundle.zip", oldArchive);
        const std::string profile = c.prepare();
        ExportProfileBundle(profile);
        // rfind(prefix, 0) returns 0 only when the text starts with the prefix.
        EXPECT_EQ(app.statusText.rfind(c.message, 0), 0u) << app.statusText;
        EXPECT_EQ(app.statusLevel, kStatusError);
        if (fs::is_regular_file("profiles/p_bundle.zip")) {
            EXPECT_EQ(ReadTestFile("profiles/p_bundle.zip"), oldArchive);
        }
        // A fixed folder in the system temporary directory, shared between runs, must not be left
        // behind.
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "Certavo_export")) << "no shared working folder";
    }
    // A missing folder on the archive side: the profile itself cannot be read there either.
    EXPECT_FALSE(fs::exists("nowhere"));
}

// A folder and a FIFO named by the profile are skipped and named in a warning in the order they
// were checked, and the other files are still bundled. The old 0644 archive is replaced by one
// with mode 0600.
TEST_F(ProfileBundleTest, NonRegularEntriesSkippedAndModeAlwaysOwnerOnly) {
    json p = BundleProfile();
    p["certFilename"] = "keys";  // a folder
    ASSERT_EQ(::mkfifo("pipe.pem", 0600), 0);
    p["pubKeyFilename"] = "pipe.pem";
    WriteProfile("profiles/p.json", p);
    WriteTestFile("profiles/p_bundle.zip", "old");
    ::chmod("profiles/p_bundle.zip", 0644);
    ExportProfileBundle("profiles/p.json");
    EXPECT_EQ(app.statusText, "Exported: profiles/p_bundle.zip (left out, cannot be read: keys, pipe.pem)");
    EXPECT_EQ(app.statusLevel, kStatusWarning);
    EXPECT_EQ(ca_test::FileMode("profiles/p_bundle.zip"), 0600u) << "also over an existing 0644 archive";
    EXPECT_EQ(ZipEntries("profiles/p_bundle.zip"),
              (std::vector<std::string>{"p.json", "leaf.key", "cakey.pem", "run.sh", "v3_tls.cnf", "v3_ca_tls.cnf"}));

    // A profile path without a folder gives the archive in the working folder.
    WriteProfile("top.json", p);
    ExportProfileBundle("top.json");
    EXPECT_EQ(app.statusText, "Exported: top_bundle.zip (left out, cannot be read: keys, pipe.pem)");
    EXPECT_TRUE(fs::is_regular_file("top_bundle.zip"));
}

// A named file with the profile's own name (the profile itself, with its plain and protected passwords, or
// another file so named) must not replace the password-free copy, nor may the profile go in under another name;
// files that stat as regular but are made up on reading, FIFOs and devices stay out.
TEST_F(ProfileBundleTest, TheCopyIsNeverReplacedAndOnlyRealFilesGoIn) {
    // Three named files clash with the copy: one shares only its base name, one is the profile's
    // own path, and one is a symlink to it. These are named in the first parenthesis, while the
    // /proc file, the FIFO and /dev/zero go in the second. None of the six is bundled.
    fs::create_directory("other");
    WriteTestFile("other/p5.json", "not the profile copy");
    ASSERT_EQ(::mkfifo("pipe.pem", 0600), 0);
    json p = BundleProfile();
    p["keyFilename"] = "other/p5.json";
    p["caCertFilename"] = "profiles/p5.json";  // the later one, so it would win
    p["certFilename"] = "/proc/self/environ";
    p["pubKeyFilename"] = "pipe.pem";
    p["caPubKeyFilename"] = "/dev/zero";
    p["caKeyFilename"] = "linked.pem";  // the profile itself under another name
    fs::create_symlink("profiles/p5.json", "linked.pem");
    WriteProfile("profiles/p5.json", p);

    ExportProfileBundle("profiles/p5.json");
    EXPECT_EQ(app.statusText,
              "Exported: profiles/p5_bundle.zip (left out, to keep the profile copy password-free: "
              "other/p5.json, profiles/p5.json, linked.pem) (left out, cannot be read: /proc/self/environ, pipe.pem, "
              "/dev/zero)");
    EXPECT_EQ(app.statusLevel, kStatusWarning);
    EXPECT_EQ(ZipEntries("profiles/p5_bundle.zip"),
              (std::vector<std::string>{"p5.json", "run.sh", "v3_tls.cnf", "v3_ca_tls.cnf"}));
    // Without an entry name, "unzip -p" writes every entry, so one search covers all contents.
    std::string all;  // every entry, as an outside reader extracts them
    RunCommand("unzip -p " + ShellQuote("profiles/p5_bundle.zip"), &all);
    EXPECT_EQ(all.find("secret-"), std::string::npos) << "a password reached the bundle";
    EXPECT_EQ(ZipEntry("profiles/p5_bundle.zip", "p5.json").find("not the profile copy"), std::string::npos);
}

// A named file is read within the readers' 8 MiB limit, its size checked before anything is read: a sparse file
// that claims a terabyte stopped the export with std::bad_alloc, a real multi-GB one was read whole. It is left
// out and named, as a FIFO is, and the rest of the bundle is written.
TEST_F(ProfileBundleTest, FilesOverTheLimitAreLeftOutUnreadAndNamed) {
    // truncate on an empty file gives a sparse file of that size without writing data, so even the
    // terabyte case costs no disk space.
    const auto sparse = [](const char* path, off_t size) {
        WriteTestFile(path, "");
        ASSERT_EQ(::truncate(path, size), 0) << path;
    };
    // 1 << 40 bytes is 1 TiB, far past kMaxInspectedFileSize, while a file exactly at the limit is
    // still bundled, so only sizes above the limit are refused.
    sparse("keys/leaf.crt", off_t{1} << 40);
    sparse("ext/v3_tls.cnf", static_cast<off_t>(kMaxInspectedFileSize));  // at the limit: still bundled
    ASSERT_EQ(::mkfifo("pipe.key", 0600), 0);
    json p = BundleProfile();
    // The key now names a FIFO, so both leaf files stay out; the warning gives the size reason
    // only for the certificate.
    p["keyFilename"] = "pipe.key";
    WriteProfile("profiles/big.json", p);

    ExportProfileBundle("profiles/big.json");
    EXPECT_EQ(app.statusText,
              "Exported: profiles/big_bundle.zip (left out, cannot be read: keys/leaf.crt is larger than the 8 MiB "
              "limit, pipe.key)");
    EXPECT_EQ(app.outputText, app.statusText);
    EXPECT_EQ(app.statusLevel, kStatusWarning);
    EXPECT_EQ(ZipEntries("profiles/big_bundle.zip"),
              (std::vector<std::string>{"big.json", "cakey.pem", "run.sh", "v3_tls.cnf", "v3_ca_tls.cnf"}));
    // The at-limit entry keeps its full size, all zero bytes from the sparse region.
    EXPECT_EQ(ZipEntry("profiles/big_bundle.zip", "v3_tls.cnf").size(), kMaxInspectedFileSize);
}

// A value is added when it is a non-empty string naming an existing path, whether file or folder.
// Missing keys, empty strings and paths that do not exist are skipped silently, while numbers and
// null throw json::type_error.
TEST(AddProfileFileToBundle, OnlyNonEmptyStringsNamingSomethingThatExists) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    WriteTestFile("here.pem", "x");
    fs::create_directory("folder");
    const json profile = {{"file", "here.pem"}, {"folder", "folder"}, {"missing", "gone.pem"},
                          {"empty", ""},        {"number", 5},        {"null", nullptr}};
    std::vector<std::string> files;
    for (const char* key : {"file", "folder", "missing", "empty", "absent"})
        AddProfileFileToBundle(profile, files, key);
    EXPECT_EQ(files, (std::vector<std::string>{"here.pem", "folder"}));
    EXPECT_THROW(AddProfileFileToBundle(profile, files, "number"), json::type_error);
    EXPECT_THROW(AddProfileFileToBundle(profile, files, "null"), json::type_error);
}

}  // namespace
