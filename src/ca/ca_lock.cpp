#include "ca/ca_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/thread_alarm.h"
#include "util/temp_files.h"

// Sections: held locks; the lock file and who it fits; waiting for the holder; replacing a lock file that does
// not fit; the lock itself.

namespace {

using Clock = std::chrono::steady_clock;

// [SECTION] Held locks

struct HeldLock {
    int fd = -1;
    int users = 0;
};

// The locks this process holds, by the lock file's identity. One thread works on CA folders.
std::map<std::pair<dev_t, ino_t>, HeldLock>& HeldLocks() {
    static std::map<std::pair<dev_t, ino_t>, HeldLock> locks;
    return locks;
}

// The bound on the wait for another holder: kCaLockWaitSeconds unless a test set another.
std::chrono::seconds& WaitForTesting() {
    static std::chrono::seconds wait{0};
    return wait;
}

std::chrono::seconds LockWait() {
    const std::chrono::seconds set = WaitForTesting();
    return set > std::chrono::seconds::zero() ? set : std::chrono::seconds(kCaLockWaitSeconds);
}

std::string ErrnoText(int code) { return std::strerror(code); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The refusals, each naming the lock and saying that nothing was changed.
struct LockRefusals {
    std::string path;
    std::string nothingChanged;

    std::string File(const std::string& why) const { return "The CA lock file " + path + " " + why + nothingChanged; }
    // code: ETIMEDOUT when the holder kept it past the bound.
    std::string Take(int code) const {
        if (code != ETIMEDOUT)
            return "The CA lock on " + path + " cannot be taken (" + ErrnoText(code) + ")" + nothingChanged;
        return "Another process holds the CA lock " + path + " and did not release it within " +
               std::to_string(LockWait().count()) + " seconds" + nothingChanged + " Try again when it has finished.";
    }
};

// [SECTION] The lock file and who it fits

// Whoever may write the folder may open the lock read-write; never wider than the folder.
mode_t LockFileMode(mode_t folderMode) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if (folderMode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
    if (folderMode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
    return mode;
}

// Whether the lock is open to exactly the folder's writers: the mode a fresh one gets, the folder's group where
// only that group may write besides the owner, and an owner who may write the folder as far as its modes tell
// (the folder's owner, root, this user, a lock of the folder's group where that group writes, anyone where all
// do). An owner can always open its file read-write, so one who may not write the folder must not own it. Its
// only name is .lock: a file reached by another name is someone's other file.
bool FitsFolder(const struct stat& lock, const struct stat& folder) {
    if (lock.st_nlink != 1) return false;
    if ((lock.st_mode & 0666) != LockFileMode(folder.st_mode)) return false;
    const bool groupWrites = (folder.st_mode & S_IWGRP) != 0;
    const bool allWrite = (folder.st_mode & S_IWOTH) != 0;
    const bool folderGroup = lock.st_gid == folder.st_gid;
    if (groupWrites && !allWrite && !folderGroup) return false;
    return lock.st_uid == folder.st_uid || lock.st_uid == 0 || lock.st_uid == ::geteuid() ||
           (groupWrites && folderGroup) || allWrite;
}

// Whether a .lock that does not fit may be given the folder's owner, group and mode where it is: a lock file and
// no other file (empty, as every lock file is, and named only .lock), and one this user owns (root: one of root's
// or of the folder's owner). Any other is replaced, so that mending .lock never changes a file linked or moved
// there from elsewhere.
bool FixableInPlace(const struct stat& lock, const struct stat& folder) {
    if (!S_ISREG(lock.st_mode) || lock.st_nlink != 1 || lock.st_size != 0) return false;
    const uid_t me = ::geteuid();
    return me == 0 ? lock.st_uid == 0 || lock.st_uid == folder.st_uid : lock.st_uid == me;
}

bool FixableInPlace(int fd, const struct stat& folder) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && FixableInPlace(now, folder);
}

void GiveLockFileTheFolder(int fd, const struct stat& folder) {
    // Root working in a user's folder must not leave that user a lock file they cannot open.
    const uid_t owner = ::geteuid() == 0 ? folder.st_uid : static_cast<uid_t>(-1);
    // Best effort: without the folder's group its members fall back on the mode bits of "other".
    static_cast<void>(::fchown(fd, owner, folder.st_gid) == 0);
    static_cast<void>(::fchmod(fd, LockFileMode(folder.st_mode)) == 0);
}

// .lock as it was found: a descriptor, read-write when this user may write the file, else read-only (enough to
// prove no one holds it while it is replaced), and what it is.
struct LockFile {
    int fd = -1;
    bool writable = false;
    struct stat st {};
    std::string notWritable;  // why it is read-only
};

// Opens .lock, created when missing; false with why set when there is no regular file to open.
bool OpenLockFile(const std::string& path, const struct stat& folder, LockFile& file, std::string& why) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NONBLOCK: a FIFO put in its place must not hold the window; the type is checked next.
        file.fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        int code = errno;
        file.writable = file.fd >= 0;
        if (file.fd < 0 && code == ENOENT) {
            file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
            if (file.fd >= 0) {
                file.writable = true;
                GiveLockFileTheFolder(file.fd, folder);
            } else if ((code = errno) == EEXIST) {
                continue;  // another process made it meanwhile
            }
        }
        if (file.fd < 0 && code == EACCES) {
            file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            file.notWritable = "cannot be opened for writing (" + ErrnoText(code) + ")";
        }
        if (file.fd < 0) {
            why = code == ELOOP ? "is a symbolic link" : "cannot be opened for writing (" + ErrnoText(code) + ")";
            return false;
        }
        if (::fstat(file.fd, &file.st) != 0 || !S_ISREG(file.st.st_mode)) {
            ::close(file.fd);
            why = "is not a regular file";
            return false;
        }
        return true;
    }
    why = "keeps changing";
    return false;
}

// [SECTION] Waiting for the holder

// Takes a lock of type (F_WRLCK, F_RDLCK) on the whole of fd. Behind a conflicting holder it waits in the kernel
// until deadline, so it is woken the moment the holder lets go instead of looking again now and then, which a
// process that takes the lock again and again could beat every time. 0 when taken, ETIMEDOUT when the deadline
// came first, else why not.
int TakeLock(int fd, short type, Clock::time_point deadline) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES) return errno;
    const Clock::duration remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) return ETIMEDOUT;
    const ThreadAlarm alarm(remaining);
    if (alarm.error() != 0) return alarm.error();
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &request) == 0) return 0;
        if (errno != EINTR) return errno;
        // Any other signal: wait on for the time that is left.
        if (Clock::now() >= deadline) return ETIMEDOUT;
    }
}

enum class Take {
    kTaken,
    kReaders,  // only others' read locks stand in the way
    kRefused,  // code says why
};

// The write lock on fd, waiting (TakeLock) for another holder of it but never for readers: a process that may
// only read the file can hold a read lock for ever, so the file is replaced instead. The wait is for a read lock,
// which ends the moment the holder lets go even when a reader's queued read lock is granted first; readers found
// then are dealt with as a newcomer deals with them (the read lock taken stays, as replacing needs it).
Take TakeWriteLock(int fd, Clock::time_point deadline, int& code) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return Take::kTaken;
    if (errno != EAGAIN && errno != EACCES) {
        code = errno;
        return Take::kRefused;
    }
    // Read and write locks never stand side by side: the one in the way shows which kind is held.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_RDLCK) return Take::kReaders;
    if ((code = TakeLock(fd, F_RDLCK, deadline)) != 0) return Take::kRefused;
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return Take::kTaken;
    if (errno == EAGAIN || errno == EACCES) return Take::kReaders;
    code = errno;
    return Take::kRefused;
}

// [SECTION] Replacing a lock file that does not fit

// ".lock.XXXXXX": a replacer's fresh lock file before it is linked as ".lock.new".
bool IsFreshLockFileName(const std::string& name) {
    constexpr std::size_t kHead = 6, kRandom = 6;
    if (name.size() != kHead + kRandom || name.compare(0, kHead, ".lock.") != 0) return false;
    return std::all_of(name.begin() + kHead, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A fresh lock file under a random name beside path, locked (LockNewFile) from the moment it is there, so that
// the tidying of another replacement leaves it alone while this one lives. One such a tidier took first is given
// up for another name. -1 with errno set when none can be made.
int MakeFreshLockFile(const std::string& path, std::string& temp) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        temp = path + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        const bool locked = LockNewFile(fd);
        struct stat mine {};
        struct stat there {};
        const bool named = ::fstat(fd, &mine) == 0 && ::lstat(temp.c_str(), &there) == 0 && SameFile(mine, there);
        if (locked && named) return fd;
        if (named) ::unlink(temp.c_str());
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

enum class Replacement {
    kHeld,     // a fresh lock file is .lock, write-locked on fd
    kAgain,    // .lock changed meanwhile: start again
    kKeepOld,  // this file system keeps no mode or hard link for a fresh file: use .lock as it is
    kRefused,  // error says why
};

// Puts a fresh lock file that fits the folder in the place of old, which does not or which readers hold.
// Replacements take turns, so that none renames over a .lock another has just put in place: the fresh file, given
// its mode under a random name, is linked as ".lock.new" (unless one is there), and whoever holds the write lock
// on what ".lock.new" names has the turn. It renames ".lock.new" over .lock while .lock is still old and its read lock
// on old shows that no one holds old's write lock and keeps anyone from taking it meanwhile. The renamed file stays
// write-locked: it is the lock the caller now holds. One who waited for a turn while that happened finds the
// file it waited for in place and holds it in turn. Readers of old keep their locks on a file no longer there.
Replacement ReplaceLockFile(const std::string& path, const struct stat& folder, const LockFile& old,
                            Clock::time_point deadline, const LockRefusals& refuse, int& fd, std::string& error) {
    const auto cannotReplace = [&](int code) {
        // One who may not even open it for writing hears that first.
        const std::string why = FitsFolder(old.st, folder) ? "is held by readers" : "does not fit the folder";
        error = refuse.File(old.writable ? why + " and cannot be replaced (" + ErrnoText(code) + ")" : old.notWritable);
        return Replacement::kRefused;
    };
    const std::string next = path + ".new";
    std::string temp;
    const int fresh = MakeFreshLockFile(path, temp);
    if (fresh < 0) return cannotReplace(errno);
    GiveLockFileTheFolder(fresh, folder);
    struct stat st {};
    const bool fits = ::fstat(fresh, &st) == 0 && FitsFolder(st, folder);
    const int linkError = !fits ? 0 : ::link(temp.c_str(), next.c_str()) == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    ::close(fresh);
    if (!fits || linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS) return Replacement::kKeepOld;
    if (linkError != 0 && linkError != EEXIST) return cannotReplace(linkError);

    const LockRefusals refuseNext{next, refuse.nothingChanged};
    const int turn = ::open(next.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (turn < 0) {
        const int code = errno;
        if (code == ENOENT) return Replacement::kAgain;  // renamed into place meanwhile
        error = refuseNext.File(code == ELOOP ? "is a symbolic link"
                                              : "cannot be opened for writing (" + ErrnoText(code) + ")");
        return Replacement::kRefused;
    }
    struct stat locked {};
    struct stat now {};
    if (::fstat(turn, &locked) != 0 || !S_ISREG(locked.st_mode)) {
        ::close(turn);
        error = refuseNext.File("is not a regular file");
        return Replacement::kRefused;
    }
    if (const int code = TakeLock(turn, F_WRLCK, deadline); code != 0) {
        ::close(turn);
        error = refuse.Take(code);
        return Replacement::kRefused;
    }
    if (::lstat(path.c_str(), &now) == 0 && SameFile(now, locked)) {
        fd = turn;  // another put it in place and has let go
        return Replacement::kHeld;
    }
    if (::lstat(next.c_str(), &now) != 0 || !SameFile(now, locked)) {
        ::close(turn);
        return Replacement::kAgain;
    }
    // This process's turn.
    if (::lstat(path.c_str(), &now) != 0 || !SameFile(now, old.st)) {
        ::unlink(next.c_str());  // .lock was put in place by an earlier turn
        ::close(turn);
        return Replacement::kAgain;
    }
    // Refused, it leaves nothing behind: ".lock.new" goes while this turn holds it.
    if (const int code = TakeLock(old.fd, F_RDLCK, deadline); code != 0) {
        ::unlink(next.c_str());
        ::close(turn);
        error = refuse.Take(code);
        return Replacement::kRefused;
    }
    if (::rename(next.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(next.c_str());
        ::close(turn);
        return cannotReplace(code);
    }
    fd = turn;
    return Replacement::kHeld;
}

// Opening, replacing and waiting start again when .lock changes meanwhile; a few times at most.
constexpr int kLockAttempts = 5;

}  // namespace

// [SECTION] The lock itself

CaFolderLock::CaFolderLock(const std::string& caDir) {
    const LockRefusals refuse{(std::filesystem::path(caDir) / ".lock").string(),
                              "; nothing in " + caDir + " was changed."};
    const std::string& path = refuse.path;
    const Clock::time_point deadline = Clock::now() + LockWait();
    struct stat folder {};
    if (::stat(caDir.c_str(), &folder) != 0) {
        error_ = refuse.File("cannot be opened for writing (" + ErrnoText(errno) + ")");
        return;
    }
    auto& held = HeldLocks();
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        LockFile file;
        std::string why;
        if (!OpenLockFile(path, folder, file, why)) {
            error_ = refuse.File(why);
            return;
        }
        if (auto it = held.find({file.st.st_dev, file.st.st_ino}); it != held.end()) {
            // Another description of the same file would conflict with our own lock.
            ::close(file.fd);
            ++it->second.users;
            held_ = true;
            dev_ = file.st.st_dev;
            ino_ = file.st.st_ino;
            return;
        }
        int fd = -1;
        const bool fits = file.writable && FitsFolder(file.st, folder);
        // One this user may give the folder's owner, group and mode (FixableInPlace) is fixed where it is, once
        // this process holds the write lock: no one else holds a lock on it then, and an older version waiting for
        // it goes on waiting on this same file instead of on one no longer there.
        const bool fixable = file.writable && FixableInPlace(file.st, folder);
        bool replace = !fits && !fixable;
        if (!replace) {
            int code = 0;
            switch (TakeWriteLock(file.fd, deadline, code)) {
                case Take::kTaken:
                    fd = file.fd;
                    if (fits) break;
                    // Looked at again: it may have gained a name while this process waited.
                    if (!FixableInPlace(fd, folder)) {
                        fd = -1;
                        replace = true;
                        break;
                    }
                    GiveLockFileTheFolder(fd, folder);
                    RemoveUnheldFiles(caDir, IsFreshLockFileName);
                    break;
                case Take::kReaders:
                    replace = true;
                    break;
                case Take::kRefused:
                    ::close(file.fd);
                    error_ = refuse.Take(code);
                    return;
            }
        }
        if (replace) {
            // Mending .lock also removes what replacers that were killed left (those of live ones are locked).
            RemoveUnheldFiles(caDir, IsFreshLockFileName);
            switch (ReplaceLockFile(path, folder, file, deadline, refuse, fd, error_)) {
                case Replacement::kHeld:
                    break;
                case Replacement::kAgain:
                    ::close(file.fd);
                    continue;
                case Replacement::kKeepOld:
                    if (!file.writable) {
                        error_ = refuse.File(file.notWritable);
                        ::close(file.fd);
                        return;
                    }
                    // As far as this file system allows, and only where it may be fixed in place.
                    if (FixableInPlace(file.fd, folder)) GiveLockFileTheFolder(file.fd, folder);
                    if (const int code = TakeLock(file.fd, F_WRLCK, deadline); code != 0) {
                        ::close(file.fd);
                        error_ = refuse.Take(code);
                        return;
                    }
                    fd = file.fd;
                    break;
                case Replacement::kRefused:
                    ::close(file.fd);
                    return;
            }
        }
        if (fd != file.fd) ::close(file.fd);  // the old file, and the read lock on it
        // A lock on a file that is no longer .lock (replaced while this one waited) keeps no one out.
        struct stat locked {};
        struct stat now {};
        if (::fstat(fd, &locked) != 0 || ::lstat(path.c_str(), &now) != 0 || !SameFile(locked, now)) {
            ::close(fd);
            continue;
        }
        held[{locked.st_dev, locked.st_ino}] = HeldLock{fd, 1};
        held_ = true;
        dev_ = locked.st_dev;
        ino_ = locked.st_ino;
        return;
    }
    error_ = refuse.File("keeps changing");
}

CaFolderLock::~CaFolderLock() {
    if (!held_) return;
    auto& held = HeldLocks();
    auto it = held.find({dev_, ino_});
    if (it == held.end() || --it->second.users > 0) return;
    ::close(it->second.fd);
    held.erase(it);
}

void SetCaLockWaitForTesting(std::chrono::seconds wait) { WaitForTesting() = wait; }
