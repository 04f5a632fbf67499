/*
 * Reads files whole: unbounded by ReadFileBytes, or, through OpenRegular, only when the path opens
 * as a regular file and within a size bound. OpenRegular notes each file it opens by device and
 * inode in every ReadFileRecord alive on the calling thread. The records form a per-thread chain
 * through outer_: the constructor pushes a record and the destructor pops it, so records must end
 * in reverse order of creation. ReadDescriptorInto does the bounded read for both paths and open
 * descriptors, and on every failure it clears the buffer and sets the reason.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
    // Plain read(2): a stream reading a folder throws from underflow instead of failing quietly.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (;;) {
        // EINTR is retried; any other read error throws away what was read and returns empty, the
        // same as a missing file.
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
    // O_NONBLOCK keeps the open of a FIFO with no writer from blocking; the type check after it
    // refuses FIFOs, devices and folders alike as kOpen.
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
    // The file is noted before any byte is read, so one that then fails the size check or the read
    // still appears in the records.
    ReadFileRecord::Note({st.st_dev, st.st_ino});
    return fd;
}

ReadFileRecord*& CurrentReadFileRecord() {
    thread_local ReadFileRecord* current = nullptr;
    return current;
}

std::string MiB(std::size_t size) {
    constexpr std::size_t kMiB = 1024 * 1024;
    // 8388608 gives "8"; 1572864 is not a whole number of MiB and gives "1.5".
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

namespace {

// From fd's offset to its end into out (bytes or text alike), so a large file is held once, not copied.
template <typename Buffer>
bool ReadDescriptorInto(int fd, Buffer& out, std::size_t maxSize, ReadFailure* failure) {
    out.clear();
    ReadFailure why = ReadFailure::kNone;
    auto fail = [&](ReadFailure reason) {
        out.clear();
        if (failure != nullptr) *failure = reason;
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return fail(ReadFailure::kRead);
    // With maxSize SIZE_MAX no file is refused here.
    if (static_cast<unsigned long long>(st.st_size) > maxSize) return fail(ReadFailure::kTooLarge);
    out.reserve(static_cast<std::size_t>(st.st_size));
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
            // Reaching end of file resets failure to kNone, so a ReadFailure reused from an
            // earlier call does not linger.
            if (failure != nullptr) *failure = ReadFailure::kNone;
            return true;
        }
        // With maxSize 100000, 65536 bytes held and another read of 40000, the total of 105536 is
        // over the limit and gives kTooLarge even though fstat saw a smaller file.
        if (out.size() + static_cast<std::size_t>(n) > maxSize) {
            why = ReadFailure::kTooLarge;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return fail(why);
}

template <typename Buffer>
bool ReadRegularInto(const std::string& path, Buffer& out, std::size_t maxSize, ReadFailure* failure) {
    ReadFailure why = ReadFailure::kNone;
    int fd = OpenRegular(path, why);
    if (fd < 0) {
        out.clear();
        if (failure != nullptr) *failure = why;
        return false;
    }
    const bool ok = ReadDescriptorInto(fd, out, maxSize, failure);
    ::close(fd);
    return ok;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxSize,
                     ReadFailure* failure) {
    return ReadRegularInto(path, bytes, maxSize, failure);
}

bool ReadRegularFile(const std::string& path, std::string& text, std::size_t maxSize, ReadFailure* failure) {
    return ReadRegularInto(path, text, maxSize, failure);
}

bool ReadFromDescriptor(int fd, std::string& text, std::size_t maxSize, ReadFailure* failure) {
    return ReadDescriptorInto(fd, text, maxSize, failure);
}

std::string DescribeFileTooLarge(const std::string& path, std::size_t maxSize) {
    return path + " is larger than the " + MiB(maxSize) + " MiB limit";
}

std::string DescribeReadFailure(const std::string& path, ReadFailure failure, std::size_t maxSize) {
    return failure == ReadFailure::kTooLarge ? DescribeFileTooLarge(path, maxSize) : path;
}

BioPtr BytesReader(const std::vector<unsigned char>& bytes) {
    // BIO_new_mem_buf takes an int length, so a larger buffer gives null instead of a truncated
    // reader.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    // No bytes still give a reader, one that is at its end.
    const void* data = bytes.empty() ? static_cast<const void*>("") : bytes.data();
    return BioPtr(BIO_new_mem_buf(data, static_cast<int>(bytes.size())));
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec) return false;
    // status follows links, so a broken link reports not_found and gives false.
    return st.type() != std::filesystem::file_type::none && st.type() != std::filesystem::file_type::not_found;
}

ReadFileRecord::ReadFileRecord() : outer_(CurrentReadFileRecord()) { CurrentReadFileRecord() = this; }

ReadFileRecord::~ReadFileRecord() { CurrentReadFileRecord() = outer_; }

void ReadFileRecord::Note(const FileId& file) {
    // Each enclosing record gets the file too, so an outer record holds everything its inner ones
    // saw.
    for (ReadFileRecord* record = CurrentReadFileRecord(); record != nullptr; record = record->outer_)
        record->files_.push_back(file);
}
