// Reading files whole within a bound, and the small helpers beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/ossl_ptr.h"

// Whole file in binary; empty when it cannot be read (no message).
std::vector<unsigned char> ReadFileBytes(const std::string& path);

// A file by device and inode: the same file whatever names it has since.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

// While one lives, the regular files this thread opens for reading through the functions below (as each was
// opened), so a run knows the files it read whatever is put at their names later. They nest.
class ReadFileRecord {
public:
    ReadFileRecord();
    ~ReadFileRecord();
    ReadFileRecord(const ReadFileRecord&) = delete;
    ReadFileRecord& operator=(const ReadFileRecord&) = delete;

    const std::vector<FileId>& files() const { return files_; }
    // Called by the readers for each file they open.
    static void Note(const FileId& file);

private:
    ReadFileRecord* outer_;
    std::vector<FileId> files_;
};

// A read-only descriptor on path when it names a regular file, else -1: a FIFO or a device would block or
// never end, a folder fails mid-read. Opened non-blocking, so even a FIFO's open returns at once.
int OpenRegularFile(const std::string& path);
// The same as a FILE* for reading; nullptr for anything but a regular file.
FilePtr OpenRegularStream(const std::string& path);
// Largest file the inspectors, the verification and the workers read whole (a CRL may be larger).
constexpr std::size_t kMaxInspectedFileSize = 8u * 1024 * 1024;
// Why a bounded read gave nothing.
// Anything but a regular file counts as one that does not open.
enum class ReadFailure { kNone, kOpen, kTooLarge, kRead };
// The whole regular file at path when it holds at most maxSize bytes; false (bytes empty) for anything else:
// missing, not a regular file, larger, or a read error. failure, when given, says which.
bool ReadRegularFile(const std::string& path, std::vector<unsigned char>& bytes,
                     std::size_t maxSize = kMaxInspectedFileSize, ReadFailure* failure = nullptr);
// The same into text, for files read as text (the CA database; maxSize SIZE_MAX reads it whatever its size).
bool ReadRegularFile(const std::string& path, std::string& text, std::size_t maxSize, ReadFailure* failure = nullptr);
// The same from an open descriptor, from its offset to the end (the descriptor stays open).
bool ReadFromDescriptor(int fd, std::string& text, std::size_t maxSize, ReadFailure* failure = nullptr);
// "PATH is larger than the 8 MiB limit": the one wording of a size refusal, after the reader's own prefix.
std::string DescribeFileTooLarge(const std::string& path, std::size_t maxSize);
// What follows a reader's "cannot open" prefix for a failed read: DescribeFileTooLarge for a file over the
// limit, else the path alone.
std::string DescribeReadFailure(const std::string& path, ReadFailure failure,
                                std::size_t maxSize = kMaxInspectedFileSize);
// A fresh reader from the start of bytes (which must outlive it), so that each of several attempts sees them
// whole; null when it cannot be made.
BioPtr BytesReader(const std::vector<unsigned char>& bytes);
// True for anything that exists, directories included; false on errors and broken links.
bool FileExists(const std::string& path);
