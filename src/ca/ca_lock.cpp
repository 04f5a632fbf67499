#include "ca/ca_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

CaFolderLock::CaFolderLock(const std::string& caDir) {
    const std::string path = (std::filesystem::path(caDir) / ".lock").string();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ < 0) return;
    // flock, not fcntl: a lock of the open file itself, so no other descriptor of this process can drop it.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

CaFolderLock::~CaFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}
