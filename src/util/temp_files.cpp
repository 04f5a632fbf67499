// The temporary files of replace-by-rename writers: names, the locks that tell a live writer's from a dead one's,
// and the tidying of dead writers' files.
#include "util/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/file_writers_internal.h"
#include "util/write_targets.h"

using namespace file_writers;

namespace {

// A name is chosen afresh for each temporary file from the kernel's random source, so no other process can
// take it first or leave something there that stops a save.
constexpr int kNameAttempts = 16;
constexpr std::size_t kTagDigits = 24;
constexpr const char* kTempSuffix = ".certavo-tmp";
// The file of a writer whose lock the file system refused says so in its name: a tidier whose own locks work
// (another NFS client, one that reaches the lock manager) would otherwise take it for a dead writer's.
constexpr const char* kUnlockedMark = ".unlocked";

// ".NAME." of the temporary files of name: a long name is shortened so they stay within the file system's limit.
std::string TempPrefix(const std::string& name, std::size_t markSize = 0) {
    constexpr std::size_t kNameMax = 255;
    const std::size_t room = kNameMax - 2 - kTagDigits - std::strlen(kTempSuffix) - markSize;
    return "." + name.substr(0, room) + ".";
}

// ".NAME.RANDOM.certavo-tmp", or ".NAME.RANDOM.unlocked.certavo-tmp" for a file no lock holds, for name in the
// same folder, so the final rename never crosses a file system.
bool RandomTempName(const std::string& name, bool unlocked, std::string& tempName, std::string& err) {
    unsigned char random[kTagDigits / 2];
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = ErrnoText(kTempFailure, n < 0 ? errno : EIO);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    tempName = TempPrefix(name, unlocked ? std::strlen(kUnlockedMark) : 0);
    for (const unsigned char byte : random) {
        tempName += kHex[byte >> 4];
        tempName += kHex[byte & 0x0f];
    }
    if (unlocked) tempName += kUnlockedMark;
    tempName += kTempSuffix;
    return true;
}

// Only the files of writers that hold a lock: an unlocked writer's file is never taken for a dead one's.
bool IsTempNameOf(const std::string& entry, const std::string& prefix) {
    const std::size_t suffix = std::strlen(kTempSuffix);
    if (entry.size() != prefix.size() + kTagDigits + suffix || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix, suffix, kTempSuffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + kTagDigits; ++i)
        if (std::strchr("0123456789abcdef", entry[i]) == nullptr) return false;
    return true;
}

std::function<int(int, int)>& FlockCall() {
    static std::function<int(int, int)> call;
    return call;
}

enum class FileLock {
    kHeld,           // by this descriptor
    kHeldElsewhere,  // by another process
    kUnavailable,    // the file system refuses locks
};

// Only "held by another process" counts against a file: any other refusal (ENOLCK from NFS without its lock
// manager, EOPNOTSUPP, EINVAL, ENOSYS...) means that this file system keeps no locks.
FileLock TryLock(int fd) {
    for (;;) {
        const int result = FlockCall() ? FlockCall()(fd, LOCK_EX | LOCK_NB) : ::flock(fd, LOCK_EX | LOCK_NB);
        if (result == 0) return FileLock::kHeld;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? FileLock::kHeldElsewhere : FileLock::kUnavailable;
    }
}

// Every writer holds a lock on its own new file for as long as it lives, so a file nobody holds was left by a
// writer that is gone. The lock is only tried, never waited for; a file this user cannot open is left alone, and
// so is every one where locks are not available: nothing tells a live writer's file from a dead one's there.
void RemoveUnheldEntries(int folderFd, const std::function<bool(const std::string&)>& matches) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (matches(entryName)) dead.push_back(entryName);
    }
    for (const std::string& entryName : dead) {
        const int fd = ::openat(folderFd, entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {
        }, now{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && TryLock(fd) == FileLock::kHeld &&
            ::fstatat(folderFd, entryName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino)
            ::unlinkat(folderFd, entryName.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Names an unnamed file can be given through /proc; where /proc is not mounted (containers, chroots) the
// writer uses named temporary files from the start instead.
bool CanNameUnnamedFile(int fd) {
    struct stat st {};
    return ::fstatat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), &st, 0) == 0;
}

bool SameFile(int fd, int folderFd, const std::string& name) {
    struct stat mine {
    }, there{};
    return ::fstat(fd, &mine) == 0 && ::fstatat(folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

}  // namespace

namespace file_writers {

// The temporary files of dead writers of name, removed by the next save of that name.
void RemoveDeadTemporaries(int folderFd, const std::string& name) {
    const std::string prefix = TempPrefix(name);
    RemoveUnheldEntries(folderFd, [&](const std::string& entry) { return IsTempNameOf(entry, prefix); });
}

// A new temporary file for name in the folder, locked by this writer where the file system keeps locks (where it
// refuses them, the file goes unlocked, and its name says so: unlocked is set). Where the file system allows, it
// has no name until it is complete (tempName stays empty), so a writer killed while writing leaves nothing;
// elsewhere it is created under a random name at once, and locked before anyone could take it for a dead
// writer's (a file someone else locked first, or removed meanwhile, is given up for a new name; so is one whose
// lock is refused, for a name that says it is unlocked).
int CreateTempFile(int folderFd, const std::string& name, mode_t mode, std::string& tempName, bool& unlocked,
                   std::string& err) {
    tempName.clear();
    unlocked = false;
    int fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0 && CanNameUnnamedFile(fd)) {
        const FileLock lock = TryLock(fd);
        unlocked = lock == FileLock::kUnavailable;
        if (lock != FileLock::kHeldElsewhere) return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // Unnamed files unknown to the kernel or the file system fall through to named ones.
        err = ErrnoText(kTempFailure, errno);
        return -1;
    }
    int code = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!RandomTempName(name, unlocked, tempName, err)) return -1;
        fd = ::openat(folderFd, tempName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            code = errno;
            if (code != EEXIST) break;
            continue;
        }
        // No tidier takes a file named as unlocked; one named as locked must be locked before a tidier takes it.
        const FileLock lock = unlocked ? FileLock::kUnavailable : TryLock(fd);
        const bool named = SameFile(fd, folderFd, tempName);
        if (named && (lock == FileLock::kHeld || unlocked)) return fd;
        // Held elsewhere, or gone: a tidier took it for a dead writer's before this writer's lock. Refused: a
        // tidier whose locks work would take it, so the next name says it is unlocked.
        if (named) ::unlinkat(folderFd, tempName.c_str(), 0);
        ::close(fd);
        if (lock == FileLock::kUnavailable)
            unlocked = true;
        else
            code = 0;
    }
    err = code != 0 ? ErrnoText(kTempFailure, code) : kTempTakenFailure;
    tempName.clear();
    return -1;
}

// Links an unnamed temporary file under a random name beside its target, just before the rename: rename needs
// a name. It stays locked, so only a writer killed between the two leaves it, for the next save to remove; an
// unlocked one gets a name that says so, and stays.
bool NameTempFile(int fd, int folderFd, const std::string& name, bool unlocked, std::string& tempName,
                  std::string& err) {
    if (!tempName.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!RandomTempName(name, unlocked, tempName, err)) return false;
        if (::linkat(AT_FDCWD, self.c_str(), folderFd, tempName.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    err = ErrnoText("cannot replace file", errno);
    tempName.clear();
    return false;
}

}  // namespace file_writers

bool LockNewFile(int fd) { return TryLock(fd) != FileLock::kHeldElsewhere; }

void RemoveUnheldFiles(const std::string& folder, const std::function<bool(const std::string&)>& matches) {
    WriteTarget t;
    // The folder a live check holds, else the one the name leads to now.
    if (!CheckedWrites::Find(folder + "/.", t)) HoldFolderOf(folder + "/.", t);
    if (!t.missing.empty()) return;
    const int folderFd = ReachFolder(t);
    if (folderFd < 0) return;
    RemoveUnheldEntries(folderFd, matches);
    ReleaseFolder(t, folderFd);
}

bool IsTemporaryFileName(const std::string& name) {
    const std::size_t suffix = std::strlen(kTempSuffix), tail = 1 + kTagDigits + suffix;
    // ".NAME." with NAME not empty, then the random part.
    return name.size() >= 2 + tail && name[0] == '.' && name[name.size() - tail] == '.' &&
           IsTempNameOf(name, name.substr(0, name.size() - tail + 1));
}

void SetFlockForTesting(std::function<int(int fd, int operation)> flock) { FlockCall() = std::move(flock); }
