#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "util/files.h"
#include "util/write_targets.h"

// How a replacement of a CA file failed: the temporary file could not be created beside the target or the
// target may not be written (the old file was never opened for writing), or writing, flushing or renaming failed.
enum class ReplaceFailure { kNone, kOpen, kWrite };

// A file of the CA folder (index.txt, crlnumber, crl/crl.pem, serial, a newcerts copy, the CA certificate) from
// the moment it is found to its write, so that what is written lands in the file that was read or checked. It is
// found once: the target a live check (CheckedWrites) holds for the path, else the path resolved now (links
// followed, the folder held). It is read, and appended to, through a descriptor opened in that folder under the
// name seen (OpenTargetFile: a link or another file put at the name is refused), and replaced there by rename
// under that name, so a link put at the name meanwhile is replaced, never followed. Every write of a CA file
// takes this path.
class CaFile {
public:
    explicit CaFile(const std::string& path);
    ~CaFile();
    CaFile(const CaFile&) = delete;
    CaFile& operator=(const CaFile&) = delete;

    const std::string& path() const { return path_; }
    // Something was at the name when the file was found (links followed).
    bool exists() const { return target_.exists; }

    // The whole file (at most maxSize bytes); false (text empty) when it is missing, is not the file found, is
    // not a regular file, is larger or cannot be read, failure saying which (kOpen for the first three). Reads
    // through the descriptor OpenForAppend opened, when there is one.
    bool Read(std::string& text, std::size_t maxSize = SIZE_MAX, ReadFailure* failure = nullptr);
    // The first line, without its line feed, from no more than maxLine + 1 bytes of the file, so a large file
    // costs what a small one does; false (line empty) as Read fails, or with kTooLarge when the line goes on past
    // maxLine bytes.
    bool ReadFirstLine(std::string& line, std::size_t maxLine, ReadFailure* failure = nullptr);
    // Opens the file for reading and appending (created with 0666 less the umask when missing, if create is set);
    // false with errno set (ENOENT: missing). descriptor() is then the file's.
    bool OpenForAppend(bool create);
    int descriptor() const { return fd_; }

    // Replace-by-rename (util/file_replace.h), keeping an existing file's permission bits; a new file gets the usual
    // 0666 less the umask. The old file stays whole on every failure. folderSwept as for WriteFileAtomic.
    ReplaceFailure Replace(const std::string& bytes, bool folderSwept = false);

private:
    // The descriptor a read goes through: the one OpenForAppend opened, else a new one (own) the caller closes;
    // -1 with failure kOpen when the file found cannot be opened.
    int ReadDescriptor(bool& own, ReadFailure* failure);

    std::string path_;
    WriteTarget target_;
    int fd_ = -1;
};

// CaFile(path).Replace(bytes), for a file that is written without being read.
ReplaceFailure ReplaceCaFile(const std::string& path, const std::string& bytes);

// Called after each read of a CA file, before it is written: tests put a change there.
void RunAfterCaFileRead();
void SetAfterCaFileReadHookForTesting(std::function<void()> hook);
