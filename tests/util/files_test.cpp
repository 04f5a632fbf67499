#include "util/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/oracle.h"
#include "support/refused_file_locks.h"
#include "util/file_replace.h"
#include "util/temp_files.h"
#include "util/write_targets.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class PinnedUmask {
public:
    explicit PinnedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~PinnedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(FileExists, KindsOfPath) {
    TempDir dir;
    WriteTestFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "missing", dir / "broken-link");
    fs::create_symlink(dir / "file", dir / "good-link");
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"file", true},     {"folder", true},       {"good-link", true},
        {"missing", false}, {"broken-link", false}, {"file/below-a-file", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileExists(dir / c.name), c.exists) << c.name;
    EXPECT_FALSE(FileExists(""));
}

TEST(ReadFileBytes, WholeFileInBinary) {
    TempDir dir;
    const std::string content("a\r\nb\0c\x1A\xFF\n", 9);
    WriteTestFile(dir / "bin", content);
    EXPECT_EQ(ReadFileBytes(dir / "bin"), Bytes(content));
    WriteTestFile(dir / "empty", "");
    EXPECT_TRUE(ReadFileBytes(dir / "empty").empty());
    EXPECT_TRUE(ReadFileBytes(dir / "missing").empty());
    EXPECT_TRUE(ReadFileBytes(dir.path()).empty());
}

TEST(WriteFileAtomic, ReplacesAndHonoursTheUmask) {
    PinnedUmask mask(022);
    TempDir dir;
    const std::string path = dir / "out.txt";
    std::string err;
    ASSERT_TRUE(WriteFileAtomic(path, std::string("first"), kPublicFileMode, err)) << err;
    EXPECT_EQ(ModeOf(path), 0644u);
    ASSERT_TRUE(WriteFileAtomic(path, Bytes("second, longer"), kPublicFileMode, err)) << err;
    EXPECT_EQ(ReadFileBytes(path), Bytes("second, longer"));
    ASSERT_TRUE(WriteFileAtomic(path, std::string(), kPublicFileMode, err)) << err;
    EXPECT_TRUE(ReadFileBytes(path).empty());
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"out.txt"});
}

TEST(WriteFileAtomic, NameAtTheFileSystemLimit) {
    TempDir dir;
    const std::string path = dir / std::string(255, 'n');
    std::string err;
    ASSERT_TRUE(WriteFileAtomic(path, std::string("one"), kPublicFileMode, err)) << err;
    ASSERT_TRUE(WriteSecretFile(path, std::string("two"), err)) << err;
    EXPECT_EQ(ReadFileBytes(path), Bytes("two"));
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{std::string(255, 'n')});
}

TEST(WriteFileAtomic, FailureKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir / "keep.txt";
    WriteTestFile(path, "old bytes");

    {
        // A write the file system refuses half-way (the file size limit), which holds for root as well.
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &old);
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 4;
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::string err;
        const bool ok = WriteFileAtomic(path, std::string("new bytes that do not fit"), kPublicFileMode, err);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &old, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    }
    EXPECT_EQ(ReadFileBytes(path), Bytes("old bytes"));
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"keep.txt"});

    // A folder as target: the rename fails and the folder stays as it was.
    fs::create_directory(dir / "folder");
    WriteTestFile(dir / "folder/inside", "x");
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir / "folder", std::string("data"), kPublicFileMode, err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"folder", "keep.txt"}));

    // A folder that does not exist.
    err.clear();
    EXPECT_FALSE(WriteFileAtomic(dir / "no-such-folder/x", std::string("data"), kPublicFileMode, err));
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
}

TEST(WriteFileAtomic, ReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const std::string sub = dir / "ro";
    fs::create_directory(sub);
    WriteTestFile(sub + "/keep.txt", "old bytes");
    ::chmod(sub.c_str(), 0555);
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(sub + "/keep.txt", std::string("new"), kPublicFileMode, err));
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    ::chmod(sub.c_str(), 0755);
    EXPECT_EQ(ReadFileBytes(sub + "/keep.txt"), Bytes("old bytes"));
    EXPECT_EQ(Entries(sub), std::set<std::string>{"keep.txt"});
}

TEST(WriteSecretFile, OwnerOnlyAlsoOverAWiderOldFile) {
    PinnedUmask mask(022);
    TempDir dir;
    std::string err;
    const std::string fresh = dir / "fresh.key";
    ASSERT_TRUE(WriteSecretFile(fresh, std::string("secret"), err)) << err;
    EXPECT_EQ(ModeOf(fresh), 0600u);

    const std::string old = dir / "old.key";
    WriteTestFile(old, "public before");
    ::chmod(old.c_str(), 0644);
    ASSERT_TRUE(WriteSecretFile(old, Bytes("secret now"), err)) << err;
    EXPECT_EQ(ModeOf(old), 0600u);
    EXPECT_EQ(ReadFileBytes(old), Bytes("secret now"));
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"fresh.key", "old.key"}));
}

// Entries beside target that are not target itself.
std::set<std::string> Others(const std::string& dir, const std::string& target) {
    std::set<std::string> names = Entries(dir);
    names.erase(target);
    return names;
}

// A temporary file of target's: ".TARGET.RANDOM.certavo-tmp".
bool IsTemporaryOf(const std::string& name, const std::string& target) {
    const std::string head = "." + target + ".", tail = ".certavo-tmp";
    return name.size() > head.size() + tail.size() && name.rfind(head, 0) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// A writer killed at any moment leaves the old file or the new one; what a dead writer left beside it (only a
// writer killed between naming its temporary file and renaming it leaves one) is gone after the next save.
TEST(WriteFileAtomic, KilledWritersLeaveTheOldOrTheNewFileAndTheNextSaveTidiesUp) {
    TempDir dir;
    const std::string path = dir / "key.pem";
    const std::string first(1 << 20, 'a'), second(1 << 20, 'b');
    std::string err;
    ASSERT_TRUE(WriteSecretFile(path, first, err)) << err;
    int turn = 0;
    // Both ways of writing a secret: whole from memory, and through a stream handed to OpenSSL.
    const auto writeOnce = [&] {
        std::string e;
        if (++turn % 2 == 0) {
            WriteSecretFile(path, second, e);
            return;
        }
        PendingSecretFile pending;
        if (!OpenSecretFileForWrite(path, pending, e)) return;
        std::fwrite(first.data(), 1, first.size(), pending.stream);
        CommitSecretFile(pending, true, e);
    };
    KillWriterAtRandomMoments(40, 6000, writeOnce, [&] {
        const std::vector<unsigned char> now = ReadFileBytes(path);
        EXPECT_TRUE(now == Bytes(first) || now == Bytes(second)) << "target not whole: " << now.size() << " bytes";
        for (const std::string& name : Others(dir.path(), "key.pem"))
            EXPECT_TRUE(IsTemporaryOf(name, "key.pem")) << name;
        // Every writer is gone now: the next save removes whatever they left.
        std::string e;
        ASSERT_TRUE(WriteSecretFile(path, first, e)) << e;
        EXPECT_EQ(Others(dir.path(), "key.pem"), std::set<std::string>{}) << "a dead writer's file outlived a save";
        EXPECT_EQ(ModeOf(path), 0600u);
    });
}

// A temporary file nobody holds is a dead writer's and goes with the next save of its target; one a live writer
// holds stays, and so do other targets' and files of other names.
TEST(WriteFileAtomic, NextSaveRemovesOnlyTheTemporariesOfDeadWritersOfItsTarget) {
    TempDir dir;
    const std::string hex(24, 'a'), otherHex(24, '0');
    const std::string dead = ".key.pem." + hex + ".certavo-tmp";
    const std::string live = ".key.pem." + otherHex + ".certavo-tmp";
    const std::string otherTarget = ".cert.pem." + hex + ".certavo-tmp";
    const std::string notOurs[] = {".key.pem.certavo-tmp", ".key.pem.abc.certavo-tmp", ".key.pem." + hex + ".tmp"};
    for (const std::string& name : {dead, live, otherTarget}) WriteTestFile(dir / name, "left");
    for (const std::string& name : notOurs) WriteTestFile(dir / name, "left");
    // A live writer: its own descriptor holds the lock.
    const int held = ::open((dir / live).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string err;
    ASSERT_TRUE(WriteSecretFile(dir / "key.pem", std::string("new"), err)) << err;
    ::close(held);
    std::set<std::string> expected = {"key.pem", live, otherTarget};
    for (const std::string& name : notOurs) expected.insert(name);
    EXPECT_EQ(Entries(dir.path()), expected);
    EXPECT_EQ(ReadTestFile(dir / live), "left");
    // Now that its writer is gone, the live one's file goes too.
    ASSERT_TRUE(WriteFileAtomic(dir / "key.pem", std::string("again"), kPublicFileMode, err)) << err;
    expected.erase(live);
    EXPECT_EQ(Entries(dir.path()), expected);
}

// Whether a writer still holds a file this user cannot open cannot be told: it stays, although this user could
// remove it from its own folder, while one it can open and lock goes. Run as root, the tidier is an ordinary user
// and meets another user's file too; run as that user, its own file with no rights at all.
TEST(RemoveUnheldFiles, LeavesWhatThisUserCannotOpen) {
    TempDir dir;
    const std::string othersFile = ".a.pem." + std::string(24, 'a') + ".certavo-tmp";
    const std::string noRights = ".b.pem." + std::string(24, 'b') + ".certavo-tmp";
    const std::string dead = ".c.pem." + std::string(24, 'c') + ".certavo-tmp";
    for (const std::string& name : {noRights, dead}) WriteTestFile(dir / name, "left");
    ASSERT_EQ(::chmod((dir / noRights).c_str(), 0), 0);
    const auto tidy = [&] {
        RemoveUnheldFiles(dir.path(), IsTemporaryFileName);
        return std::string();
    };
    std::set<std::string> left = {noRights};
    if (::geteuid() == 0) {
        const OrdinaryUser user = FindOrdinaryUser();
        if (!user.available) GTEST_SKIP() << user.why;
        WriteTestFile(dir / othersFile, "another user's");
        ASSERT_EQ(::chmod((dir / othersFile).c_str(), 0600), 0);
        left.insert(othersFile);
        for (const std::string& path : {dir.path(), dir / noRights, dir / dead})
            ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
        EXPECT_EQ(RunAsOrdinaryUser(user, tidy), "");
    } else {
        EXPECT_EQ(tidy(), "");
    }
    EXPECT_EQ(Entries(dir.path()), left);
}

// Where the file system refuses locks (NFS without its lock manager answers ENOLCK) every way of saving goes on
// without one, and leaves other temporaries alone: nothing tells a live writer's from a dead one's there. Only a
// temporary file another process holds is given up; a save that meets nothing else says so.
TEST(WriteFileAtomic, SavesWhereTheFileSystemRefusesLocks) {
    const std::string left = ".key.pem." + std::string(24, 'a') + ".certavo-tmp";
    for (const int refusal : {ENOLCK, EOPNOTSUPP, EINVAL, ENOSYS}) {
        SCOPED_TRACE(std::strerror(refusal));
        TempDir dir;
        WriteTestFile(dir / left, "left");
        const RefusedFileLocks refused(refusal);
        std::string err;
        EXPECT_TRUE(WriteFileAtomic(dir / "key.pem", std::string("plain"), kPublicFileMode, err)) << err;
        EXPECT_TRUE(WriteSecretFile(dir / "key.pem", std::string("secret"), err)) << err;
        PendingSecretFile pending;
        ASSERT_TRUE(OpenSecretFileForWrite(dir / "stream.key", pending, err)) << err;
        std::fputs("streamed", pending.stream);
        EXPECT_TRUE(CommitSecretFile(pending, true, err)) << err;
        bool existed = false;
        EXPECT_TRUE(CreateFileWhole(dir / "whole.bin", "whole", 5, 0600, existed));
        RemoveUnheldFiles(dir.path(), IsTemporaryFileName);
        EXPECT_EQ(ReadTestFile(dir / "key.pem"), "secret");
        EXPECT_EQ(ReadTestFile(dir / "stream.key"), "streamed");
        EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"key.pem", left, "stream.key", "whole.bin"}));
    }
    TempDir dir;
    WriteTestFile(dir / "key.pem", "old");
    const RefusedFileLocks held(EWOULDBLOCK);
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir / "key.pem", std::string("new"), kPublicFileMode, err));
    EXPECT_EQ(err, "another process took each temporary file tried before its writer could lock it");
    EXPECT_TRUE(IsOpenFailure(err));
    EXPECT_EQ(ReadTestFile(dir / "key.pem"), "old");
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"key.pem"});
}

// A run's check and its writes are apart in time: a link or folder swapped in on the path meanwhile must not
// carry the write into another file (it once replaced a CA key with an end entity's).
TEST(CheckedWrites, LinkOrFolderSwappedInAfterTheCheckRedirectsNothing) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "elsewhere");
    WriteTestFile(dir / "victim.key", "CA KEY");
    WriteTestFile(dir / "elsewhere/out.key", "not this one");
    struct Case {
        const char* name;
        const char* path;            // as the run names it
        const char* lands;           // where the write must land
        std::function<void()> swap;  // between check and write
        std::function<bool(const std::string&)> write;
    };
    const auto secret = [](const std::string& p) {
        std::string e;
        return WriteSecretFile(p, std::string("new"), e);
    };
    const auto stream = [](const std::string& p) {
        std::string e;
        PendingSecretFile pending;
        if (!OpenSecretFileForWrite(p, pending, e)) return false;
        std::fputs("new", pending.stream);
        return CommitSecretFile(pending, true, e);
    };
    const auto swapToLink = [&](const char* name) {
        return [&, name] {
            fs::remove(dir / name);
            fs::create_symlink(dir / "victim.key", dir / name);
        };
    };
    WriteTestFile(dir / "plain.key", "old");
    WriteTestFile(dir / "streamed.key", "old");
    WriteTestFile(dir / "sub/in-folder.key", "old");
    const Case cases[] = {
        {"existing file becomes a link", "plain.key", "plain.key", swapToLink("plain.key"), secret},
        {"new file's name becomes a link", "fresh.key", "fresh.key", swapToLink("fresh.key"), secret},
        {"stream writer", "streamed.key", "streamed.key", swapToLink("streamed.key"), stream},
        {"folder moved and a link to another put in its place", "sub/in-folder.key", "moved/in-folder.key",
         [&] {
             fs::rename(dir / "sub", dir / "moved");
             fs::create_directory_symlink(dir / "elsewhere", dir / "sub");
         },
         secret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedWrites checked;
        const std::string path = dir / c.path;
        const WriteTarget target = ResolveWriteTarget(path);
        ASSERT_EQ(WriteTargetRefusal(target, false), 0);
        checked.Hold(path, target);
        c.swap();
        EXPECT_TRUE(c.write(path));
        EXPECT_EQ(ReadTestFile(dir / "victim.key"), "CA KEY");
        EXPECT_EQ(ReadTestFile(dir / "elsewhere/out.key"), "not this one");
        EXPECT_EQ(ReadTestFile(dir / c.lands), "new");
        EXPECT_FALSE(fs::is_symlink(dir / c.lands));
    }
    // An append to a checked file refuses a link or a hard link of another file put in its place, and takes a
    // file that replaced it by rename (one name).
    const struct {
        const char* name;
        std::function<void()> swap;
        int error;  // 0: opened
    } appends[] = {
        {"symbolic link", swapToLink("index.txt"), ELOOP},
        {"hard link of another file",
         [&] {
             fs::remove(dir / "index.txt");
             fs::create_hard_link(dir / "victim.key", dir / "index.txt");
         },
         EEXIST},
        {"replacement by rename",
         [&] {
             WriteTestFile(dir / "index.new", "line\n");
             fs::rename(dir / "index.new", dir / "index.txt");
         },
         0},
    };
    for (const auto& c : appends) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "index.txt");
        WriteTestFile(dir / "index.txt", "line\n");
        CheckedWrites checked;
        checked.Hold(dir / "index.txt", ResolveWriteTarget(dir / "index.txt"));
        c.swap();
        const int fd = OpenForAppend(dir / "index.txt", 0666);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.error);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(ReadTestFile(dir / "victim.key"), "CA KEY");
    // Outside a run a link is still followed, as the shell's ">" follows it.
    swapToLink("index.txt")();
    std::string err;
    ASSERT_TRUE(WriteFileAtomic(dir / "index.txt", std::string("via link"), kPublicFileMode, err)) << err;
    EXPECT_EQ(ReadTestFile(dir / "victim.key"), "via link");
}

// A run's check compares what its paths lead to by device and inode. A file replaced by rename frees its number,
// which the next file made may take at once (ext4 gives it to the next file in the folder, as two instances
// issuing into one folder do): a target holds the file it found, so no other file can take its number while it
// lives. One file under any name is still one.
TEST(SameWriteTarget, OneFileUnderAnyNameNeverAFileThatTookAFreedNumber) {
    TempDir dir;
    WriteTestFile(dir / "cert.crt", "cert");
    WriteTestFile(dir / "other.crt", "other");
    ASSERT_EQ(::symlink("cert.crt", (dir / "link.crt").c_str()), 0);
    ASSERT_EQ(::link((dir / "cert.crt").c_str(), (dir / "hard.crt").c_str()), 0);
    fs::create_directory(dir / "sub");
    const WriteTarget cert = ResolveWriteTarget(dir / "cert.crt");
    const struct {
        const char* path;
        bool same;
    } cases[] = {{"cert.crt", true},        {"link.crt", true},   {"hard.crt", true},
                 {"sub/../cert.crt", true}, {"other.crt", false}, {"new.crt", false}};
    for (const auto& c : cases) EXPECT_EQ(SameWriteTarget(cert, ResolveWriteTarget(dir / c.path)), c.same) << c.path;

    WriteTestFile(dir / "key.pem", "key");
    const WriteTarget key = ResolveWriteTarget(dir / "key.pem");
    ASSERT_TRUE(key.exists);
    // Another instance replaces key.pem and makes new files; one of them may be given the number key.pem had.
    WriteTestFile(dir / "key.new", "new key");
    ASSERT_EQ(::rename((dir / "key.new").c_str(), (dir / "key.pem").c_str()), 0);
    std::string taker;
    for (int i = 0; i < 64 && taker.empty(); ++i) {
        const std::string name = "new" + std::to_string(i) + ".crt";
        WriteTestFile(dir / name, "new");
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        if (st.st_dev == key.dev && st.st_ino == key.ino) taker = name;
    }
    EXPECT_EQ(taker, "") << "a new file took the number of a file a target holds";
    EXPECT_FALSE(SameWriteTarget(key, ResolveWriteTarget(dir / (taker.empty() ? "new0.crt" : taker))));
    EXPECT_FALSE(SameWriteTarget(key, ResolveWriteTarget(dir / "key.pem")));
}

// For a forked child: an empty /proc in a mount namespace of its own, as containers and chroots may have (a user
// namespace of its own too when it is not root). False where no such namespace can be had.
bool HideProc() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER) != 0) return false;
        const auto put = [](const std::string& file, const std::string& text) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && WriteAllToFd(fd, text.data(), text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        // The same ids inside, so the files it writes are this user's.
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Containers and chroots may have no /proc: unnamed temporaries cannot be named there, named ones are used.
// Named from the start, they are saved where the file system refuses locks too.
TEST(WriteFileAtomic, SavesWithoutProc) {
    for (const int refusal : {0, ENOLCK}) {
        SCOPED_TRACE(refusal == 0 ? "with locks" : "locks refused");
        TempDir dir;
        const std::string text = RunInChild([&] {
            if (!HideProc()) return std::string("skip");
            std::optional<RefusedFileLocks> refused;
            if (refusal != 0) refused.emplace(refusal);
            std::string text, e;
            if (!WriteFileAtomic(dir / "plain.txt", std::string("plain"), kPublicFileMode, e)) text += "plain: " + e;
            if (!WriteSecretFile(dir / "plain.txt", std::string("again"), e)) text += "again: " + e;
            PendingSecretFile pending;
            if (!OpenSecretFileForWrite(dir / "stream.key", pending, e)) {
                text += "stream: " + e;
            } else {
                std::fputs("streamed", pending.stream);
                if (!CommitSecretFile(pending, true, e)) text += "commit: " + e;
            }
            bool existed = false;
            if (!CreateFileWhole(dir / "whole.bin", "whole", 5, 0600, existed)) text += "whole";
            return text;
        });
        if (text == "skip") GTEST_SKIP() << "no mount namespace of its own here";
        EXPECT_EQ(text, "");
        EXPECT_EQ(ReadTestFile(dir / "plain.txt"), "again");
        EXPECT_EQ(ReadTestFile(dir / "stream.key"), "streamed");
        EXPECT_EQ(ReadTestFile(dir / "whole.bin"), "whole");
        EXPECT_EQ(ModeOf(dir / "stream.key"), 0600u);
        EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"plain.txt", "stream.key", "whole.bin"}));
    }
}

// One byte from fd, waited for up to 300 s; '?' when none came.
char ByteFrom(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char c = '?';
    if (::poll(&ready, 1, 300 * 1000) != 1 || ::read(fd, &c, 1) != 1) return '?';
    return c;
}

// Two writers of one file on one folder, one of them on a client whose locks are refused (NFS without its lock
// manager, which has no unnamed files either: its temporary file has a name from the start). The unlocked one
// opens its save and waits; the other, whose locks work, saves the same file and tidies the folder as a
// registration does; then the first save ends, and succeeds.
TEST(WriteFileAtomic, UnlockedWritersFileOutlivesTheTidyingOfAWriterWithLocks) {
    TempDir dir;
    const std::string path = dir / "key.pem";
    WriteTestFile(path, "old");
    int up[2], down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string verdict = "ok";
        if (!HideProc()) {
            verdict = "skip";
        } else {
            const RefusedFileLocks refused(ENOLCK);
            PendingSecretFile pending;
            std::string e;
            if (!OpenSecretFileForWrite(path, pending, e)) {
                verdict = "open: " + e;
            } else {
                std::fputs("unlocked writer's", pending.stream);
                std::fflush(pending.stream);
                if (::write(up[1], "r", 1) != 1 || ByteFrom(down[0]) != 'g') verdict = "no turn";
                if (!CommitSecretFile(pending, true, e)) verdict = "commit: " + e;
            }
        }
        if (::write(up[1], "v", 1) == 1) WriteAllToFd(up[1], verdict.data(), verdict.size());
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    const char first = ByteFrom(up[0]);
    if (first == 'r') {
        // The unlocked writer's file is there, named: the locking writer meets it.
        EXPECT_EQ(Others(dir.path(), "key.pem").size(), 1u);
        std::string err;
        EXPECT_TRUE(WriteFileAtomic(path, std::string("locking writer's"), kPublicFileMode, err)) << err;
        RemoveUnheldFiles(dir.path(), IsTemporaryFileName);
        EXPECT_EQ(::write(down[1], "g", 1), 1);
    }
    std::string verdict;
    if (first == 'v' || ByteFrom(up[0]) == 'v') {
        char buf[512];
        for (ssize_t n; (n = ::read(up[0], buf, sizeof buf)) > 0;) verdict.append(buf, static_cast<std::size_t>(n));
    }
    ::close(up[0]);
    ::close(down[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (verdict == "skip") GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(verdict, "ok");
    EXPECT_EQ(ReadTestFile(path), "unlocked writer's");
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"key.pem"});
}

// In a sticky folder (/tmp) only the owner of a file or of the folder may replace it: the check says so before
// anything is written, and the save is refused with the old file kept.
TEST(WriteFileAtomic, StickyFolderRefusesReplacingAnotherUsersFile) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave files another user owns";
    const uid_t stranger = user.uid + 1;
    struct Case {
        const char* name;
        uid_t fileOwner;
        uid_t folderOwner;
        bool refused;
    };
    const Case cases[] = {
        {"another user's file", stranger, 0, true},
        {"own file", user.uid, 0, false},
        {"another user's file in the user's own sticky folder", stranger, user.uid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        const std::string path = dir / "cert.crt";
        WriteTestFile(path, "old");
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, user.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        const std::string failures = RunAsOrdinaryUser(user, [&] {
            const int refusal = WriteTargetRefusal(ResolveWriteTarget(path), false);
            std::string e;
            const bool written = WriteFileAtomic(path, std::string("new"), kPublicFileMode, e);
            if (c.refused && (refusal != EPERM || written || !IsOpenFailure(e)))
                return "not refused up front: " + std::to_string(refusal) + " " + e;
            if (!c.refused && (refusal != 0 || !written)) return "refused: " + e;
            return std::string();
        });
        EXPECT_EQ(failures, "");
        EXPECT_EQ(ReadTestFile(path), c.refused ? "old" : "new");
        EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"cert.crt"});
    }
}

// Eight processes write one target in loops: every write succeeds, and a reader always finds one whole version.
TEST(WriteFileAtomic, ConcurrentWritersAllSucceedAndTheTargetStaysWhole) {
    TempDir dir;
    const std::string path = dir / "shared.pem";
    constexpr int kWriters = 8;
    std::vector<std::vector<unsigned char>> versions;
    for (int w = 0; w < kWriters; ++w) versions.emplace_back(1 << 18, static_cast<unsigned char>('a' + w));
    std::string err;
    ASSERT_TRUE(WriteFileAtomic(path, versions[0], kPublicFileMode, err)) << err;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t writer = ::fork();
        ASSERT_NE(writer, -1);
        if (writer == 0) {
            bool ok = true;
            for (int i = 0; i < 25; ++i) {
                std::string e;
                ok = WriteFileAtomic(path, versions[w], kPublicFileMode, e) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        writers.push_back(writer);
    }
    int wholeReads = 0;
    for (int i = 0; i < 200; ++i) {
        const std::vector<unsigned char> now = ReadFileBytes(path);
        wholeReads += std::find(versions.begin(), versions.end(), now) != versions.end();
    }
    EXPECT_EQ(wholeReads, 200);
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"shared.pem"});
}

// In a shared sticky folder another user may lock, or leave a file at, the fixed name older versions used for
// their temporary file: the save neither waits for it nor fails, and leaves it alone.
TEST(WriteFileAtomic, AnotherUsersFileAtTheOldTemporaryNameIsNoObstacle) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave files another user owns";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const char* const targets[] = {"left.txt", "held.txt"};
    for (const char* target : targets) {
        WriteTestFile(dir / target, "old");
        ASSERT_EQ(::chown((dir / target).c_str(), user.uid, user.gid), 0);
        WriteTestFile(dir / ("." + std::string(target) + ".certavo-tmp"), "not mine");
        ASSERT_EQ(::chmod((dir / ("." + std::string(target) + ".certavo-tmp")).c_str(), 0644), 0);
    }
    // This process is the other one, holding the lock for as long as the save runs.
    const int held = ::open((dir / ".held.txt.certavo-tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string failures = RunAsOrdinaryUser(user, [&] {
        // A save that waits is cut short, so the test reports it instead of hanging.
        ::alarm(120);
        std::string text;
        for (const char* target : targets) {
            std::string e;
            if (!WriteFileAtomic(dir / target, std::string("new"), kPublicFileMode, e))
                text += std::string(target) + ": " + e + "\n";
        }
        return text;
    });
    ::close(held);
    EXPECT_EQ(failures, "");
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        EXPECT_EQ(ReadTestFile(dir / target), "new");
        EXPECT_EQ(ReadTestFile(dir / ("." + std::string(target) + ".certavo-tmp")), "not mine");
    }
    EXPECT_EQ(Entries(dir.path()).size(), 4u) << "no temporary file left behind";
}

TEST(WriteFileAtomic, ReadOnlyTargetIsRefusedAndKept) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    TempDir dir;
    struct Case {
        const char* name;
        mode_t mode;
        bool (*write)(const std::string& path);
        bool refused;
    };
    const Case cases[] = {
        {"profile.json", 0444,
         [](const std::string& p) {
             std::string e;
             return WriteFileAtomic(p, std::string("new"), kPublicFileMode, e) || !IsOpenFailure(e);
         },
         true},
        {"key.pem", 0400,
         [](const std::string& p) {
             std::string e;
             return WriteSecretFile(p, std::string("new"), e) || !IsOpenFailure(e);
         },
         true},
        {"ca.key", 0400,
         [](const std::string& p) {
             std::string e;
             PendingSecretFile pending;
             return OpenSecretFileForWrite(p, pending, e) || !IsOpenFailure(e);
         },
         true},
        {"run.sh", 0555,
         [](const std::string& p) {
             std::string e;
             return WriteFileAtomic(p, "new", kScriptFileMode, e) || !IsOpenFailure(e);
         },
         true},
        // The folder itself takes writes: a file the user may write is replaced.
        {"writable.cnf", 0644,
         [](const std::string& p) {
             std::string e;
             return WriteFileAtomic(p, "new", kPublicFileMode, e);
         },
         false},
    };
    for (const Case& c : cases) {
        WriteTestFile(dir / c.name, "old");
        ASSERT_EQ(::chown((dir / c.name).c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chmod((dir / c.name).c_str(), c.mode), 0);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    const std::string failures = RunAsOrdinaryUser(user, [&] {
        std::string text;
        for (const Case& c : cases)
            if (c.write(dir / c.name) != !c.refused) text += std::string(c.name) + ": refusal not as expected\n";
        return text;
    });
    EXPECT_EQ(failures, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadTestFile(dir / c.name), c.refused ? "old" : "new");
        EXPECT_EQ(ModeOf(dir / c.name), c.mode);
    }
    EXPECT_EQ(Entries(dir.path()).size(), std::size(cases)) << "no temporary file left behind";
}

TEST(WriteFileAtomic, ReplacedFileKeepsItsMode) {
    PinnedUmask mask(077);
    TempDir dir;
    struct Case {
        const char* name;
        mode_t before;  // 0: no file yet
        bool secret;
        mode_t after;
    };
    const Case cases[] = {
        {"profile.json", 0600, false, 0600}, {"history.log", 0640, false, 0640}, {"cert.pem", 0644, false, 0644},
        {"tool.sh", 0750, false, 0750},      {"new.pem", 0, false, 0600},        {"key.pem", 0600, true, 0600},
        {"wide.key", 0664, true, 0600},      {"new.key", 0, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        if (c.before != 0) {
            WriteTestFile(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        }
        std::string err;
        ASSERT_TRUE(c.secret ? WriteSecretFile(path, std::string("new"), err)
                             : WriteFileAtomic(path, std::string("new"), kPublicFileMode, err))
            << err;
        EXPECT_EQ(ReadTestFile(path), "new");
        EXPECT_EQ(ModeOf(path), c.after);
    }
}

TEST(WriteFileAtomic, SavesThroughALinkIntoItsTarget) {
    PinnedUmask mask(022);
    TempDir dir;
    fs::create_directory(dir / "store");
    WriteTestFile(dir / "store/profile.json", "old");
    ::chmod((dir / "store/profile.json").c_str(), 0600);
    fs::create_symlink("store/profile.json", dir / "relative.json");
    fs::create_symlink(dir / "relative.json", dir / "chain.json");
    fs::create_symlink("store/new.json", dir / "dangling.json");
    struct Case {
        const char* link;
        const char* target;
    };
    const Case cases[] = {
        {"relative.json", "store/profile.json"},
        {"chain.json", "store/profile.json"},
        {"dangling.json", "store/new.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::string err;
        ASSERT_TRUE(WriteFileAtomic(dir / c.link, std::string("via ") + c.link, kPublicFileMode, err)) << err;
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(ReadTestFile(dir / c.target), std::string("via ") + c.link);
    }
    EXPECT_EQ(ModeOf(dir / "store/profile.json"), 0600u);
    EXPECT_EQ(ModeOf(dir / "store/new.json"), 0644u);
    EXPECT_EQ(Entries(dir / "store"), (std::set<std::string>{"new.json", "profile.json"}));
}

// A loop once became a regular file in the link's place and the save was reported as done.
TEST(WriteFileAtomic, LinkChainThatNeverEndsIsRefusedAndStays) {
    TempDir dir;
    fs::create_symlink("self.pem", dir / "self.pem");
    fs::create_symlink("b.pem", dir / "a.pem");
    fs::create_symlink("a.pem", dir / "b.pem");
    // One link more than the kernel follows.
    WriteTestFile(dir / "end.pem", "end");
    std::string next = "end.pem";
    for (int i = 0; i < 41; ++i) {
        const std::string name = "hop" + std::to_string(i) + ".pem";
        fs::create_symlink(next, dir / name);
        next = name;
    }
    const std::set<std::string> before = Entries(dir.path());
    for (const std::string& link : {std::string("self.pem"), std::string("a.pem"), next}) {
        SCOPED_TRACE(link);
        const std::string target = fs::read_symlink(dir / link).string();
        std::string err;
        EXPECT_FALSE(WriteFileAtomic(dir / link, std::string("new"), kPublicFileMode, err));
        EXPECT_TRUE(IsOpenFailure(err)) << err;
        PendingSecretFile pending;
        EXPECT_FALSE(OpenSecretFileForWrite(dir / link, pending, err));
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(fs::read_symlink(dir / link).string(), target);
    }
    EXPECT_EQ(ReadTestFile(dir / "end.pem"), "end");
    EXPECT_EQ(Entries(dir.path()), before);
}

TEST(WriteFileAtomic, FifoIsWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string err;
    EXPECT_TRUE(WriteFileAtomic(fifo, std::string("through"), kPublicFileMode, err)) << err;
    char buf[16] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "through");
    ::close(reader);
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    // Nobody reads: refused as a file that cannot be opened, and it stays a FIFO.
    EXPECT_FALSE(WriteFileAtomic(fifo, std::string("lost"), kPublicFileMode, err));
    EXPECT_TRUE(IsOpenFailure(err)) << err;
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"pipe"});
}

TEST(PendingSecretFile, CommitRenamesAndDiscardRemoves) {
    PinnedUmask mask(022);
    TempDir dir;
    const std::string path = dir / "stream.key";
    WriteTestFile(path, "old");
    ::chmod(path.c_str(), 0644);
    std::string err;

    PendingSecretFile pending;
    ASSERT_TRUE(OpenSecretFileForWrite(path, pending, err)) << err;
    ASSERT_NE(pending.stream, nullptr);
    struct stat st {};
    ASSERT_EQ(::fstat(::fileno(pending.stream), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "temporary file created wider than owner-only";
    std::fputs("new secret", pending.stream);
    EXPECT_EQ(ReadFileBytes(path), Bytes("old")) << "target changed before commit";
    ASSERT_TRUE(CommitSecretFile(pending, true, err)) << err;
    EXPECT_EQ(pending.stream, nullptr);
    EXPECT_EQ(ReadFileBytes(path), Bytes("new secret"));
    EXPECT_EQ(ModeOf(path), 0600u);

    PendingSecretFile discarded;
    ASSERT_TRUE(OpenSecretFileForWrite(path, discarded, err)) << err;
    std::fputs("never", discarded.stream);
    EXPECT_FALSE(CommitSecretFile(discarded, false, err));
    EXPECT_EQ(ReadFileBytes(path), Bytes("new secret"));
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"stream.key"});

    PendingSecretFile none;
    EXPECT_FALSE(CommitSecretFile(none, true, err));
    EXPECT_FALSE(OpenSecretFileForWrite(dir / "no-such-folder/k", none, err));
    EXPECT_EQ(none.stream, nullptr);
}

}  // namespace

TEST(ReadRegularFile, OnlyWholeRegularFilesWithinTheLimit) {
    TempDir dir;
    WriteTestFile(dir / "small", "abc");
    WriteTestFile(dir / "empty", "");
    WriteTestFile(dir / "limit", std::string(16, 'x'));
    WriteTestFile(dir / "over", std::string(17, 'x'));
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "small", dir / "link");
    struct Case {
        const char* name;
        bool ok;
        std::size_t size;
        ReadFailure failure;
    };
    const Case cases[] = {
        {"small", true, 3, ReadFailure::kNone},     {"empty", true, 0, ReadFailure::kNone},
        {"limit", true, 16, ReadFailure::kNone},    {"link", true, 3, ReadFailure::kNone},
        {"over", false, 0, ReadFailure::kTooLarge}, {"folder", false, 0, ReadFailure::kOpen},
        {"fifo", false, 0, ReadFailure::kOpen},     {"missing", false, 0, ReadFailure::kOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes{'o', 'l', 'd'};
        ReadFailure failure = ReadFailure::kRead;
        // A FIFO nobody writes to would block a plain open; this one returns at once.
        EXPECT_EQ(ReadRegularFile(dir / c.name, bytes, 16, &failure), c.ok);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(failure, c.failure);
    }
    EXPECT_EQ(DescribeFileTooLarge("a/b.pem", kMaxInspectedFileSize), "a/b.pem is larger than the 8 MiB limit");
    EXPECT_EQ(DescribeReadFailure("a/b.pem", ReadFailure::kTooLarge, 256u << 20),
              "a/b.pem is larger than the 256 MiB limit");
    EXPECT_EQ(DescribeReadFailure("a/b.pem", ReadFailure::kOpen), "a/b.pem");
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(ReadRegularFile(dir / "small", bytes));
    EXPECT_EQ(bytes, Bytes("abc"));
    EXPECT_EQ(OpenRegularFile(dir / "fifo"), -1);
}
