// Two processes of this system working on one CA folder at once: issuing, revoking and CRL runs.
#include "ca/ca_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ca/ca_directory.h"
#include "ca/register.h"
#include "ca/revocation.h"
#include "generation/crl.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "support/ca_fixtures.h"
#include "support/child_process.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

std::string Hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", value);
    return buf;
}

pid_t Spawn(const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Quiet: the console lines of hundreds of steps say nothing here.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::_exit(work() ? 0 : 1);
    }
    return pid;
}

bool ExitedCleanly(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CaFolderLock, IssuingRevokingAndCrlRunsInTwoProcessesLoseNothing) {
    TempDir tmp;
    const std::string base = tmp / "demoCA";
    ASSERT_TRUE(InitCaDirectory(base));
    app.caBaseDir = base;
    app.caPassword[0] = '\0';
    const TestCa ca = WriteNewCa(base, "/CN=Lock Test CA");

    // Lines the second process revokes, and certificates the first one issues meanwhile.
    constexpr unsigned kCount = 40, kRevokedFirst = 0x2000, kIssuedFirst = 0x3000;
    std::string index;
    for (unsigned i = 0; i < kCount; ++i)
        index += "V\t300101000000Z\t\t" + Hex(kRevokedFirst + i) + "\tunknown\t/CN=old" + std::to_string(i) + "\n";
    WriteTestFile(base + "/index.txt", index);
    EvpPkeyPtr leafKey = MakeKey("EC");
    std::vector<X509Ptr> issued;
    for (unsigned i = 0; i < kCount; ++i) {
        CertParams params;
        params.subject = "/CN=new" + std::to_string(i);
        params.serial = {static_cast<unsigned char>((kIssuedFirst + i) >> 8),
                         static_cast<unsigned char>((kIssuedFirst + i) & 0xFF)};
        issued.push_back(MakeCert(params, leafKey.get(), ca.cert.get(), ca.key.get()));
    }

    // Each process also makes a CRL after every second step.
    const pid_t issuer = Spawn([&] {
        bool ok = true;
        for (unsigned i = 0; i < kCount; ++i) {
            ok = RegisterIssuedCertificate(issued[i].get(), base) && ok;
            if (i % 2 == 1) ok = GenerateCrl("sha256", 7) && ok;
        }
        return ok;
    });
    const pid_t revoker = Spawn([&] {
        bool ok = true;
        for (unsigned i = 0; i < kCount; ++i) {
            ok = RevokeCertificate(Hex(kRevokedFirst + i)) && ok;
            if (i % 2 == 1) ok = GenerateCrl("sha256", 7) && ok;
        }
        return ok;
    });
    ASSERT_NE(issuer, -1);
    ASSERT_NE(revoker, -1);
    EXPECT_TRUE(ExitedCleanly(issuer));
    EXPECT_TRUE(ExitedCleanly(revoker));

    std::istringstream lines(ReadTestFile(base + "/index.txt"));
    std::set<std::string> valid, revoked;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << line;
        (fields[0] == "R" ? revoked : valid).insert(fields[3]);
    }
    std::set<std::string> wantValid, wantRevoked;
    for (unsigned i = 0; i < kCount; ++i) {
        wantValid.insert(Hex(kIssuedFirst + i));
        wantRevoked.insert(Hex(kRevokedFirst + i));
    }
    EXPECT_EQ(count, 2 * kCount);
    EXPECT_EQ(valid, wantValid);
    EXPECT_EQ(revoked, wantRevoked);
    // Every CRL run took its own number: 40 runs from 1000.
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1028\n");
    // Open to the folder's writers only: the owner here.
    EXPECT_EQ(FileMode(base + "/.lock"), 0600u);

    // openssl ca works on the folder as it is, lock file and all.
    const std::string cnf = WriteOpenSslCaConfig(base);
    const ShellRun run =
        Shell("openssl ca -batch -config " + ShellQuote(cnf) + " -gencrl -out " + ShellQuote(tmp / "openssl.crl"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string listed = OpensslOut("crl -in " + ShellQuote(tmp / "openssl.crl") + " -noout -text");
    for (const std::string& serial : wantRevoked) EXPECT_NE(listed.find(serial), std::string::npos) << serial;
}

// A CA folder with one valid line to revoke, a CRL and a certificate to register, for the refusal tests.
class CaFolderUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        base = tmp / "demoCA";
        ASSERT_TRUE(InitCaDirectory(base));
        app.caBaseDir = base;
        app.caPassword[0] = '\0';
        ca = WriteNewCa(base, "/CN=Lock Test CA");
        WriteTestFile(base + "/index.txt", "V\t300101000000Z\t\t2000\tunknown\t/CN=old\n");
        ASSERT_TRUE(GenerateCrl("sha256", 7)) << app.statusText;
        leafKey = MakeKey("EC");
        CertParams params;
        params.serial = {0x30, 0x00};
        leaf = MakeCert(params, leafKey.get(), ca.cert.get(), ca.key.get());
    }

    // Every file of the CA folder with its bytes.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(base))
            if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename() != ".lock")
                files[entry.path().string()] = ReadTestFile(entry.path().string());
        return files;
    }

    // Each update of the folder; "" when it was refused because of the lock, else what went wrong.
    struct Update {
        const char* name;
        std::function<bool()> run;
        bool reportsOnStatus;
    };
    std::vector<Update> Updates() {
        return {{"register", [this] { return RegisterIssuedCertificate(leaf.get(), base); }, false},
                {"revoke", [] { return RevokeCertificate("2000"); }, true},
                {"CRL", [] { return GenerateCrl("sha256", 7); }, true}};
    }
    static std::string RefusedForTheLock(const Update& update, const std::string& lockPath) {
        app.statusText.clear();
        if (update.run()) return std::string(update.name) + ": not refused\n";
        if (update.reportsOnStatus && app.statusText.find(lockPath) == std::string::npos)
            return std::string(update.name) + ": refusal does not name the lock: " + app.statusText + "\n";
        return "";
    }

    TempDir tmp;
    std::string base;
    TestCa ca;
    EvpPkeyPtr leafKey;
    X509Ptr leaf;
};

// Runs work in a child, killed after seconds; the child's text, or why there is none.
std::string RunBounded(int seconds, const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::freopen("/dev/null", "w", stderr);
        const std::string text = work();
        static_cast<void>(::write(fds[1], text.data(), text.size()) >= 0);
        ::_exit(0);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(fds[0]);
            return "did not finish within " + std::to_string(seconds) + " seconds";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return text;
}

// A child that holds on to .lock the way hold() does (what it takes stays taken), reports hold()'s verdict, stops
// itself when asked and waits to be killed.
class LockHolder {
public:
    LockHolder(const std::function<char()>& hold, bool stop) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const char verdict = hold();
            static_cast<void>(::write(fds[1], &verdict, 1) == 1);
            if (stop) ::raise(SIGSTOP);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        if (::read(fds[0], &verdict_, 1) != 1) verdict_ = '?';
        ::close(fds[0]);
    }
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    char verdict() const { return verdict_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    char verdict_ = '?';
};

// Wide: the lock waits a few seconds, a slow machine may take longer to refuse.
constexpr int kRefusalBound = 30;

TEST_F(CaFolderUpdates, ReaderOfTheLockFileCannotHoldIt) {
    // As earlier versions left it: readable by all.
    const std::string lockPath = base + "/.lock";
    WriteTestFile(lockPath, "");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    const LockHolder reader(
        [&] {
            const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 'o';
            struct flock request {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;
            return ::fcntl(fd, F_OFD_SETLK, &request) == 0 ? 'w' : 'r';
        },
        false);
    ASSERT_EQ(reader.verdict(), 'r') << "a read-only descriptor took a write lock";
    for (const Update& update : Updates()) {
        SCOPED_TRACE(update.name);
        EXPECT_EQ(RunBounded(kRefusalBound, [&] { return update.run() ? "" : std::string("refused"); }), "");
    }
}

TEST_F(CaFolderUpdates, StoppedHolderGetsEveryUpdateRefusedWithNothingChanged) {
    const std::string lockPath = base + "/.lock";
    const LockHolder holder(
        [&] {
            // Kept until the child is killed.
            const auto* lock = new CaFolderLock(base);
            return lock->held() ? 'h' : 'n';
        },
        true);
    ASSERT_EQ(holder.verdict(), 'h');
    int status = 0;
    ASSERT_EQ(::waitpid(holder.pid(), &status, WUNTRACED), holder.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    const auto before = Snapshot();
    for (const Update& update : Updates()) {
        SCOPED_TRACE(update.name);
        EXPECT_EQ(RunBounded(kRefusalBound, [&] { return RefusedForTheLock(update, lockPath); }), "");
    }
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(CaFolderUpdates, UnusableLockFileRefusesEveryUpdate) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    const std::string lockPath = base + "/.lock";
    const std::function<void()> cases[] = {
        // Made under umask 077 by another user.
        [&] {
            WriteTestFile(lockPath, "");
            ASSERT_EQ(::chmod(lockPath.c_str(), 0600), 0);
        },
        [&] {
            WriteTestFile(tmp / "elsewhere", "");
            ASSERT_EQ(::symlink("../elsewhere", lockPath.c_str()), 0);
        },
    };
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(tmp.path().c_str(), user.uid, user.gid), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i == 0 ? "0600 lock file of another user" : "symbolic link");
        fs::remove(lockPath);
        cases[i]();
        const auto before = Snapshot();
        EXPECT_EQ(RunAsOrdinaryUser(user,
                                    [&] {
                                        std::string failures;
                                        for (const Update& update : Updates())
                                            failures += RefusedForTheLock(update, lockPath);
                                        return failures;
                                    }),
                  "");
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(CaFolderUpdates, LockFileIsOpenToTheFolderWritersOnly) {
    const std::pair<mode_t, unsigned> modes[] = {{0700, 0600}, {0750, 0600}, {0770, 0660}, {0777, 0666}, {0755, 0600}};
    for (const auto& [folderMode, lockMode] : modes) {
        SCOPED_TRACE(folderMode);
        fs::remove(base + "/.lock");
        ASSERT_EQ(::chmod(base.c_str(), folderMode), 0);
        const CaFolderLock lock(base);
        EXPECT_TRUE(lock.held()) << lock.error();
        EXPECT_EQ(FileMode(base + "/.lock"), lockMode);
    }
}

// A flow that holds the lock around several steps calls workers that take it too.
TEST_F(CaFolderUpdates, HolderTakesItAgainAtOnce) {
    const CaFolderLock outer(base);
    ASSERT_TRUE(outer.held()) << outer.error();
    {
        const CaFolderLock again(tmp / "./demoCA");
        EXPECT_TRUE(again.held()) << again.error();
    }
    EXPECT_TRUE(RegisterIssuedCertificate(leaf.get(), base));
    EXPECT_TRUE(GenerateCrl("sha256", 7)) << app.statusText;
}

}  // namespace
