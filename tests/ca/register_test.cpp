#include "ca/register.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ca/ca_directory.h"
#include "ca/revocation.h"
#include "settings/app_state.h"
#include "support/ca_fixtures.h"
#include "support/child_process.h"
#include "util/temp_files.h"
#include "util/write_targets.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override {
        caKey = MakeKey("EC");
        CertParams ca;
        ca.subject = "/CN=Register CA";
        ca.isCa = true;
        caCert = MakeCert(ca, caKey.get(), nullptr, nullptr);
        leafKey = MakeKey("EC");
        base = tmp / "demoCA";
        fs::create_directories(base);
    }
    X509Ptr Leaf(const CertParams& params) { return MakeCert(params, leafKey.get(), caCert.get(), caKey.get()); }

    TempDir tmp;
    std::string base;
    EvpPkeyPtr caKey, leafKey;
    X509Ptr caCert;
};

struct LineCase {
    const char* name;
    std::vector<unsigned char> serial;
    std::string notAfter;
    std::string subject;
    std::string before;  // index.txt before; "<none>" for a missing file
    std::string expected;
    std::string serialText;
};

TEST_F(RegisterTest, IndexLineBytes) {
    const std::string old = "V\t300101000000Z\t\tA1\tunknown\t/CN=old";
    const std::vector<LineCase> cases = {
        {"serial 4096",
         {0x10, 0x00},
         "300101120000Z",
         "/CN=leaf",
         "",
         "V\t300101120000Z\t\t1000\tunknown\t/CN=leaf\n",
         "1000"},
        {"leading zero byte",
         {0x00, 0x8A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
         "300101120000Z",
         "/CN=leaf",
         "",
         "V\t300101120000Z\t\t8A0102030405060708090A0B0C0D0E\tunknown\t/CN=leaf\n",
         "8A0102030405060708090A0B0C0D0E"},
        {"expiry 2049",
         {0x01},
         "491231235959Z",
         "/C=US/O=Org/CN=host",
         "",
         "V\t491231235959Z\t\t01\tunknown\t/C=US/O=Org/CN=host\n",
         "01"},
        {"expiry 2050",
         {0x01},
         "20500101000000Z",
         "/CN=host",
         "",
         "V\t20500101000000Z\t\t01\tunknown\t/CN=host\n",
         "01"},
        {"missing index.txt",
         {0x10, 0x00},
         "300101120000Z",
         "/CN=leaf",
         "<none>",
         "V\t300101120000Z\t\t1000\tunknown\t/CN=leaf\n",
         "1000"},
        {"existing lines kept",
         {0x10, 0x01},
         "300101120000Z",
         "/CN=leaf",
         old + "\n",
         old + "\nV\t300101120000Z\t\t1001\tunknown\t/CN=leaf\n",
         "1001"},
        {"no final LF",
         {0x10, 0x01},
         "300101120000Z",
         "/CN=leaf",
         old,
         old + "\nV\t300101120000Z\t\t1001\tunknown\t/CN=leaf\n",
         "1001"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base);
        if (c.before != "<none>") WriteTestFile(base + "/index.txt", c.before);
        CertParams params;
        params.serial = c.serial;
        params.notAfter = c.notAfter;
        params.subject = c.subject;
        X509Ptr cert = Leaf(params);
        app.statusText = "untouched";
        testing::internal::CaptureStdout();
        ASSERT_TRUE(RegisterIssuedCertificate(cert.get(), base));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadTestFile(base + "/index.txt"), c.expected);
        EXPECT_EQ(app.statusText, "untouched");
        const std::string& serialText = c.serialText;
        EXPECT_EQ(ReadTestFile(base + "/newcerts/" + serialText + ".pem"), CertToPem(cert.get()));
        EXPECT_EQ(
            out, "[demoCA] Registered issued certificate with serial " + serialText + " into " + base + "/index.txt\n");
    }
}

// A second record of one serial makes every later `openssl ca` fail ("Error creating serial number index"),
// and its copy would replace the first certificate's.
TEST_F(RegisterTest, SerialAlreadyIssuedIsNeitherRecordedNorCopiedAgain) {
    struct Case {
        const char* name;
        std::string index;    // index.txt before
        bool copyBefore;      // newcerts/1000.pem before
        const char* refusal;  // what the console line names
    };
    const std::string other = "V\t300101000000Z\t\tA1\tunknown\t/CN=other\n";
    const Case cases[] = {
        {"valid line", other + "V\t300101120000Z\t\t1000\tunknown\t/CN=first\n", false, "/index.txt"},
        {"revoked line, leading zero, lower case", "R\t300101120000Z\t250101000000Z\t01000\tunknown\t/CN=x\n", false,
         "/index.txt"},
        {"copy without a line", other, true, "/newcerts/1000.pem"},
    };
    CertParams params;
    params.subject = "/CN=second";
    params.notAfter = "300101120000Z";
    X509Ptr cert = Leaf(params);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base + "/newcerts");
        WriteTestFile(base + "/index.txt", c.index);
        if (c.copyBefore) WriteTestFile(base + "/newcerts/1000.pem", "openssl's certificate");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RegisterIssuedCertificate(cert.get(), base));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("[demoCA] Serial 1000 (hex) is already ") + (c.copyBefore ? "taken by " : "in ") +
                           base + c.refusal + "; choose another serial number.\n");
        EXPECT_EQ(ReadTestFile(base + "/index.txt"), c.index);
        EXPECT_EQ(c.copyBefore, fs::exists(base + "/newcerts/1000.pem"));
        if (c.copyBefore) {
            EXPECT_EQ(ReadTestFile(base + "/newcerts/1000.pem"), "openssl's certificate");
        }
    }
    // Other numbers, and a serial field that is not wholly hexadecimal, leave 1000 free.
    fs::remove(base + "/newcerts/1000.pem");
    WriteTestFile(base + "/index.txt",
                  "V\t300101120000Z\t\t100\tunknown\t/CN=a\nV\t300101120000Z\t\t10000\tunknown\t/CN=b\n"
                  "R\t300101120000Z\t250101000000Z\t1000G\tunknown\t/CN=c\n");
    EXPECT_EQ(SerialInUseRefusal(X509_get0_serialNumber(cert.get()), base), "");
}

// Each copy into newcerts/ has a name of its own, so no later save of that name meets what a copy killed before
// its rename left: the next registration removes every temporary file there that no live writer holds.
TEST_F(RegisterTest, NextRegistrationRemovesWhatKilledCopiesLeftInNewcerts) {
    const std::string newcerts = base + "/newcerts";
    fs::create_directories(newcerts);
    const std::string hex(24, 'c');
    const std::string dead[] = {".1000.pem." + hex + ".certavo-tmp", ".A.pem." + std::string(24, '0') + ".certavo-tmp"};
    const std::string live = ".1001.pem." + hex + ".certavo-tmp";
    const std::string notOurs[] = {".1000.pem.certavo-tmp", ".1000.pem." + std::string(23, 'c') + ".certavo-tmp",
                                   ".1000.pem." + std::string(24, 'C') + ".certavo-tmp",
                                   "1000.pem." + hex + ".certavo-tmp", "." + hex + ".certavo-tmp"};
    std::set<std::string> kept = {live, "1000.pem"};
    for (const std::string& name : dead) WriteTestFile(newcerts + "/" + name, "killed copy");
    for (const std::string& name : notOurs) {
        WriteTestFile(newcerts + "/" + name, "not a temporary file");
        kept.insert(name);
    }
    WriteTestFile(newcerts + "/" + live, "live copy");
    // A writer still at work holds its file until the child is killed.
    const LockHolder writer([&] { return HoldAsLiveWriter(newcerts + "/" + live); }, false);
    ASSERT_EQ(writer.verdict(), 'h');
    CertParams params;
    X509Ptr cert = Leaf(params);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RegisterIssuedCertificate(cert.get(), base));
    testing::internal::GetCapturedStdout();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(newcerts)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, kept);
    EXPECT_EQ(ReadTestFile(newcerts + "/" + live), "live copy");
}

// newcerts/ holds every certificate the CA issued, so a registration lists it once: each listing tries the lock of
// every temporary file it finds, and a live writer's file of the copy's own name is tried exactly once.
TEST_F(RegisterTest, RegistrationListsNewcertsOnce) {
    const std::string live = base + "/newcerts/.1000.pem." + std::string(24, 'a') + ".certavo-tmp";
    fs::create_directories(base + "/newcerts");
    WriteTestFile(live, "live copy");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    struct stat liveSt {};
    ASSERT_EQ(::fstat(held, &liveSt), 0);
    int tries = 0;
    SetFlockForTesting([&](int fd, int operation) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_dev == liveSt.st_dev && st.st_ino == liveSt.st_ino) ++tries;
        return ::flock(fd, operation);
    });
    CertParams params;
    X509Ptr cert = Leaf(params);
    testing::internal::CaptureStdout();
    const bool registered = RegisterIssuedCertificate(cert.get(), base);
    testing::internal::GetCapturedStdout();
    SetFlockForTesting(nullptr);
    ::close(held);
    EXPECT_TRUE(registered);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(ReadTestFile(live), "live copy");
}

TEST_F(RegisterTest, BlockedDirectoryIsReportedOnTheConsoleOnly) {
    WriteTestFile(base + "/newcerts", "a file in the way");
    CertParams params;
    X509Ptr cert = Leaf(params);
    app.statusText = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RegisterIssuedCertificate(cert.get(), base));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[demoCA] CA directory structure missing or invalid: " + base + "\n");
    EXPECT_EQ(app.statusText, "untouched");
    EXPECT_FALSE(fs::exists(base + "/index.txt"));
}

TEST_F(RegisterTest, FailedAppendLeavesTheDatabaseAsItWas) {
    std::string before;
    for (int i = 0; i < 60; ++i) before += "V\t300101000000Z\t\t" + std::to_string(100 + i) + "\tunknown\t/CN=pad\n";
    WriteTestFile(base + "/index.txt", before);
    CertParams params;
    X509Ptr cert = Leaf(params);
    ASSERT_LT(CertToPem(cert.get()).size(), before.size());
    testing::internal::CaptureStderr();
    {
        FileSizeLimit limit(before.size() + 10);  // the copy fits, the new line does not
        EXPECT_FALSE(RegisterIssuedCertificate(cert.get(), base));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[demoCA] Failed to append to index.txt: " + base + "/index.txt\n");
    EXPECT_EQ(ReadTestFile(base + "/index.txt"), before);
}

// The serial check reads the database through the descriptor the line is then appended by, and a run's check of
// index.txt (made before the CA lock) is honoured: a hard link of the CA key put at the name once received the
// line (the key damaged, the certificate unregistered, the run green). A database another process replaced by
// rename meanwhile (a revocation, openssl ca) has one name and is still the database.
TEST_F(RegisterTest, LineGoesOnlyToTheDatabaseThatWasReadOrChecked) {
    const std::string index = base + "/index.txt", key = base + "/private/cakey.pem";
    const std::string old = "V\t300101000000Z\t\tA1\tunknown\t/CN=old\n";
    enum Put { kHardLink, kLink, kReplacement };  // what is put at index.txt: of the CA key, or a new database
    struct Case {
        const char* name;
        bool afterCheck;  // the change comes between a run's check and the registration, else after the read
        Put put;
        const char* lands;   // the file that gets the new line; nullptr: registration refused
        std::string before;  // what lands held before the line
    };
    const Case cases[] = {
        // The file read is moved aside, as a loop that swaps names leaves it now and then.
        {"hard link of the CA key after the read", false, kHardLink, "index.txt.real", old},
        {"symbolic link to the CA key after the read", false, kLink, "index.txt.real", old},
        {"hard link of the CA key after the check", true, kHardLink, nullptr, ""},
        {"symbolic link to the CA key after the check", true, kLink, nullptr, ""},
        {"database replaced by rename after the check", true, kReplacement, "index.txt", old + old},
    };
    const auto change = [&](const Case& c) {
        if (c.put == kReplacement) {
            WriteTestFile(base + "/index.txt.new", old + old);
            fs::rename(base + "/index.txt.new", index);
            return;
        }
        if (c.afterCheck)
            fs::remove(index);
        else
            fs::rename(index, base + "/index.txt.real");
        if (c.put == kHardLink)
            fs::create_hard_link(key, index);
        else
            fs::create_symlink("private/cakey.pem", index);
    };
    CertParams params;
    params.notAfter = "300101120000Z";
    X509Ptr cert = Leaf(params);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base + "/private");
        fs::create_directories(base + "/newcerts");
        WriteTestFile(key, "CA KEY\n");
        WriteTestFile(index, old);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool registered = false;
        if (c.afterCheck) {
            CheckedWrites checked;
            checked.Hold(index, ResolveWriteTarget(index));
            checked.HoldFolder(base + "/newcerts");
            change(c);
            registered = RegisterIssuedCertificate(cert.get(), base);
        } else {
            ChangeAfterCaFileRead swap(1, [&] { change(c); });
            registered = RegisterIssuedCertificate(cert.get(), base);
            EXPECT_TRUE(swap.done());
        }
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadTestFile(key), "CA KEY\n");
        EXPECT_EQ(registered, c.lands != nullptr);
        if (c.lands == nullptr) {
            EXPECT_EQ(err, "[demoCA] Failed to open index.txt for append: " + index + "\n");
            EXPECT_TRUE(fs::is_empty(base + "/newcerts")) << "a refused registration copies nothing";
            continue;
        }
        EXPECT_EQ(ReadTestFile(base + "/" + c.lands), c.before + "V\t300101120000Z\t\t1000\tunknown\t/CN=leaf\n");
        EXPECT_EQ(ReadTestFile(base + "/newcerts/1000.pem"), CertToPem(cert.get()));
    }
}

// Another user who may rename files in the CA key's folder and in the CA folder once got the line into the CA key:
// put at index.txt after the check it has one name, as a replacement has (a hard link's count, read once its
// extra name has gone again, says one too). The line goes only to a database (every line a record) that is none
// of the run's own files, by device and inode; a real database another process renamed into place is taken.
TEST_F(RegisterTest, LineNeverGoesIntoARunFileOrIntoWhatIsNoDatabase) {
    const std::string index = base + "/index.txt", key = base + "/private/cakey.pem";
    const std::string runOutput = tmp / "issued.txt", stranger = tmp / "stranger.txt";
    const std::string old = "V\t300101000000Z\t\tA1\tunknown\t/CN=old\n";
    const auto replaceIndex = [&](const std::string& bytes) {
        WriteTestFile(index + ".new", bytes);
        fs::rename(index + ".new", index);
    };
    struct Case {
        const char* name;
        std::function<void()> afterCheck;
        std::function<void()> afterRead;  // nullptr: nothing
        bool registered;
    };
    const Case cases[] = {
        {"CA key renamed to index.txt, and back after the read", [&] { fs::rename(key, index); },
         [&] { fs::rename(index, key); }, false},
        // The key's own name is away while the count is read, as the hard link's is in the race.
        {"hard link of the CA key renamed over index.txt, then an empty file over it",
         [&] {
             fs::create_hard_link(key, index + ".link");
             fs::rename(index + ".link", index);
             fs::remove(key);
         },
         [&] {
             fs::create_hard_link(index, key);
             replaceIndex("");
         },
         false},
        {"a file of the run that reads as a database", [&] { fs::rename(runOutput, index); }, nullptr, false},
        {"another file that is not a database", [&] { fs::rename(stranger, index); }, nullptr, false},
        {"database with a comment line, as openssl ca reads it",
         [&] { replaceIndex("# issued before the move\n" + old); }, nullptr, true},
        {"database replaced by a revocation",
         [&] {
             // Another process's revocation: nothing this run wrote.
             bool revoked = false;
             std::thread other([&] { revoked = RevokeCertificate("A1"); });
             other.join();
             EXPECT_TRUE(revoked);
         },
         nullptr, true},
        {"database replaced by openssl ca",
         [&] {
             const std::string csr = tmp / "other.csr";
             ShellRun req = Shell("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                  ShellQuote(tmp / "other.key") + " -out " + ShellQuote(csr) + " -subj /CN=other");
             ASSERT_EQ(req.exitCode, 0) << req.output;
             ShellRun ca = Shell("openssl ca -batch -notext -config " + ShellQuote(WriteOpenSslCaConfig(base)) +
                                 " -in " + ShellQuote(csr) + " -out " + ShellQuote(tmp / "other.pem"));
             ASSERT_EQ(ca.exitCode, 0) << ca.output;
         },
         nullptr, true},
    };
    CertParams params;
    params.notAfter = "300101120000Z";
    X509Ptr cert = Leaf(params);
    const std::string line = "V\t300101120000Z\t\t1000\tunknown\t/CN=leaf\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        ASSERT_TRUE(InitCaDirectory(base));
        WriteCaFiles(base, caCert.get(), caKey.get());
        WriteTestFile(base + "/serial", "2000\n");
        WriteTestFile(index, old);
        WriteTestFile(runOutput, old);
        WriteTestFile(stranger, "not a database\n");
        const std::string keyBefore = ReadTestFile(key);
        app.caBaseDir = base;
        // What the run read, as it opened it.
        std::vector<FileId> read;
        for (const std::string& file : {key, base + "/cacert.pem", runOutput}) {
            const ReadFileRecord reads;
            std::string text;
            ASSERT_TRUE(ReadRegularFile(file, text, SIZE_MAX));
            read.push_back(reads.files().at(0));
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool registered = false;
        {
            CheckedWrites checked;
            checked.Hold(index, ResolveWriteTarget(index));
            checked.HoldFolder(base + "/newcerts");
            c.afterCheck();
            std::optional<ChangeAfterCaFileRead> swap;
            if (c.afterRead) swap.emplace(1, c.afterRead);
            registered = RegisterIssuedCertificate(cert.get(), base, read);
            if (swap) EXPECT_TRUE(swap->done());
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadTestFile(key), keyBefore);
        EXPECT_EQ(registered, c.registered);
        if (!c.registered) {
            EXPECT_EQ(out.find("Registered"), std::string::npos) << out;
            EXPECT_EQ(err, "[demoCA] Failed to open index.txt for append: " + index + "\n");
            EXPECT_FALSE(fs::exists(base + "/newcerts/1000.pem")) << "a refused registration copies nothing";
            for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
                if (entry.is_regular_file())
                    EXPECT_EQ(ReadTestFile(entry.path().string()).find("/CN=leaf"), std::string::npos) << entry.path();
            continue;
        }
        const std::string database = ReadTestFile(index);
        EXPECT_NE(database, old) << "replaced before the registration";
        EXPECT_EQ(database.size() - database.rfind(line), line.size()) << database;
        EXPECT_EQ(database.find(line), database.rfind(line)) << database;
        EXPECT_EQ(ReadTestFile(base + "/newcerts/1000.pem"), CertToPem(cert.get()));
    }
}

}  // namespace
