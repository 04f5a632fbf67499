#include "ca/ca_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "util/files.h"

ReplaceFailure ReplaceCaFile(const std::string& linkOrPath, const std::string& bytes) {
    // A database kept elsewhere behind a symbolic link is replaced where it lives; the link stays.
    std::string path = linkOrPath;
    std::error_code ec;
    if (std::filesystem::is_symlink(linkOrPath, ec)) {
        std::filesystem::path target = std::filesystem::canonical(linkOrPath, ec);
        if (!ec) path = target.string();
    }
    mode_t mode = kPublicFileMode;
    bool keepMode = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    std::string err;
    if (!WriteFileAtomic(path, bytes, mode, err)) {
        return err.rfind("cannot create temporary file", 0) == 0 ? ReplaceFailure::kOpen : ReplaceFailure::kWrite;
    }
    // The umask may have narrowed the temporary file; the database keeps the mode it had.
    if (keepMode && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
    return ReplaceFailure::kNone;
}

ReadFileResult ReadRegularFile(const std::string& path, std::string& out) {
    out.clear();
    // O_NONBLOCK: a FIFO in its place must not hold the window; regular files ignore it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ReadFileResult::kOpenFailed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadFileResult::kOpenFailed;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            out.clear();
            return ReadFileResult::kReadFailed;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadFileResult::kOk;
}
