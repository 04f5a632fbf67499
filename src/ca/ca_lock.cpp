#include "ca/ca_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

namespace {

struct HeldLock {
    int fd = -1;
    int users = 0;
};

// The locks this process holds, by the lock file's identity. One thread works on CA folders.
std::map<std::pair<dev_t, ino_t>, HeldLock>& HeldLocks() {
    static std::map<std::pair<dev_t, ino_t>, HeldLock> locks;
    return locks;
}

std::string ErrnoText(int code) { return std::strerror(code); }

// Whoever may write the folder may open the lock read-write; never wider than the folder.
mode_t LockFileMode(mode_t folderMode) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if (folderMode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
    if (folderMode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
    return mode;
}

void GiveLockFileTheFolder(int fd, const std::string& dir) {
    struct stat folder {};
    if (::stat(dir.c_str(), &folder) != 0) return;
    // Root working in a user's folder must not leave that user a lock file they cannot open.
    const uid_t owner = ::geteuid() == 0 ? folder.st_uid : static_cast<uid_t>(-1);
    // Best effort: without the folder's group its members fall back on the mode bits of "other".
    static_cast<void>(::fchown(fd, owner, folder.st_gid) == 0);
    static_cast<void>(::fchmod(fd, LockFileMode(folder.st_mode)) == 0);
}

// A read-write descriptor on the lock file, created when missing; -1 with why set otherwise.
int OpenLockFile(const std::string& dir, const std::string& path, std::string& why) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NONBLOCK: a FIFO put in its place must not hold the window; the type is checked next.
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) return fd;
        int code = errno;
        if (code == ENOENT) {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
            if (fd >= 0) {
                GiveLockFileTheFolder(fd, dir);
                return fd;
            }
            code = errno;
            if (code == EEXIST) continue;  // another process made it meanwhile
        }
        why = code == ELOOP ? "is a symbolic link" : "cannot be opened for writing (" + ErrnoText(code) + ")";
        return -1;
    }
    why = "keeps changing";
    return -1;
}

}  // namespace

CaFolderLock::CaFolderLock(const std::string& caDir) {
    const std::string path = (std::filesystem::path(caDir) / ".lock").string();
    const std::string nothingChanged = "; nothing in " + caDir + " was changed.";
    std::string why;
    const int fd = OpenLockFile(caDir, path, why);
    if (fd < 0) {
        error_ = "The CA lock file " + path + " " + why + nothingChanged;
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error_ = "The CA lock file " + path + " is not a regular file" + nothingChanged;
        return;
    }
    auto& held = HeldLocks();
    if (auto it = held.find({st.st_dev, st.st_ino}); it != held.end()) {
        // Another description of the same file would conflict with our own lock.
        ::close(fd);
        ++it->second.users;
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCaLockWaitSeconds);
        for (;;) {
            struct flock request {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;
            if (::fcntl(fd, F_OFD_SETLK, &request) == 0) break;
            const int code = errno;
            if (code == EINTR) continue;
            if (code != EAGAIN && code != EACCES) {
                ::close(fd);
                error_ = "The CA lock on " + path + " cannot be taken (" + ErrnoText(code) + ")" + nothingChanged;
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                error_ = "Another process holds the CA lock " + path + " and did not release it within " +
                         std::to_string(kCaLockWaitSeconds) + " seconds" + nothingChanged +
                         " Try again when it has finished.";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        held[{st.st_dev, st.st_ino}] = HeldLock{fd, 1};
    }
    held_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
}

CaFolderLock::~CaFolderLock() {
    if (!held_) return;
    auto& held = HeldLocks();
    auto it = held.find({dev_, ino_});
    if (it == held.end() || --it->second.users > 0) return;
    ::close(it->second.fd);
    held.erase(it);
}
