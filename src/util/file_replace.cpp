// Replace-by-rename: a whole file written to a new temporary one beside its target and renamed over it.
#include "util/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "util/file_writers_internal.h"

using namespace file_writers;

namespace {

constexpr const char* kTargetRefused = "cannot open file for writing";

// One replacement in progress: the folder and name it replaces and its open temporary file (tempName empty
// while it has no name); or, for a device or FIFO, that file itself.
struct Replacement {
    WriteTarget target;
    int folderFd = -1;
    std::string tempName;
    bool unlocked = false;  // the file system refused the temporary file's lock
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
    out.fd = CreateTempFile(out.folderFd, t.name, mode, out.tempName, out.unlocked, err);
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
    if (ok && !NameTempFile(r.fd, r.folderFd, r.target.name, r.unlocked, r.tempName, err)) ok = false;
    if (ok && ::renameat(r.folderFd, r.tempName.c_str(), r.folderFd, r.target.name.c_str()) != 0) {
        err = ErrnoText("cannot replace file", errno);
        ok = false;
    }
    if (!ok && !r.tempName.empty()) ::unlinkat(r.folderFd, r.tempName.c_str(), 0);
    struct stat st {};
    if (ok && ::fstat(r.fd, &st) == 0) CheckedWrites::NoteWritten({st.st_dev, st.st_ino});
    return ok;
}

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
    bool unlocked = false;
    const int fd = CreateTempFile(folderFd, t.name, mode, tempName, unlocked, err);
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
