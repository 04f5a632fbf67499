// Writing files: where a write lands, whether it may, and replace-by-rename.
//   [SECTION] Names of temporary files
//   [SECTION] Where a write lands (targets, held folders)
//   [SECTION] Checked writes
//   [SECTION] Temporary files and their locks
//   [SECTION] Replacing a file
//   [SECTION] Entry points
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "util/files.h"

// A folder held open for as long as any target found in it lives: every later step works relative to this
// descriptor, so a folder or link swapped in on the path after the target was found redirects nothing.
struct HeldFolder {
    int fd = -1;
    ~HeldFolder() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

std::string ErrnoText(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

constexpr const char* kTempFailure = "cannot create temporary file";
constexpr const char* kTargetRefused = "cannot open file for writing";
constexpr const char* kTempTakenFailure =
    "another process took each temporary file tried before its writer could lock it";

//-----------------------------------------------------------------------------
// [SECTION] Names of temporary files
//-----------------------------------------------------------------------------

// A name is chosen afresh for each temporary file from the kernel's random source, so no other process can
// take it first or leave something there that stops a save.
constexpr int kNameAttempts = 16;
constexpr std::size_t kTagDigits = 24;
constexpr const char* kTempSuffix = ".certavo-tmp";

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME." of the temporary files of name: a long name is shortened so they stay within the file system's limit.
std::string TempPrefix(const std::string& name) {
    constexpr std::size_t kNameMax = 255;
    const std::size_t room = kNameMax - 2 - kTagDigits - std::strlen(kTempSuffix);
    return "." + name.substr(0, room) + ".";
}

// ".NAME.RANDOM.certavo-tmp" for name in the same folder, so the final rename never crosses a file system.
bool RandomTempName(const std::string& name, std::string& tempName, std::string& err) {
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
    tempName = TempPrefix(name);
    for (const unsigned char byte : random) {
        tempName += kHex[byte >> 4];
        tempName += kHex[byte & 0x0f];
    }
    tempName += kTempSuffix;
    return true;
}

bool IsTempNameOf(const std::string& entry, const std::string& prefix) {
    const std::size_t suffix = std::strlen(kTempSuffix);
    if (entry.size() != prefix.size() + kTagDigits + suffix || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix, suffix, kTempSuffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + kTagDigits; ++i)
        if (std::strchr("0123456789abcdef", entry[i]) == nullptr) return false;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Where a write lands
//-----------------------------------------------------------------------------

// The end of a chain of symbolic links, which may not exist yet: every writer saves through a link into the
// file it names, as the shell's ">" does, and the link stays. False for a chain that never ends (a loop, or more
// links than the kernel itself follows): there is no file to save into.
constexpr int kMaxLinkHops = 40;
bool FollowLinks(const std::string& path, std::string& end) {
    std::string current = path;
    for (int depth = 0; depth <= kMaxLinkHops; ++depth) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            end = current;
            return errno != ELOOP;
        }
        if (!S_ISLNK(st.st_mode)) {
            end = current;
            return true;
        }
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            end = current;
            return true;
        }
        target.resize(static_cast<std::size_t>(n));
        const std::size_t slash = current.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        current = target;
    }
    end = current;
    return false;
}

// Opens the folder of file, or the nearest folder above it that is there (the names below it go to missing,
// top first). folderError is set when even that cannot be opened (not a folder, no search right).
void HoldFolderOf(const std::string& file, WriteTarget& t) {
    std::string folder = FolderOf(file);
    for (;;) {
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            auto held = std::make_shared<HeldFolder>();
            held->fd = fd;
            t.folder = held;
            struct stat st {};
            if (::fstat(fd, &st) == 0) {
                t.folderDev = st.st_dev;
                t.folderIno = st.st_ino;
            }
            return;
        }
        const int code = errno;
        const std::string parent = FolderOf(folder);
        if (code != ENOENT || parent == folder || NameOf(folder) == ".." || NameOf(folder) == ".") {
            t.folderError = code;
            return;
        }
        t.missing.insert(t.missing.begin(), NameOf(folder));
        folder = parent;
    }
}

// What name in the held folder is now, without following a link.
void DescribeEntry(WriteTarget& t) {
    t.exists = false;
    struct stat st {};
    if (::fstatat(t.folder->fd, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    t.exists = true;
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    t.type = st.st_mode & S_IFMT;
    t.mode = st.st_mode & 07777;
    t.uid = st.st_uid;
}

// The folder a target's name lives in, reached from the held folder without following a link: folders made
// after the check (missing) must be real folders now. -1 with errno set otherwise; the caller closes a result
// other than the held folder's own descriptor.
int ReachFolder(const WriteTarget& t) {
    if (!t.folder) {
        errno = t.folderError != 0 ? t.folderError : ENOENT;
        return -1;
    }
    int fd = t.folder->fd;
    for (const std::string& name : t.missing) {
        const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int code = errno;
        if (fd != t.folder->fd) ::close(fd);
        if (next < 0) {
            errno = code;
            return -1;
        }
        fd = next;
    }
    return fd;
}

void ReleaseFolder(const WriteTarget& t, int fd) {
    if (fd >= 0 && (!t.folder || fd != t.folder->fd)) ::close(fd);
}

// 0 when this user may add entries to the folder; in a sticky one, replacing an existing entry also needs the
// entry's or the folder's ownership (as the kernel's rename and unlink rules have it).
int FolderRefusal(int folderFd, bool replaces, uid_t entryOwner) {
    if (::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
    if (!replaces) return 0;
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) return errno;
    const uid_t me = ::geteuid();
    if ((st.st_mode & S_ISVTX) != 0 && me != 0 && me != entryOwner && me != st.st_uid) return EPERM;
    return 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Checked writes
//-----------------------------------------------------------------------------

CheckedWrites*& CurrentCheckedWrites() {
    thread_local CheckedWrites* current = nullptr;
    return current;
}

std::function<void()>& AfterCheckHook() {
    static std::function<void()> hook;
    return hook;
}

//-----------------------------------------------------------------------------
// [SECTION] Temporary files and their locks
//-----------------------------------------------------------------------------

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

// The temporary files of dead writers of name, removed by the next save of that name.
void RemoveDeadTemporaries(int folderFd, const std::string& name) {
    const std::string prefix = TempPrefix(name);
    RemoveUnheldEntries(folderFd, [&](const std::string& entry) { return IsTempNameOf(entry, prefix); });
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

// A new temporary file for name in the folder, locked by this writer where the file system keeps locks (where it
// does not, the file goes unlocked, as no tidier there can take it either). Where the file system allows, it has
// no name until it is complete (tempName stays empty), so a writer killed while writing leaves nothing;
// elsewhere it is created under a random name at once, and locked before anyone could take it for a dead
// writer's (a file someone else locked first, or removed meanwhile, is given up for a new name).
int CreateTempFile(int folderFd, const std::string& name, mode_t mode, std::string& tempName, std::string& err) {
    tempName.clear();
    int fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0 && CanNameUnnamedFile(fd) && TryLock(fd) != FileLock::kHeldElsewhere) return fd;
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // Unnamed files unknown to the kernel or the file system fall through to named ones.
        err = ErrnoText(kTempFailure, errno);
        return -1;
    }
    int code = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!RandomTempName(name, tempName, err)) return -1;
        fd = ::openat(folderFd, tempName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            code = errno;
            if (code != EEXIST) break;
            continue;
        }
        // Held elsewhere, or gone: a tidier took it for a dead writer's before this writer's lock.
        if (TryLock(fd) != FileLock::kHeldElsewhere && SameFile(fd, folderFd, tempName)) return fd;
        if (SameFile(fd, folderFd, tempName)) ::unlinkat(folderFd, tempName.c_str(), 0);
        ::close(fd);
        code = 0;
    }
    err = code != 0 ? ErrnoText(kTempFailure, code) : kTempTakenFailure;
    tempName.clear();
    return -1;
}

// Links an unnamed temporary file under a random name beside its target, just before the rename: rename needs
// a name. It stays locked, so only a writer killed between the two leaves it, for the next save to remove.
bool NameTempFile(int fd, int folderFd, const std::string& name, std::string& tempName, std::string& err) {
    if (!tempName.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!RandomTempName(name, tempName, err)) return false;
        if (::linkat(AT_FDCWD, self.c_str(), folderFd, tempName.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    err = ErrnoText("cannot replace file", errno);
    tempName.clear();
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file
//-----------------------------------------------------------------------------

// One replacement in progress: the folder and name it replaces and its open temporary file (tempName empty
// while it has no name); or, for a device or FIFO, that file itself.
struct Replacement {
    WriteTarget target;
    int folderFd = -1;
    std::string tempName;
    int fd = -1;
    bool inPlace = false;
};

void EndReplacement(Replacement& r) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    ReleaseFolder(r.target, r.folderFd);
    r.folderFd = -1;
}

// An existing file keeps its permission bits, never more than an owner-only newFileMode allows; one the user may
// not write is refused and left alone, as the shell's ">" refuses it. A new file gets newFileMode less the umask.
// Everything happens in the folder the target was found in and under its name there: a link that appears at
// that name meanwhile is replaced, never followed. With folderSwept the caller has just removed the dead writers'
// files of the whole folder, so it is not listed again.
bool BeginReplacement(const WriteTarget& target, mode_t newFileMode, Replacement& out, std::string& err,
                      bool folderSwept = false) {
    out = Replacement{};
    out.target = target;
    WriteTarget& t = out.target;
    if (t.loop) {
        err = ErrnoText(kTargetRefused, ELOOP);
        return false;
    }
    out.folderFd = ReachFolder(t);
    if (out.folderFd < 0) {
        err = ErrnoText(kTargetRefused, errno);
        return false;
    }
    struct stat st {};
    const bool exists = ::fstatat(out.folderFd, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        err = ErrnoText(kTargetRefused, EISDIR);
        EndReplacement(out);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        // A device or FIFO is written into, as the shell's ">" does; renaming over it would replace /dev/null.
        out.inPlace = true;
        // Opened without waiting for a FIFO's reader, then written with waiting, so a full pipe is not a failure.
        out.fd = ::openat(out.folderFd, t.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (out.fd < 0) {
            err = ErrnoText(kTargetRefused, errno);
            EndReplacement(out);
            return false;
        }
        ::fcntl(out.fd, F_SETFL, ::fcntl(out.fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }
    mode_t mode = newFileMode;
    bool keepMode = false;
    if (exists && S_ISREG(st.st_mode)) {
        int refusal = ::faccessat(out.folderFd, t.name.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
        if (refusal == 0) refusal = FolderRefusal(out.folderFd, true, st.st_uid);
        if (refusal != 0) {
            err = ErrnoText(kTargetRefused, refusal);
            EndReplacement(out);
            return false;
        }
        mode = st.st_mode & 07777;
        if ((newFileMode & 077) == 0) mode &= newFileMode;
        keepMode = true;
    } else if (exists && t.exists && t.type == S_IFREG) {
        // A link put where the checked file was: the new file takes the mode the checked one had.
        mode = t.mode;
        if ((newFileMode & 077) == 0) mode &= newFileMode;
        keepMode = true;
    }
    if (!folderSwept) RemoveDeadTemporaries(out.folderFd, t.name);
    out.fd = CreateTempFile(out.folderFd, t.name, mode, out.tempName, err);
    if (out.fd < 0) {
        EndReplacement(out);
        return false;
    }
    // The umask may have narrowed the temporary file; the replaced file keeps the mode it had.
    if (keepMode && ::fchmod(out.fd, mode) != 0) {
        err = ErrnoText("cannot set file mode", errno);
        if (!out.tempName.empty()) ::unlinkat(out.folderFd, out.tempName.c_str(), 0);
        EndReplacement(out);
        return false;
    }
    return true;
}

// Flushes the written temporary file, names it and renames it over the target, or removes it when keep is false.
// The descriptors stay open for the caller to close.
bool FinishReplacement(Replacement& r, bool keep, std::string& err) {
    if (r.inPlace) return keep;
    bool ok = keep;
    if (ok && ::fsync(r.fd) != 0) {
        err = ErrnoText("fsync failed", errno);
        ok = false;
    }
    if (ok && !NameTempFile(r.fd, r.folderFd, r.target.name, r.tempName, err)) ok = false;
    if (ok && ::renameat(r.folderFd, r.tempName.c_str(), r.folderFd, r.target.name.c_str()) != 0) {
        err = ErrnoText("cannot replace file", errno);
        ok = false;
    }
    if (!ok && !r.tempName.empty()) ::unlinkat(r.folderFd, r.tempName.c_str(), 0);
    struct stat st {};
    if (ok && ::fstat(r.fd, &st) == 0) CheckedWrites::NoteWritten({st.st_dev, st.st_ino});
    return ok;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

WriteTarget ResolveWriteTarget(const std::string& path) {
    WriteTarget t;
    // A link that appears at the end of the chain between following it and looking at it starts the walk again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        t = WriteTarget{};
        t.loop = !FollowLinks(path, t.file);
        if (t.loop) return t;
        t.name = NameOf(t.file);
        if (t.name.empty() || t.name == "." || t.name == "..") {
            // A path that names a folder (a trailing slash): a file cannot be written there.
            struct stat st {};
            if (::stat(t.file.c_str(), &st) == 0) {
                t.exists = true;
                t.type = st.st_mode & S_IFMT;
            }
            t.folderError = t.exists ? EISDIR : ENOENT;
            return t;
        }
        HoldFolderOf(t.file, t);
        if (t.folder && t.missing.empty()) DescribeEntry(t);
        if (!(t.exists && t.type == S_IFLNK)) break;
        if (attempt == 3) {
            t.loop = true;
            return t;
        }
    }
    const std::string folder = FolderOf(t.file);
    char real[PATH_MAX];
    if (t.missing.empty() && ::realpath(folder.c_str(), real) != nullptr) {
        const std::string text = real;
        t.resolved = text + (text == "/" ? "" : "/") + t.name;
    } else {
        // A folder that is not there yet: the path's own normal form is the best name it has.
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(t.file, ec);
        t.resolved = (ec ? std::filesystem::path(t.file) : full).lexically_normal().string();
    }
    return t;
}

WriteTarget TargetForWrite(const std::string& path) {
    WriteTarget t;
    return CheckedWrites::Find(path, t) ? t : ResolveWriteTarget(path);
}

bool SameWriteTarget(const WriteTarget& a, const WriteTarget& b) {
    if (a.loop || b.loop || a.exists != b.exists) return false;
    if (a.exists) return a.dev == b.dev && a.ino == b.ino;
    if (a.folder && b.folder && a.missing.empty() && b.missing.empty())
        return a.folderDev == b.folderDev && a.folderIno == b.folderIno && a.name == b.name;
    return a.resolved == b.resolved;
}

int WriteTargetRefusal(const WriteTarget& target, bool makesFolder, bool appends) {
    if (target.loop) return ELOOP;
    if (target.exists && target.type == S_IFDIR) return EISDIR;
    if (!target.folder) return target.folderError != 0 ? target.folderError : ENOENT;
    // A missing folder is made by the writer: the nearest one that is there must take new entries.
    if (!target.missing.empty()) return makesFolder ? FolderRefusal(target.folder->fd, false, 0) : ENOENT;
    const int folderFd = target.folder->fd;
    if (target.exists && ::faccessat(folderFd, target.name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    // A device or FIFO is written in place; a regular file is replaced by a new one made in its folder.
    if (target.exists && (appends || target.type != S_IFREG)) return 0;
    return FolderRefusal(folderFd, target.exists, target.uid);
}

CheckedWrites::CheckedWrites() : outer_(CurrentCheckedWrites()) { CurrentCheckedWrites() = this; }

CheckedWrites::~CheckedWrites() { CurrentCheckedWrites() = outer_; }

void CheckedWrites::Hold(const std::string& path, const WriteTarget& target) { files_[path] = target; }

bool CheckedWrites::Find(const std::string& path, WriteTarget& out) {
    for (const CheckedWrites* scope = CurrentCheckedWrites(); scope != nullptr; scope = scope->outer_) {
        if (auto it = scope->files_.find(path); it != scope->files_.end()) {
            out = it->second;
            return true;
        }
        if (auto it = scope->folders_.find(FolderOf(path)); it != scope->folders_.end()) {
            out = it->second;
            out.file = path;
            out.name = NameOf(path);
            if (out.missing.empty() && out.folder) DescribeEntry(out);
            return true;
        }
    }
    return false;
}

std::vector<FileId> CheckedWrites::Written() {
    // Each file is noted in every live check, so the outermost one holds them all.
    const CheckedWrites* outermost = CurrentCheckedWrites();
    while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
    return outermost != nullptr ? outermost->written_ : std::vector<FileId>{};
}

void CheckedWrites::NoteWritten(const FileId& file) {
    for (CheckedWrites* scope = CurrentCheckedWrites(); scope != nullptr; scope = scope->outer_)
        scope->written_.push_back(file);
}

WriteTarget CheckedWrites::HoldFolder(const std::string& folder) {
    WriteTarget t;
    t.file = folder + "/.";
    HoldFolderOf(t.file, t);
    folders_[folder] = t;
    return t;
}

void RunAfterWriteCheck() {
    if (AfterCheckHook()) AfterCheckHook()();
}

void SetAfterWriteCheckHookForTesting(std::function<void()> hook) { AfterCheckHook() = std::move(hook); }

int OpenTargetFile(const WriteTarget& t, int flags, mode_t mode) {
    if (t.loop) {
        errno = ELOOP;
        return -1;
    }
    const int folderFd = ReachFolder(t);
    if (folderFd < 0) return -1;
    // Not blocking on a FIFO put there: it is refused below like any other file that is not regular.
    const int fd = ::openat(folderFd, t.name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, mode);
    int code = errno;
    ReleaseFolder(t, folderFd);
    if (fd < 0) {
        errno = code;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        code = errno;
    } else if (!S_ISREG(st.st_mode)) {
        code = EINVAL;
    } else if (!(t.exists && st.st_dev == t.dev && st.st_ino == t.ino) && st.st_nlink != 1) {
        // A hard link of another file; a replacement by rename (openssl ca's, a revocation's) has one name.
        code = EEXIST;
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    errno = code;
    return -1;
}

int OpenForAppend(const std::string& path, mode_t mode) {
    WriteTarget t;
    if (!CheckedWrites::Find(path, t)) return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    return OpenTargetFile(t, O_RDWR | O_APPEND | O_CREAT, mode);
}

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

namespace {

bool WriteWhole(const WriteTarget& target, const void* data, std::size_t size, mode_t mode, std::string& err,
                bool folderSwept = false) {
    Replacement r;
    if (!BeginReplacement(target, mode, r, err, folderSwept)) return false;
    const bool written = WriteAllToFd(r.fd, data, size);
    if (!written) err = ErrnoText("write failed", errno);
    const bool ok = FinishReplacement(r, written, err);
    EndReplacement(r);
    return ok;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, mode_t mode, std::string& err) {
    return WriteWhole(TargetForWrite(path), data, size, mode, err);
}

bool WriteFileAtomic(const WriteTarget& target, const std::string& bytes, mode_t mode, std::string& err,
                     bool folderSwept) {
    return WriteWhole(target, bytes.data(), bytes.size(), mode, err, folderSwept);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode, std::string& err) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode, err);
}

bool WriteFileAtomic(const std::string& path, const std::vector<unsigned char>& bytes, mode_t mode, std::string& err) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode, err);
}

bool IsOpenFailure(const std::string& err) {
    return err.rfind(kTempFailure, 0) == 0 || err.rfind(kTargetRefused, 0) == 0 || err == kTempTakenFailure;
}

bool CreateFileWhole(const std::string& path, const void* data, std::size_t size, mode_t mode, bool& existed) {
    existed = false;
    WriteTarget t;
    t.file = path;
    t.name = NameOf(path);
    HoldFolderOf(path, t);
    if (!t.folder || !t.missing.empty() || t.name.empty()) return false;
    const int folderFd = t.folder->fd;
    // link, unlike rename, never replaces a file that another process created first.
    RemoveDeadTemporaries(folderFd, t.name);
    std::string tempName, err;
    const int fd = CreateTempFile(folderFd, t.name, mode, tempName, err);
    if (fd < 0) return false;
    const bool unnamed = tempName.empty();
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllToFd(fd, data, size) && ::fsync(fd) == 0;
    if (ok) {
        ok = unnamed ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), folderFd, t.name.c_str(),
                                AT_SYMLINK_FOLLOW) == 0
                     : ::linkat(folderFd, tempName.c_str(), folderFd, t.name.c_str(), 0) == 0;
        existed = !ok && errno == EEXIST;
    }
    if (!unnamed) ::unlinkat(folderFd, tempName.c_str(), 0);
    ::close(fd);
    return ok;
}

bool WriteSecretFile(const std::string& path, const std::string& bytes, std::string& err) {
    return WriteFileAtomic(path, bytes, kSecretFileMode, err);
}

bool WriteSecretFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& err) {
    return WriteFileAtomic(path, bytes, kSecretFileMode, err);
}

bool OpenSecretFileForWrite(const std::string& path, PendingSecretFile& out, std::string& err) {
    out = PendingSecretFile{};
    auto r = std::make_shared<Replacement>();
    if (!BeginReplacement(TargetForWrite(path), kSecretFileMode, *r, err)) return false;
    out.path = r->target.file;
    out.inPlace = r->inPlace;
    out.stream = ::fdopen(r->fd, "wb");
    if (out.stream == nullptr) {
        err = ErrnoText("fdopen failed", errno);
        FinishReplacement(*r, false, err);
        EndReplacement(*r);
        return false;
    }
    // The stream owns the descriptor from here on.
    r->fd = -1;
    out.replacement = r;
    return true;
}

bool CommitSecretFile(PendingSecretFile& file, bool keep, std::string& err) {
    if (file.stream == nullptr || !file.replacement) {
        err = "no pending file";
        return false;
    }
    bool ok = keep;
    if (ok && std::fflush(file.stream) != 0) {
        err = ErrnoText("write failed", errno);
        ok = false;
    }
    auto r = std::static_pointer_cast<Replacement>(file.replacement);
    r->fd = ::fileno(file.stream);
    ok = FinishReplacement(*r, ok, err);
    r->fd = -1;
    std::fclose(file.stream);
    file.stream = nullptr;
    EndReplacement(*r);
    file.replacement.reset();
    return ok;
}
