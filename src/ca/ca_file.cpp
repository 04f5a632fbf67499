/*
 * Reads, appends to and replaces one CA file through the target fixed in the constructor. Reads
 * use the descriptor OpenForAppend left open, else a temporary one closed afterwards, and always
 * start at offset zero. Each successful read runs the after-read hook. Replace goes through
 * WriteFileAtomic, sorting its error into open or write failures.
 */
#include "ca/ca_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/file_replace.h"
#include "util/files.h"
#include "util/write_targets.h"

namespace {

// A function-local static, empty until a test sets it.
std::function<void()>& AfterReadHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

CaFile::CaFile(const std::string& path) : path_(path), target_(TargetForWrite(path)) {}

CaFile::~CaFile() {
    if (fd_ >= 0) ::close(fd_);
}

int CaFile::ReadDescriptor(bool& own, ReadFailure* failure) {
    // own is set only when no append descriptor exists; only that descriptor is closed after the
    // read.
    own = fd_ < 0;
    const int fd = own ? OpenTargetFile(target_, O_RDONLY) : fd_;
    if (fd < 0 && failure != nullptr) *failure = ReadFailure::kOpen;
    return fd;
}

bool CaFile::Read(std::string& text, std::size_t maxSize, ReadFailure* failure) {
    text.clear();
    bool own = false;
    const int fd = ReadDescriptor(own, failure);
    if (fd < 0) return false;
    // The whole file, wherever an append left the offset.
    bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
    if (!ok && failure != nullptr) *failure = ReadFailure::kRead;
    if (ok) ok = ReadFromDescriptor(fd, text, maxSize, failure);
    if (own) ::close(fd);
    if (ok) RunAfterCaFileRead();
    return ok;
}

bool CaFile::ReadFirstLine(std::string& line, std::size_t maxLine, ReadFailure* failure) {
    line.clear();
    bool own = false;
    const int fd = ReadDescriptor(own, failure);
    if (fd < 0) return false;
    ReadFailure why = ReadFailure::kNone;
    char buf[512];
    for (;;) {
        // From the start, wherever an append left the offset.
        const std::size_t room = maxLine - line.size();
        // Asking for one byte past maxLine exposes an overlong line: with maxLine 10 and nothing
        // read, want is 11, and 11 bytes without a line feed make line.size() 11 > 10, giving
        // kTooLarge.
        const std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
        // pread at line.size() continues after the last chunk without moving a shared descriptor's
        // offset.
        const ssize_t n = ::pread(fd, buf, want, static_cast<off_t>(line.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = ReadFailure::kRead;
            break;
        }
        // End of file without a line feed still counts as a whole line.
        if (n == 0) break;
        const char* end = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
        line.append(buf, end != nullptr ? static_cast<std::size_t>(end - buf) : static_cast<std::size_t>(n));
        if (end != nullptr) break;
        if (line.size() > maxLine) {
            why = ReadFailure::kTooLarge;
            break;
        }
    }
    if (own) ::close(fd);
    if (failure != nullptr) *failure = why;
    if (why != ReadFailure::kNone) {
        line.clear();
        return false;
    }
    RunAfterCaFileRead();
    return true;
}

bool CaFile::OpenForAppend(bool create) {
    // A second call keeps the first descriptor, ignoring create.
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
