// Where a write lands: targets found once with their folder held, the checked writes of a run, and descriptors
// opened on a target found earlier.
#include "util/write_targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "util/file_writers_internal.h"

using namespace file_writers;

HeldDescriptor::~HeldDescriptor() {
    if (fd >= 0) ::close(fd);
}

namespace {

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

CheckedWrites*& CurrentCheckedWrites() {
    thread_local CheckedWrites* current = nullptr;
    return current;
}

std::function<void()>& AfterCheckHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

namespace file_writers {

std::string ErrnoText(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// top first). folderError is set when even that cannot be opened (not a folder, no search right).
void HoldFolderOf(const std::string& file, WriteTarget& t) {
    std::string folder = FolderOf(file);
    for (;;) {
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            auto held = std::make_shared<HeldDescriptor>();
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
    t.entry.reset();
    // O_PATH opens nothing of the file itself: no FIFO waits, no device's open runs, no read right is needed.
    const int fd = ::openat(t.folder->fd, t.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    auto held = std::make_shared<HeldDescriptor>();
    held->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    t.entry = held;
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

}  // namespace file_writers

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
