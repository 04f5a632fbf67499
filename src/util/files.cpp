#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

std::string ErrnoText(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

// A name beside the target, so the final rename never crosses a file system. A long target name is shortened
// in the temporary name so that the suffix never pushes it past the file system's name limit.
std::string TempNameFor(const std::string& path) {
    static std::mt19937_64 rng{std::random_device{}()};
    constexpr std::size_t kNameMax = 255;
    char suffix[32];
    const int suffixLen = std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(rng()));
    const std::size_t slash = path.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    std::string temp = path;
    if (path.size() - baseStart + static_cast<std::size_t>(suffixLen) > kNameMax)
        temp.resize(baseStart + kNameMax - static_cast<std::size_t>(suffixLen));
    return temp + suffix;
}

int CreateTempFile(const std::string& path, mode_t mode, std::string& tempPath, std::string& err) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = TempNameFor(path);
        int fd = ::open(tempPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            err = ErrnoText("cannot create temporary file", errno);
            return -1;
        }
    }
    err = "cannot create temporary file: too many name collisions";
    return -1;
}

bool FinishTemp(const std::string& tempPath, const std::string& path, std::string& err) {
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        err = ErrnoText("cannot replace file", errno);
        ::unlink(tempPath.c_str());
        return false;
    }
    return true;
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
    std::string tempPath;
    int fd = CreateTempFile(path, mode, tempPath, err);
    if (fd < 0) return false;
    if (!WriteAllToFd(fd, data, size)) {
        err = ErrnoText("write failed", errno);
        ::close(fd);
        ::unlink(tempPath.c_str());
        return false;
    }
    if (::fsync(fd) != 0) {
        err = ErrnoText("fsync failed", errno);
        ::close(fd);
        ::unlink(tempPath.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        err = ErrnoText("close failed", errno);
        ::unlink(tempPath.c_str());
        return false;
    }
    return FinishTemp(tempPath, path, err);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode, std::string& err) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode, err);
}

bool WriteFileAtomic(const std::string& path, const std::vector<unsigned char>& bytes, mode_t mode, std::string& err) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode, err);
}

bool ReplaceFileKeepingMode(const std::string& linkOrPath, const std::string& bytes, mode_t newFileMode,
                            std::string& err) {
    std::string path = linkOrPath;
    std::error_code ec;
    if (std::filesystem::is_symlink(linkOrPath, ec)) {
        std::filesystem::path target = std::filesystem::canonical(linkOrPath, ec);
        if (!ec) path = target.string();
    }
    mode_t mode = newFileMode;
    bool keepMode = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    if (!WriteFileAtomic(path, bytes, mode, err)) return false;
    // The umask may have narrowed the temporary file; the replaced file keeps the mode it had.
    if (keepMode && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
    return true;
}

bool WriteSecretFile(const std::string& path, const std::string& bytes, std::string& err) {
    return WriteFileAtomic(path, bytes, kSecretFileMode, err);
}

bool WriteSecretFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& err) {
    return WriteFileAtomic(path, bytes, kSecretFileMode, err);
}

bool OpenSecretFileForWrite(const std::string& path, PendingSecretFile& out, std::string& err) {
    out = PendingSecretFile{};
    out.path = path;
    int fd = CreateTempFile(path, kSecretFileMode, out.tempPath, err);
    if (fd < 0) return false;
    out.stream = ::fdopen(fd, "wb");
    if (out.stream == nullptr) {
        err = ErrnoText("fdopen failed", errno);
        ::close(fd);
        ::unlink(out.tempPath.c_str());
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
    if (ok && ::fsync(::fileno(file.stream)) != 0) {
        err = ErrnoText("fsync failed", errno);
        ok = false;
    }
    if (std::fclose(file.stream) != 0 && ok) {
        err = ErrnoText("close failed", errno);
        ok = false;
    }
    file.stream = nullptr;
    if (!ok) {
        ::unlink(file.tempPath.c_str());
        return false;
    }
    return FinishTemp(file.tempPath, file.path, err);
}
