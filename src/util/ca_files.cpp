#include "util/ca_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/files.h"

ReplaceFailure ReplaceCaFile(const std::string& linkOrPath, const std::string& bytes) {
    std::string err;
    if (WriteFileAtomic(linkOrPath, bytes, kPublicFileMode, err)) return ReplaceFailure::kNone;
    return IsOpenFailure(err) ? ReplaceFailure::kOpen : ReplaceFailure::kWrite;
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
