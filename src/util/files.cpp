#include "util/files.h"

#include <fcntl.h>
#include <sys/random.h>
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

// Random names of temporary files. A name is chosen afresh for each file from the kernel's random source, so
// no other process can take it first, hold it or leave something there that stops a save.
constexpr int kNameAttempts = 16;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh name beside path, ".NAME.RANDOM.certavo-tmp", so the final rename never crosses a file system. A long
// target name is shortened so the name stays within the file system's limit.
bool RandomTempName(const std::string& path, std::string& name, std::string& err) {
    constexpr std::size_t kNameMax = 255;
    constexpr const char* kSuffix = ".certavo-tmp";
    unsigned char random[12];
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
    std::string tag;
    for (const unsigned char byte : random) {
        tag += kHex[byte >> 4];
        tag += kHex[byte & 0x0f];
    }
    const std::size_t slash = path.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    std::string base = path.substr(baseStart);
    const std::size_t room = kNameMax - 2 - tag.size() - std::strlen(kSuffix);
    if (base.size() > room) base.resize(room);
    name = path.substr(0, baseStart) + "." + base + "." + tag + kSuffix;
    return true;
}

// A new temporary file for path in its folder. Where the file system allows, it has no name until it is
// complete (tempPath stays empty), so a writer killed while writing leaves nothing; elsewhere it is created
// under a random name at once.
int CreateTempFile(const std::string& path, mode_t mode, std::string& tempPath, std::string& err) {
    tempPath.clear();
    const int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    // Unnamed files unknown to the kernel or the file system.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        err = ErrnoText(kTempFailure, errno);
        return -1;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!RandomTempName(path, tempPath, err)) return -1;
        const int named = ::open(tempPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
        if (named >= 0) return named;
        if (errno != EEXIST) break;
    }
    err = ErrnoText(kTempFailure, errno);
    tempPath.clear();
    return -1;
}

// Links an unnamed temporary file under a random name beside path, just before the rename: rename needs a
// name, and a writer killed between the two leaves only that one file. A named one is left as it is.
bool NameTempFile(int fd, const std::string& path, std::string& tempPath, std::string& err) {
    if (!tempPath.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!RandomTempName(path, tempPath, err)) return false;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tempPath.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    err = ErrnoText("cannot replace file", errno);
    tempPath.clear();
    return false;
}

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

// One replacement in progress: the file it replaces and its open temporary file (tempPath empty while it has no
// name); or, for a device or FIFO, that file itself.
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
    if (!FollowLinks(linkOrPath, out.path)) {
        err = ErrnoText(kTargetRefused, ELOOP);
        return false;
    }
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
    out.fd = CreateTempFile(out.path, mode, out.tempPath, err);
    if (out.fd < 0) return false;
    // The umask may have narrowed the temporary file; the replaced file keeps the mode it had.
    if (keepMode && ::fchmod(out.fd, mode) != 0) {
        err = ErrnoText("cannot set file mode", errno);
        if (!out.tempPath.empty()) ::unlink(out.tempPath.c_str());
        ::close(out.fd);
        return false;
    }
    return true;
}

// Flushes the written temporary file, names it and renames it over the target, or removes it when keep is false.
bool FinishReplacement(Replacement& r, bool keep, std::string& err) {
    if (r.inPlace) return keep;
    bool ok = keep;
    if (ok && ::fsync(r.fd) != 0) {
        err = ErrnoText("fsync failed", errno);
        ok = false;
    }
    if (ok && !NameTempFile(r.fd, r.path, r.tempPath, err)) ok = false;
    if (ok && ::rename(r.tempPath.c_str(), r.path.c_str()) != 0) {
        err = ErrnoText("cannot replace file", errno);
        ok = false;
    }
    if (!ok && !r.tempPath.empty()) ::unlink(r.tempPath.c_str());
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

namespace {

// A read-only descriptor on path, or -1 with failure saying why.
int OpenRegular(const std::string& path, ReadFailure& failure) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = ReadFailure::kOpen;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure = ReadFailure::kOpen;
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string MiB(std::size_t size) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (size % kMiB == 0) return std::to_string(size / kMiB);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(size) / kMiB);
    return text;
}

}  // namespace

int OpenRegularFile(const std::string& path) {
    ReadFailure failure = ReadFailure::kNone;
    return OpenRegular(path, failure);
}

FilePtr OpenRegularStream(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return FilePtr(f);
}

bool ReadRegularFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxSize,
                     ReadFailure* failure) {
    bytes.clear();
    ReadFailure why = ReadFailure::kNone;
    auto fail = [&](ReadFailure reason) {
        bytes.clear();
        if (failure != nullptr) *failure = reason;
        return false;
    };
    int fd = OpenRegular(path, why);
    if (fd < 0) return fail(why);
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0) {
        ::close(fd);
        return fail(ReadFailure::kRead);
    }
    if (static_cast<unsigned long long>(st.st_size) > maxSize) {
        ::close(fd);
        return fail(ReadFailure::kTooLarge);
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // The size is checked again while reading: the file may grow after fstat.
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = ReadFailure::kRead;
            break;
        }
        if (n == 0) {
            ::close(fd);
            if (failure != nullptr) *failure = ReadFailure::kNone;
            return true;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > maxSize) {
            why = ReadFailure::kTooLarge;
            break;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return fail(why);
}

bool ReadRegularFile(const std::string& path, std::string& text, std::size_t maxSize, ReadFailure* failure) {
    std::vector<unsigned char> bytes;
    const bool read = ReadRegularFile(path, bytes, maxSize, failure);
    text.assign(bytes.begin(), bytes.end());
    return read;
}

std::string DescribeFileTooLarge(const std::string& path, std::size_t maxSize) {
    return path + " is larger than the " + MiB(maxSize) + " MiB limit";
}

std::string DescribeReadFailure(const std::string& path, ReadFailure failure, std::size_t maxSize) {
    return failure == ReadFailure::kTooLarge ? DescribeFileTooLarge(path, maxSize) : path;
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

bool IsOpenFailure(const std::string& err) {
    return err.rfind(kTempFailure, 0) == 0 || err.rfind(kTargetRefused, 0) == 0;
}

bool CreateFileWhole(const std::string& path, const void* data, std::size_t size, mode_t mode, bool& existed) {
    existed = false;
    // link, unlike rename, never replaces a file that another process created first.
    std::string tempPath, err;
    const int fd = CreateTempFile(path, mode, tempPath, err);
    if (fd < 0) return false;
    const bool unnamed = tempPath.empty();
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
    out.tempPath = r.tempPath;
    out.inPlace = r.inPlace;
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
    r.inPlace = file.inPlace;
    r.fd = ::fileno(file.stream);
    ok = FinishReplacement(r, ok, err);
    std::fclose(file.stream);
    file.stream = nullptr;
    return ok;
}

WriteTarget ResolveWriteTarget(const std::string& path) {
    WriteTarget t;
    t.loop = !FollowLinks(path, t.file);
    if (t.loop) return t;
    struct stat st {};
    if (::stat(t.file.c_str(), &st) == 0) {
        t.exists = true;
        t.dev = st.st_dev;
        t.ino = st.st_ino;
        t.type = st.st_mode & S_IFMT;
    }
    const std::size_t slash = t.file.rfind('/');
    const std::string name = slash == std::string::npos ? t.file : t.file.substr(slash + 1);
    char real[PATH_MAX];
    if (::realpath(FolderOf(t.file).c_str(), real) != nullptr) {
        const std::string folder = real;
        t.resolved = folder + (folder == "/" ? "" : "/") + name;
    } else {
        // A folder that is not there yet: the path's own normal form is the best name it has.
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(t.file, ec);
        t.resolved = (ec ? std::filesystem::path(t.file) : full).lexically_normal().string();
    }
    return t;
}

bool SameWriteTarget(const WriteTarget& a, const WriteTarget& b) {
    if (a.loop || b.loop || a.exists != b.exists) return false;
    if (a.exists) return a.dev == b.dev && a.ino == b.ino;
    return a.resolved == b.resolved;
}

int FolderWriteRefusal(const std::string& folder, bool makesFolder) {
    std::string current = folder;
    for (;;) {
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            return ::faccessat(AT_FDCWD, current.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
        }
        const int code = errno;
        const std::string parent = FolderOf(current);
        if (code != ENOENT || !makesFolder || parent == current) return code;
        current = parent;
    }
}

int WriteTargetRefusal(const WriteTarget& target, bool makesFolder, bool appends) {
    if (target.loop) return ELOOP;
    if (target.exists && target.type == S_IFDIR) return EISDIR;
    if (target.exists && ::faccessat(AT_FDCWD, target.file.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    // A device or FIFO is written in place; a regular file is replaced by a new one made in its folder.
    if (target.exists && (appends || target.type != S_IFREG)) return 0;
    return FolderWriteRefusal(FolderOf(target.file), makesFolder);
}
