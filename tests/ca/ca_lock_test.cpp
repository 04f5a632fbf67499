// Two processes of this system working on one CA folder at once: issuing, revoking and CRL runs.
#include "ca/ca_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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

// Names beside .lock that start like it: each fresh lock file is renamed into place and each old one removed, so
// none should be there.
std::string OtherLockFiles(const std::string& base) {
    std::string names;
    for (const auto& entry : fs::directory_iterator(base)) {
        const std::string name = entry.path().filename().string();
        if (name != ".lock" && name.rfind(".lock", 0) == 0) names += name + " ";
    }
    return names;
}

TEST_F(CaFolderUpdates, LockFileIsOpenToTheFolderWritersOnly) {
    const std::string lockPath = base + "/.lock";
    const std::pair<mode_t, unsigned> modes[] = {{0700, 0600}, {0750, 0600}, {0770, 0660}, {0777, 0666}, {0755, 0600}};
    // None yet, or one an earlier version left: 0644 under umask 022.
    for (const bool leftOver : {false, true}) {
        for (const auto& [folderMode, lockMode] : modes) {
            SCOPED_TRACE(std::to_string(folderMode) + (leftOver ? " over a 0644 lock file" : ""));
            fs::remove(lockPath);
            if (leftOver) {
                WriteTestFile(lockPath, "");
                ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
            }
            ASSERT_EQ(::chmod(base.c_str(), folderMode), 0);
            const CaFolderLock lock(base);
            EXPECT_TRUE(lock.held()) << lock.error();
            EXPECT_EQ(FileMode(lockPath), lockMode);
        }
    }
    EXPECT_EQ(OtherLockFiles(base), "");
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

// Users besides "nobody" for the tests of several users; any unused ids serve.
OrdinaryUser UserWithId(uid_t uid, gid_t gid) {
    OrdinaryUser user;
    user.available = true;
    user.uid = uid;
    user.gid = gid;
    return user;
}

bool BecomeUser(const OrdinaryUser& user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// The CA folder as owner:group keeps it, folders in folderMode and, when filesMode is not 0, files in filesMode
// (so that a group may work on it); the temp folder above opens to all so that every user reaches it.
void HandOverFolder(const std::string& tmpDir, const std::string& base, const OrdinaryUser& owner, gid_t group,
                    mode_t folderMode, mode_t filesMode) {
    ASSERT_EQ(::chmod(tmpDir.c_str(), 0755), 0);
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), owner.uid, group), 0);
        const mode_t mode = entry.is_directory() ? folderMode : entry.is_regular_file() ? filesMode : 0;
        if (mode != 0) {
            ASSERT_EQ(::chmod(entry.path().c_str(), mode), 0);
        }
    }
    ASSERT_EQ(::chown(base.c_str(), owner.uid, group), 0);
    ASSERT_EQ(::chmod(base.c_str(), folderMode), 0);
}

// .lock as an earlier version left it: 0644, its maker's.
void WriteOldLockFile(const std::string& lockPath, const OrdinaryUser& maker) {
    WriteTestFile(lockPath, "");
    ASSERT_EQ(::chown(lockPath.c_str(), maker.uid, maker.gid), 0);
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
}

// Every update as user; "" when all of them succeeded.
std::string UpdatesAsUser(const OrdinaryUser& user, const std::vector<std::function<bool()>>& updates) {
    return RunAsOrdinaryUser(user, [&] {
        std::string failures;
        for (std::size_t i = 0; i < updates.size(); ++i) {
            app.statusText.clear();
            if (!updates[i]())
                failures += "update " + std::to_string(i) + " refused (status: " + app.statusText + ")\n";
        }
        return failures;
    });
}

// Opens path with flags and takes a lock of type on all of it, at once or not at all. The descriptor stays open:
// the child that calls it holds the lock until it is killed.
bool OpenAndLock(const std::string& path, int flags, short type) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

// For a LockHolder: the folder's lock, kept until the child is killed.
char KeepCaFolderLock(const std::string& base) {
    const auto* lock = new CaFolderLock(base);
    return lock->held() ? 'h' : 'n';
}

// Whether another open file description holds a lock on fd's file that keeps a write lock out.
bool HeldElsewhere(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The same for what path names now.
bool SomeoneHolds(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = HeldElsewhere(fd);
    ::close(fd);
    return held;
}

TEST_F(CaFolderUpdates, ReaderOfAnOldLockFileStallsNoUpdateOfTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as the folder's owner, another user and a reader needs root";
    const OrdinaryUser reader = FindOrdinaryUser();
    if (!reader.available) GTEST_SKIP() << reader.why;
    const OrdinaryUser owner = UserWithId(40101, 40101), other = UserWithId(40102, 40102);
    const std::string lockPath = base + "/.lock";
    ASSERT_NO_FATAL_FAILURE(HandOverFolder(tmp.path(), base, owner, owner.gid, 0755, 0));
    for (const OrdinaryUser* maker : {&owner, &other}) {
        SCOPED_TRACE(maker == &owner ? "the owner's old lock file" : "another user's old lock file");
        fs::remove(lockPath);
        ASSERT_NO_FATAL_FAILURE(WriteOldLockFile(lockPath, *maker));
        struct stat old {};
        ASSERT_EQ(::stat(lockPath.c_str(), &old), 0);
        // Holds its read lock on the old file until it is killed.
        const LockHolder readLock(
            [&] {
                if (!BecomeUser(reader)) return 'u';
                return OpenAndLock(lockPath, O_RDONLY, F_RDLCK) ? 'r' : 'n';
            },
            false);
        ASSERT_EQ(readLock.verdict(), 'r');
        // Refused after the wait, had the read lock kept the write lock out.
        EXPECT_EQ(
            UpdatesAsUser(owner, {[this] { return RegisterIssuedCertificate(leaf.get(), base); },
                                  [] { return RevokeCertificate("2000"); }, [] { return GenerateCrl("sha256", 7); }}),
            "");
        struct stat now {};
        ASSERT_EQ(::stat(lockPath.c_str(), &now), 0);
        EXPECT_NE(now.st_ino, old.st_ino);
        EXPECT_EQ(now.st_uid, owner.uid);
        EXPECT_EQ(now.st_mode & 07777, 0600u);
        // The reader still holds its read lock, on a file that no longer keeps anyone out.
        EXPECT_FALSE(SomeoneHolds(lockPath));
        ASSERT_EQ(::kill(readLock.pid(), 0), 0);
        // Start again from the folder as it was.
        WriteTestFile(base + "/index.txt", "V\t300101000000Z\t\t2000\tunknown\t/CN=old\n");
        for (const auto& entry : fs::directory_iterator(base + "/newcerts")) fs::remove(entry.path());
        ASSERT_NO_FATAL_FAILURE(HandOverFolder(tmp.path(), base, owner, owner.gid, 0755, 0));
    }
}

TEST_F(CaFolderUpdates, GroupMemberUpdatesThroughAnotherUsersOldLockFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as the folder's owner and a member of its group needs root";
    constexpr gid_t kGroup = 40110;
    const OrdinaryUser owner = UserWithId(40111, kGroup), member = UserWithId(40112, kGroup);
    const std::string lockPath = base + "/.lock";
    ASSERT_NO_FATAL_FAILURE(HandOverFolder(tmp.path(), base, owner, kGroup, 0770, 0660));
    ASSERT_NO_FATAL_FAILURE(WriteOldLockFile(lockPath, owner));
    EXPECT_EQ(UpdatesAsUser(member, {[this] { return RegisterIssuedCertificate(leaf.get(), base); },
                                     [] { return RevokeCertificate("2000"); }}),
              "");
    struct stat fresh {};
    ASSERT_EQ(::stat(lockPath.c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0660u);
    EXPECT_EQ(fresh.st_gid, kGroup);
    // It fits the folder for its owner too: used as it is.
    EXPECT_EQ(UpdatesAsUser(owner, {[] { return GenerateCrl("sha256", 7); }}), "");
    struct stat after {};
    ASSERT_EQ(::stat(lockPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, fresh.st_ino);
}

TEST_F(CaFolderUpdates, HeldOldLockFileIsNotReplaced) {
    const std::string lockPath = base + "/.lock";
    WriteTestFile(lockPath, "");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    struct stat old {};
    ASSERT_EQ(::stat(lockPath.c_str(), &old), 0);
    {
        // As an earlier version holds it.
        const LockHolder holder([&] { return OpenAndLock(lockPath, O_RDWR, F_WRLCK) ? 'h' : 'n'; }, false);
        ASSERT_EQ(holder.verdict(), 'h');
        const std::string refusal = RunBounded(kRefusalBound, [&] {
            const CaFolderLock lock(base);
            return lock.held() ? std::string("held") : lock.error();
        });
        EXPECT_NE(refusal.find("Another process holds the CA lock " + lockPath), std::string::npos) << refusal;
        struct stat now {};
        ASSERT_EQ(::stat(lockPath.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, old.st_ino);
        EXPECT_EQ(now.st_mode & 07777, 0644u);
    }
    const CaFolderLock lock(base);
    EXPECT_TRUE(lock.held()) << lock.error();
    EXPECT_EQ(FileMode(lockPath), 0600u);
}

// Whether /proc/locks lists a request blocked in the kernel on a lock of file: a waiter that sleeps until the
// holder lets go, not one that looks again now and then.
bool SomeoneWaitsFor(const struct stat& file) {
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", ::major(file.st_dev), ::minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find(" -> ") != std::string::npos && line.find(id) != std::string::npos) return true;
    return false;
}

TEST_F(CaFolderUpdates, WaiterGetsTheLockWhenTheHolderLetsGo) {
    if (!fs::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see a waiter in";
    const std::string lockPath = base + "/.lock";
    // The holder lets go; or .lock is replaced while the waiter waits, so what it gets is no longer .lock.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? ".lock replaced meanwhile" : "holder lets go");
        fs::remove(lockPath);
        std::optional<LockHolder> holder;
        holder.emplace([&] { return KeepCaFolderLock(base); }, false);
        ASSERT_EQ(holder->verdict(), 'h');
        struct stat first {};
        ASSERT_EQ(::stat(lockPath.c_str(), &first), 0);
        const int firstFd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(firstFd, 0);
        std::optional<CaFolderLock> waiter;
        std::atomic<bool> done{false};
        std::thread waiting([&] {
            waiter.emplace(base);
            done = true;
        });
        bool queued = false;
        while (!done && !(queued = SomeoneWaitsFor(first))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (queued && replaced) {
            WriteTestFile(lockPath + ".new", "");
            EXPECT_EQ(::chmod((lockPath + ".new").c_str(), 0600), 0);
            EXPECT_EQ(::rename((lockPath + ".new").c_str(), lockPath.c_str()), 0);
        }
        holder.reset();
        waiting.join();
        EXPECT_TRUE(queued) << "the waiter never waited in the kernel";
        ASSERT_TRUE(waiter->held()) << waiter->error();
        // It holds what is .lock now, and let go of the replaced file.
        EXPECT_TRUE(SomeoneHolds(lockPath));
        EXPECT_EQ(HeldElsewhere(firstFd), !replaced);
        ::close(firstFd);
        waiter.reset();
    }
}

// A process that has opened .lock with flags (as user, where one is given) and, told to go, waits in the kernel
// for a lock of type on the file it opened, never looking whether .lock still names it; it says when it has the
// lock. With O_RDWR and F_WRLCK it is an update of an older version; with O_RDONLY and F_RDLCK, a reader.
class WaitingLocker {
public:
    WaitingLocker(const std::string& lockPath, int flags, short type, const OrdinaryUser* as = nullptr) {
        int go[2], got[2];
        if (::pipe(go) != 0) return;
        if (::pipe(got) != 0) {
            ::close(go[0]);
            ::close(go[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(got[0]);
            const int fd = as && !BecomeUser(*as) ? -1 : ::open(lockPath.c_str(), flags | O_CLOEXEC);
            char c = fd >= 0 ? 'o' : 'n';
            static_cast<void>(::write(got[1], &c, 1) == 1);
            static_cast<void>(::read(go[0], &c, 1) == 1);
            struct flock request {};
            request.l_type = type;
            request.l_whence = SEEK_SET;
            c = ::fcntl(fd, F_OFD_SETLKW, &request) == 0 ? 'g' : 'e';
            static_cast<void>(::write(got[1], &c, 1) == 1);
            for (;;) ::pause();
        }
        ::close(go[0]);
        ::close(got[1]);
        go_ = go[1];
        got_ = got[0];
        char c = 0;
        opened_ = ::read(got_, &c, 1) == 1 && c == 'o';
    }
    ~WaitingLocker() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (go_ >= 0) ::close(go_);
        if (got_ >= 0) ::close(got_);
    }
    WaitingLocker(const WaitingLocker&) = delete;
    WaitingLocker& operator=(const WaitingLocker&) = delete;

    bool opened() const { return opened_; }
    void Go() const { static_cast<void>(::write(go_, "g", 1) == 1); }
    // Whether it has its lock; waits for that up to seconds.
    bool HasTheLock(int seconds) const {
        struct pollfd answer {};
        answer.fd = got_;
        answer.events = POLLIN;
        char c = 0;
        return ::poll(&answer, 1, seconds * 1000) == 1 && ::read(got_, &c, 1) == 1 && c == 'g';
    }

private:
    pid_t pid_ = -1;
    int go_ = -1, got_ = -1;
    bool opened_ = false;
};

// An older version waiting on the .lock it opened is kept out while this version holds the folder's lock: this
// version fixes its own wrong-mode .lock in place, so the waiter waits on the very file this version holds
// (replaced, the waiter would get the old file and be inside beside it).
TEST_F(CaFolderUpdates, OlderVersionWaitingOnTheOldLockFileIsKeptOut) {
    const std::string lockPath = base + "/.lock";
    const OrdinaryUser self = UserWithId(::geteuid(), ::getegid()), owner = UserWithId(40131, 40131);
    for (const bool ordinaryOwner : {false, true}) {
        if (ordinaryOwner && ::geteuid() != 0) GTEST_SKIP() << "acting as the folder's ordinary owner needs root";
        SCOPED_TRACE(ordinaryOwner ? "the folder's ordinary owner" : "this process");
        if (ordinaryOwner) {
            ASSERT_NO_FATAL_FAILURE(HandOverFolder(tmp.path(), base, owner, owner.gid, 0755, 0));
        }
        fs::remove(lockPath);
        ASSERT_NO_FATAL_FAILURE(WriteOldLockFile(lockPath, ordinaryOwner ? owner : self));
        struct stat old {};
        ASSERT_EQ(::stat(lockPath.c_str(), &old), 0);
        const WaitingLocker older(lockPath, O_RDWR, F_WRLCK);
        ASSERT_TRUE(older.opened());
        std::optional<CaFolderLock> mine;
        std::optional<LockHolder> owners;
        if (ordinaryOwner) {
            owners.emplace([&] { return BecomeUser(owner) ? KeepCaFolderLock(base) : 'u'; }, false);
            ASSERT_EQ(owners->verdict(), 'h');
        } else {
            mine.emplace(base);
            ASSERT_TRUE(mine->held()) << mine->error();
        }
        struct stat now {};
        struct stat folder {};
        ASSERT_EQ(::stat(lockPath.c_str(), &now), 0);
        ASSERT_EQ(::stat(base.c_str(), &folder), 0);
        EXPECT_EQ(now.st_ino, old.st_ino) << "replaced: the older version waits on a file that is no longer .lock";
        EXPECT_EQ(now.st_mode & 07777, 0600u);
        EXPECT_EQ(now.st_uid, folder.st_uid);
        EXPECT_EQ(now.st_gid, folder.st_gid);
        // The kernel keeps one out of the other on that one file.
        EXPECT_TRUE(SomeoneHolds(lockPath));
        older.Go();
        // Seen waiting in the kernel (where /proc/locks shows it), it is not inside while this version holds.
        bool inside = false;
        if (fs::exists("/proc/locks")) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRefusalBound);
            bool queued = false;
            while (!(queued = SomeoneWaitsFor(old)) && !(inside = older.HasTheLock(0)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (queued) inside = older.HasTheLock(0);
            EXPECT_FALSE(inside) << "the older version is inside beside this one";
            EXPECT_TRUE(queued || inside) << "the older version never waited in the kernel";
        }
        mine.reset();
        owners.reset();
        if (!inside) {
            EXPECT_TRUE(older.HasTheLock(kRefusalBound)) << "the older version never got its lock";
        }
    }
}

// Waits, up to kStateBound, until done() says so; false when it never did.
constexpr int kStateBound = 120;
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStateBound);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A reader who may only read the folder and opened .lock while it was open to all keeps that descriptor when
// .lock is fixed in place. An update that waits behind a holder must get in once the holder lets go, even when
// the reader's read lock is granted first: the waiter is stopped while the holder lets go and the reader takes
// its lock, so on waking it finds only the read lock in its way. Kept out, it would wait in the kernel behind
// that read lock until its bound, which here outlasts every step of the test.
TEST_F(CaFolderUpdates, ReaderWhoOpenedTheLockFileBeforeItWasFixedStallsNoUpdate) {
    if (!fs::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see the waiter in";
    const std::string lockPath = base + "/.lock";
    std::optional<OrdinaryUser> readerUser;
    if (::geteuid() == 0) {
        readerUser = FindOrdinaryUser();
        if (!readerUser->available) GTEST_SKIP() << readerUser->why;
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    }
    WriteTestFile(lockPath, "");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    const WaitingLocker reader(lockPath, O_RDONLY, F_RDLCK, readerUser ? &*readerUser : nullptr);
    ASSERT_TRUE(reader.opened());
    {
        const CaFolderLock first(base);
        ASSERT_TRUE(first.held()) << first.error();
    }
    struct stat fixed {};
    ASSERT_EQ(::stat(lockPath.c_str(), &fixed), 0);
    ASSERT_EQ(fixed.st_mode & 07777, 0600u);
    std::optional<LockHolder> holder;
    holder.emplace([&] { return KeepCaFolderLock(base); }, false);
    ASSERT_EQ(holder->verdict(), 'h');

    // Longer than the waits below together, so the waiter's bound never ends its wait on a slow machine. Set
    // before the fork: the waiter has it.
    struct WaitBound {
        WaitBound() { SetCaLockWaitForTesting(std::chrono::seconds(5 * kStateBound)); }
        ~WaitBound() { SetCaLockWaitForTesting(std::chrono::seconds::zero()); }
    } bound;
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        ::close(result[0]);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::signal(SIGHUP, SIG_IGN);
        const CaFolderLock lock(base);
        const std::string text = lock.held() ? "" : lock.error();
        static_cast<void>(::write(result[1], text.data(), text.size()) >= 0);
        ::_exit(0);
    }
    ::close(result[1]);
    // Not left stopped or waiting when a step below fails.
    struct Reaper {
        pid_t pid;
        int fd;
        ~Reaper() {
            ::close(fd);
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{waiter, result[0]};
    ASSERT_GT(waiter, 0);
    const auto exited = [&] {
        if (::waitpid(waiter, nullptr, WNOHANG) != waiter) return false;
        reaper.pid = -1;
        return true;
    };
    bool gone = false;
    ASSERT_TRUE(WaitUntil([&] { return SomeoneWaitsFor(fixed) || (gone = exited()); }));
    ASSERT_FALSE(gone) << "the update ended before it waited";
    // Stopped, it leaves the queue, and asks again for what it was waiting for when it goes on.
    ASSERT_EQ(::kill(waiter, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, WUNTRACED), waiter);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_TRUE(WaitUntil([&] { return !SomeoneWaitsFor(fixed); }));
    holder.reset();
    reader.Go();
    ASSERT_TRUE(reader.HasTheLock(kStateBound)) << "the reader never got its read lock";
    ASSERT_EQ(::kill(waiter, SIGCONT), 0);
    // Let in, it ends; kept out, it is seen waiting on the fixed file, where nothing but the reader's read lock
    // stands now.
    bool queued = false;
    ASSERT_TRUE(WaitUntil([&] { return (queued = SomeoneWaitsFor(fixed)) || exited(); }));
    ASSERT_FALSE(queued) << "the update waits behind the reader's read lock";
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(result[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(text, "") << "the update was kept out by a reader";
    struct stat now {};
    ASSERT_EQ(::stat(lockPath.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, fixed.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    // The reader still holds its read lock, on a file that no longer keeps anyone out.
    EXPECT_FALSE(SomeoneHolds(lockPath));
}

TEST_F(CaFolderUpdates, WaitThatTimesOutInterruptsNoOtherThread) {
    const std::string lockPath = base + "/.lock";
    std::optional<LockHolder> holder;
    holder.emplace([&] { return KeepCaFolderLock(base); }, false);
    ASSERT_EQ(holder->verdict(), 'h');
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string refusal;
    std::thread waiting([&] {
        const CaFolderLock lock(base);
        refusal = lock.held() ? "held" : lock.error();
        static_cast<void>(::write(fds[1], "x", 1) == 1);
    });
    // Blocked here while the other thread waits: its timer's signal would end the poll.
    int interrupted = 0;
    struct pollfd done {};
    done.fd = fds[0];
    done.events = POLLIN;
    while (::poll(&done, 1, kRefusalBound * 1000) < 0 && errno == EINTR) ++interrupted;
    holder.reset();
    waiting.join();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(interrupted, 0);
    EXPECT_NE(
        refusal.find("Another process holds the CA lock " + lockPath + " and did not release it within 3 seconds"),
        std::string::npos)
        << refusal;
}

// Processes that meet an old .lock at once each replace it in turn or take the one put in place: never are two
// inside at once, and none is refused.
TEST_F(CaFolderUpdates, RacingReplacementsHoldOneAtATime) {
    const std::string lockPath = base + "/.lock", inside = base + "/inside";
    constexpr int kRounds = 40, kRacers = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        fs::remove(lockPath);
        WriteTestFile(lockPath, "");
        ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> racers;
        for (int i = 0; i < kRacers; ++i)
            racers.push_back(Spawn([&] {
                ::close(gate[1]);
                char go;
                static_cast<void>(::read(gate[0], &go, 1));  // all start when the gate closes
                const CaFolderLock lock(base);
                if (!lock.held()) return false;
                // A moment inside, in which a second holder would find it taken.
                const int fd = ::open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                if (fd < 0) return false;
                ::close(fd);
                ::usleep(200);
                return ::unlink(inside.c_str()) == 0;
            }));
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t pid : racers) EXPECT_TRUE(ExitedCleanly(pid));
        EXPECT_EQ(FileMode(lockPath), 0600u);
        EXPECT_EQ(OtherLockFiles(base), "");
    }
}

// The fresh lock files (".lock.XXXXXX") of replacements killed before they linked them: the next that mends .lock
// removes them, whether it fixes .lock in place or replaces it, and never the one of a replacer still at work,
// which holds its file locked.
TEST_F(CaFolderUpdates, MendingTheLockFileRemovesWhatKilledReplacersLeft) {
    const std::string lockPath = base + "/.lock";
    const std::string dead = ".lock.a1B2c3", live = ".lock.Z9y8X7";
    const std::string notOurs[] = {".lock.a1B2c", ".lock.a1B2c3d", ".lock.a1-2c3", "x.lock.a1B2c3"};
    const OrdinaryUser owner = UserWithId(40141, 40141), other = UserWithId(40142, 40142);
    for (const bool replaced : {false, true}) {
        if (replaced && ::geteuid() != 0) GTEST_SKIP() << "acting as the folder's owner and another user needs root";
        SCOPED_TRACE(replaced ? "replaced by the folder's owner" : "fixed in place by this process");
        if (replaced) {
            ASSERT_NO_FATAL_FAILURE(HandOverFolder(tmp.path(), base, owner, owner.gid, 0755, 0));
        }
        const OrdinaryUser& tidier = replaced ? owner : UserWithId(::geteuid(), ::getegid());
        fs::remove(lockPath);
        ASSERT_NO_FATAL_FAILURE(WriteOldLockFile(lockPath, replaced ? other : tidier));
        std::set<std::string> kept = {".lock", live};
        for (const std::string& name : notOurs) kept.insert(name);
        for (const std::string& name : kept) {
            if (name == ".lock") continue;
            WriteTestFile(base + "/" + name, "");
            ASSERT_EQ(::chown((base + "/" + name).c_str(), tidier.uid, tidier.gid), 0);
        }
        WriteTestFile(base + "/" + dead, "");
        ASSERT_EQ(::chown((base + "/" + dead).c_str(), tidier.uid, tidier.gid), 0);
        const LockHolder replacer([&] { return HoldAsLiveWriter(base + "/" + live); }, false);
        ASSERT_EQ(replacer.verdict(), 'h');
        struct stat old {};
        ASSERT_EQ(::stat(lockPath.c_str(), &old), 0);
        if (replaced) {
            EXPECT_EQ(UpdatesAsUser(owner, {[this] { return CaFolderLock(base).held(); }}), "");
        } else {
            const CaFolderLock lock(base);
            EXPECT_TRUE(lock.held()) << lock.error();
        }
        struct stat now {};
        ASSERT_EQ(::stat(lockPath.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino != old.st_ino, replaced);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(base)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".lock") != std::string::npos) names.insert(name);
        }
        EXPECT_EQ(names, kept);
        for (const std::string& name : kept)
            if (name != ".lock") fs::remove(base + "/" + name);
    }
}

// A file that is not a lock file put at .lock: a hard link of another file, or a file with content moved there.
// Mending .lock replaces it and leaves that file's owner, group and mode as they were, whoever mends it: root in
// a folder of another owner (who put root's file there), or the folder's owner whose own file it is.
TEST_F(CaFolderUpdates, MendingTheLockFileChangesNoOtherFile) {
    const std::string lockPath = base + "/.lock", elsewhere = tmp / "elsewhere";
    const bool root = ::geteuid() == 0;
    const OrdinaryUser self = UserWithId(::geteuid(), ::getegid()), owner = UserWithId(40161, 40161),
                       third = UserWithId(40162, 40162);
    constexpr gid_t kFolderGroup = 40164;
    struct Case {
        const char* name;
        bool byRoot;  // else by the folder's owner
        mode_t folderMode;
        OrdinaryUser fileOwner;
        mode_t fileMode;
        const char* content;
        bool linked;  // else moved to .lock
        mode_t lockMode;
    };
    const Case cases[] = {
        {"root's 0666 file linked at .lock", true, 0770, self, 0666, "", true, 0660},
        {"root's 0600 file moved to .lock", true, 0770, self, 0600, "secret", false, 0660},
        {"another user's empty 0644 file moved to .lock", true, 0755, third, 0644, "", false, 0600},
        {"the owner's 0644 file linked at .lock", false, 0750, owner, 0644, "", true, 0600},
        {"the owner's 0644 file with content moved to .lock", false, 0750, owner, 0644, "data", false, 0600},
    };
    for (const Case& c : cases) {
        if (!root && c.byRoot) continue;
        SCOPED_TRACE(c.name);
        const OrdinaryUser& folderOwner = root ? owner : self;
        const OrdinaryUser& fileOwner = root ? c.fileOwner : self;
        // The folder's group is not the file's, so that a group given to the file shows.
        if (root) {
            ASSERT_NO_FATAL_FAILURE(HandOverFolder(tmp.path(), base, folderOwner, kFolderGroup, c.folderMode, 0));
        } else {
            ASSERT_EQ(::chmod(base.c_str(), c.folderMode), 0);
        }
        fs::remove(lockPath);
        fs::remove(elsewhere);
        WriteTestFile(elsewhere, c.content);
        if (root) {
            ASSERT_EQ(::chown(elsewhere.c_str(), fileOwner.uid, fileOwner.gid), 0);
        }
        ASSERT_EQ(::chmod(elsewhere.c_str(), c.fileMode), 0);
        const int file = ::open(elsewhere.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        struct stat before {};
        ASSERT_EQ(::fstat(file, &before), 0);
        ASSERT_EQ(
            c.linked ? ::link(elsewhere.c_str(), lockPath.c_str()) : ::rename(elsewhere.c_str(), lockPath.c_str()), 0);
        if (c.byRoot || !root) {
            const CaFolderLock lock(base);
            EXPECT_TRUE(lock.held()) << lock.error();
        } else {
            EXPECT_EQ(UpdatesAsUser(folderOwner, {[this] { return CaFolderLock(base).held(); }}), "");
        }
        struct stat after {};
        ASSERT_EQ(::fstat(file, &after), 0);
        ::close(file);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(after.st_nlink, c.linked ? 1u : 0u) << "still named .lock";
        struct stat lock {};
        ASSERT_EQ(::lstat(lockPath.c_str(), &lock), 0);
        EXPECT_NE(lock.st_ino, before.st_ino);
        EXPECT_EQ(lock.st_mode & 07777, c.lockMode);
        EXPECT_EQ(lock.st_uid, folderOwner.uid);
        EXPECT_EQ(lock.st_nlink, 1u);
    }
    EXPECT_EQ(OtherLockFiles(base), "");
}

}  // namespace
