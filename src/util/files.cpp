#include "util/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

std::string ErrnoText(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

constexpr const char* kTempFailure = "cannot create temporary file";
constexpr const char* kTargetRefused = "cannot open file for writing";

// The one temporary name of a target, beside it so the final rename never crosses a file system. It is the same
// for every write of that target, so a writer killed before its rename leaves at most this one file, and the
// next write removes it. A long target name is shortened so the name stays within the file system's limit.
std::string TempNameFor(const std::string& path) {
    constexpr std::size_t kNameMax = 255;
    constexpr const char* kSuffix = ".certavo-tmp";
    const std::size_t slash = path.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    std::string base = path.substr(baseStart);
    const std::size_t room = kNameMax - 1 - std::strlen(kSuffix);
    if (base.size() > room) base.resize(room);
    return path.substr(0, baseStart) + "." + base + kSuffix;
}

// Waits for the lock on fd's file and tells whether name still names that file. A writer holds the lock on
// its temporary file from before it is filled until after the rename, and the lock dies with the writer.
bool LockedAndStillNamed(int fd, const std::string& name) {
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    // A file system without locks: go on without them.
    if (rc != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) return false;
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Creates the target's temporary file, new and locked. One found there that no live writer holds is what a
// killed writer left: it is removed. One that another live writer holds is waited for.
int CreateTempFile(const std::string& tempPath, mode_t mode, std::string& err) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int fd = ::open(tempPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            // Another writer may have taken this new file for a stale one and removed it before the lock.
            if (LockedAndStillNamed(fd, tempPath)) return fd;
            ::close(fd);
            continue;
        }
        if (errno != EEXIST) {
            err = ErrnoText(kTempFailure, errno);
            return -1;
        }
        int old = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (old < 0 && errno == EACCES) old = ::open(tempPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (old < 0) {
            if (errno == ENOENT) continue;
            err = ErrnoText(kTempFailure, errno);
            return -1;
        }
        if (LockedAndStillNamed(old, tempPath)) ::unlink(tempPath.c_str());
        ::close(old);
    }
    err = std::string(kTempFailure) + ": too many concurrent writers";
    return -1;
}

// The end of a chain of symbolic links, which may not exist yet: every writer saves through a link into the
// file it names, as the shell's ">" does, and the link stays.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return current;
        target.resize(static_cast<std::size_t>(n));
        const std::size_t slash = current.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        current = target;
    }
    return current;
}

// One replacement in progress: the file it replaces and its temporary file, open and locked; or, for a device
// or FIFO, that file itself.
struct Replacement {
    std::string path;
    std::string tempPath;
    int fd = -1;
    bool inPlace = false;
};

// An existing file keeps its permission bits, never more than an owner-only newFileMode allows; one the user may
// not write is refused and left alone, as the shell's ">" refuses it. A new file gets newFileMode less the umask.
bool BeginReplacement(const std::string& linkOrPath, mode_t newFileMode, Replacement& out, std::string& err) {
    out = Replacement{};
    out.path = FollowLinks(linkOrPath);
    out.tempPath = TempNameFor(out.path);
    mode_t mode = newFileMode;
    bool keepMode = false;
    struct stat st {};
    const bool exists = ::stat(out.path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or FIFO is written into, as the shell's ">" does; renaming over it would replace /dev/null.
        out.inPlace = true;
        // Opened without waiting for a FIFO's reader, then written with waiting, so a full pipe is not a failure.
        out.fd = ::open(out.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (out.fd < 0) {
            err = ErrnoText(kTargetRefused, errno);
            return false;
        }
        ::fcntl(out.fd, F_SETFL, ::fcntl(out.fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }
    if (exists && S_ISREG(st.st_mode)) {
        if (::faccessat(AT_FDCWD, out.path.c_str(), W_OK, AT_EACCESS) != 0) {
            err = ErrnoText(kTargetRefused, errno);
            return false;
        }
        mode = st.st_mode & 07777;
        if ((newFileMode & 077) == 0) mode &= newFileMode;
        keepMode = true;
    }
    out.fd = CreateTempFile(out.tempPath, mode, err);
    if (out.fd < 0) return false;
    // The umask may have narrowed the temporary file; the replaced file keeps the mode it had.
    if (keepMode && ::fchmod(out.fd, mode) != 0) {
        err = ErrnoText("cannot set file mode", errno);
        ::unlink(out.tempPath.c_str());
        ::close(out.fd);
        return false;
    }
    return true;
}

// Flushes the written temporary file and renames it over the target, or removes it when keep is false. The
// caller closes the descriptor only afterwards: the lock goes with it, so no other writer can take the file for
// a stale one before the rename.
bool FinishReplacement(const Replacement& r, bool keep, std::string& err) {
    if (r.inPlace) return keep;
    bool ok = keep;
    if (ok && ::fsync(r.fd) != 0) {
        err = ErrnoText("fsync failed", errno);
        ok = false;
    }
    if (ok && ::rename(r.tempPath.c_str(), r.path.c_str()) != 0) {
        err = ErrnoText("cannot replace file", errno);
        ok = false;
    }
    if (!ok) ::unlink(r.tempPath.c_str());
    return ok;
}

}  // namespace

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
    // Plain read(2): a stream reading a folder throws from underflow instead of failing quietly.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return bytes;
}

int OpenRegularFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

FilePtr OpenRegularStream(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return FilePtr(f);
}

bool ReadRegularFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxSize) {
    bytes.clear();
    int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxSize) {
        ::close(fd);
        return false;
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // The size is checked again while reading: the file may grow after fstat.
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            ::close(fd);
            return true;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > maxSize) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    bytes.clear();
    return false;
}

BioPtr BytesReader(const std::vector<unsigned char>& bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    // No bytes still give a reader, one that is at its end.
    const void* data = bytes.empty() ? static_cast<const void*>("") : bytes.data();
    return BioPtr(BIO_new_mem_buf(data, static_cast<int>(bytes.size())));
}

bool WriteAllToFd(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec) return false;
    return st.type() != std::filesystem::file_type::none && st.type() != std::filesystem::file_type::not_found;
}

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, mode_t mode, std::string& err) {
    Replacement r;
    if (!BeginReplacement(path, mode, r, err)) return false;
    const bool written = WriteAllToFd(r.fd, data, size);
    if (!written) err = ErrnoText("write failed", errno);
    const bool ok = FinishReplacement(r, written, err);
    ::close(r.fd);
    return ok;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode, std::string& err) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode, err);
}

bool WriteFileAtomic(const std::string& path, const std::vector<unsigned char>& bytes, mode_t mode, std::string& err) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode, err);
}

bool ReplaceFileKeepingMode(const std::string& linkOrPath, const std::string& bytes, mode_t newFileMode,
                            std::string& err) {
    return WriteFileAtomic(linkOrPath, bytes, newFileMode, err);
}

bool IsOpenFailure(const std::string& err) {
    return err.rfind(kTempFailure, 0) == 0 || err.rfind(kTargetRefused, 0) == 0;
}

bool CreateFileWhole(const std::string& path, const void* data, std::size_t size, mode_t mode, bool& existed) {
    existed = false;
    // link, unlike rename, never replaces a file that another process created first. An unnamed file has no name
    // a crash could leave behind; where the file system has none, the target's own temporary name stands in.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string tempPath;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        std::string err;
        tempPath = TempNameFor(path);
        fd = CreateTempFile(tempPath, mode, err);
        if (fd < 0) return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllToFd(fd, data, size) && ::fsync(fd) == 0;
    if (ok) {
        const std::string from = unnamed ? "/proc/self/fd/" + std::to_string(fd) : tempPath;
        ok = ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), unnamed ? AT_SYMLINK_FOLLOW : 0) == 0;
        existed = !ok && errno == EEXIST;
    }
    if (!unnamed) ::unlink(tempPath.c_str());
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
    Replacement r;
    if (!BeginReplacement(path, kSecretFileMode, r, err)) return false;
    out.path = r.path;
    // Empty for a device or FIFO written in place.
    if (!r.inPlace) out.tempPath = r.tempPath;
    out.stream = ::fdopen(r.fd, "wb");
    if (out.stream == nullptr) {
        err = ErrnoText("fdopen failed", errno);
        FinishReplacement(r, false, err);
        ::close(r.fd);
        return false;
    }
    return true;
}

bool CommitSecretFile(PendingSecretFile& file, bool keep, std::string& err) {
    if (file.stream == nullptr) {
        err = "no pending file";
        return false;
    }
    bool ok = keep;
    if (ok && std::fflush(file.stream) != 0) {
        err = ErrnoText("write failed", errno);
        ok = false;
    }
    Replacement r;
    r.path = file.path;
    r.tempPath = file.tempPath;
    r.inPlace = file.tempPath.empty();
    r.fd = ::fileno(file.stream);
    ok = FinishReplacement(r, ok, err);
    std::fclose(file.stream);
    file.stream = nullptr;
    return ok;
}
