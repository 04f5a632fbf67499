/*
 * Reads, appends to and replaces one CA file through the write target resolved when a CaFile is
 * constructed, so each operation goes to the folder and name found then. Read uses the descriptor
 * held by OpenForAppend when there is one, or else opens and closes its own, and the destructor
 * closes the held one. A successful read runs the hook kept in a function-local static that every
 * CaFile shares.
 */
#include "util/ca_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::function<void()>& AfterReadHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

CaFile::CaFile(const std::string& path) : path_(path), target_(TargetForWrite(path)) {}

CaFile::~CaFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool CaFile::Read(std::string& text, std::size_t maxSize, ReadFailure* failure) {
    text.clear();
    // own marks a descriptor this call opened, so only that one is closed and a held append
    // descriptor stays open for later writes.
    const bool own = fd_ < 0;
    const int fd = own ? OpenTargetFile(target_, O_RDONLY) : fd_;
    if (fd < 0) {
        if (failure != nullptr) *failure = ReadFailure::kOpen;
        return false;
    }
    // The whole file, wherever an append left the offset.
    bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
    if (!ok && failure != nullptr) *failure = ReadFailure::kRead;
    if (ok) ok = ReadFromDescriptor(fd, text, maxSize, failure);
    if (own) ::close(fd);
    if (ok) RunAfterCaFileRead();
    return ok;
}

bool CaFile::OpenForAppend(bool create) {
    if (fd_ >= 0) return true;
    fd_ = OpenTargetFile(target_, O_RDWR | O_APPEND | (create ? O_CREAT : 0), 0666);
    return fd_ >= 0;
}

ReplaceFailure CaFile::Replace(const std::string& bytes, bool folderSwept) {
    std::string err;
    if (WriteFileAtomic(target_, bytes, kPublicFileMode, err, folderSwept)) return ReplaceFailure::kNone;
    return IsOpenFailure(err) ? ReplaceFailure::kOpen : ReplaceFailure::kWrite;
}

ReplaceFailure ReplaceCaFile(const std::string& path, const std::string& bytes) { return CaFile(path).Replace(bytes); }

void RunAfterCaFileRead() {
    if (AfterReadHook()) AfterReadHook()();
}

void SetAfterCaFileReadHookForTesting(std::function<void()> hook) { AfterReadHook() = std::move(hook); }
