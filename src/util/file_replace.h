// Replace-by-rename: every save of a whole file, and the few writes beside it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "util/write_targets.h"

// Writes all of data to fd, looping on short writes and EINTR; errno says why on false.
bool WriteAllToFd(int fd, const void* data, std::size_t size);

constexpr mode_t kPublicFileMode = 0666;
constexpr mode_t kSecretFileMode = 0600;
constexpr mode_t kScriptFileMode = 0777;

// Replace-by-rename: a new temporary file in the folder of the file path leads to is written, flushed, linked
// under a random name and renamed over that file. The folder is held open from the moment the target is found,
// and the rename goes to the target's name in it, so a link or folder put on the path meanwhile redirects
// nothing. While it is written the temporary file has no name (where the file system and a mounted /proc allow;
// elsewhere a random one from the start), so no other process or user can name it in advance, hold it, or leave
// something in its way; nothing is waited for, and concurrent writers of one file all succeed, the last rename
// winning whole. A symbolic link is followed, so the file it names is replaced and the link stays; a chain of
// links that never ends is refused as a target that cannot be opened. An existing regular file keeps its
// permission bits (an owner-only mode, as for secrets, also caps them), and one the user may not write or (in a
// sticky folder) may not replace is refused and left as it is; a new file gets mode less the umask. Each writer
// holds a lock on its temporary file while it lives (LockNewFile): one left by a writer that was killed
// (`.NAME.RANDOM.certavo-tmp`) is removed by the next save of that target, one of a live writer never; where the
// file system refuses locks the save goes on without one, leaves such files alone, and names its own
// `.NAME.RANDOM.unlocked.certavo-tmp`, which no save or tidier takes (their locks may work). On failure the
// temporary file is removed, the old file stays whole, err gets the system's reason and the result is false.
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, mode_t mode, std::string& err);
bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode, std::string& err);
bool WriteFileAtomic(const std::string& path, const std::vector<unsigned char>& bytes, mode_t mode, std::string& err);
// WriteFileAtomic into a target found earlier (ResolveWriteTarget, a check): in the folder held for it and under
// the name seen then, whatever the path leads to now. folderSwept: the caller has just run RemoveUnheldFiles on
// that folder for every temporary file, so the dead writers' files of the target are not looked for again.
bool WriteFileAtomic(const WriteTarget& target, const std::string& bytes, mode_t mode, std::string& err,
                     bool folderSwept = false);

// True for a failure of WriteFileAtomic before anything was written: the temporary file could not be created,
// or the existing target may not be written. Callers report it as their "cannot open" failure.
bool IsOpenFailure(const std::string& err);

// Creates path, which must not exist yet, holding exactly data with exactly mode (no umask); a link at path is
// not followed. No reader ever sees it partly written. existed is true when path was already there, in which
// case nothing is changed.
bool CreateFileWhole(const std::string& path, const void* data, std::size_t size, mode_t mode, bool& existed);

// WriteFileAtomic with 0600; the temporary file is created owner-only, never widened then narrowed.
bool WriteSecretFile(const std::string& path, const std::string& bytes, std::string& err);
bool WriteSecretFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& err);

// For a caller that must hand OpenSSL a FILE*: a stream on a new owner-only temporary file for the target,
// renamed over the target by CommitSecretFile(keep=true) or removed by CommitSecretFile(keep=false), with the
// rules of WriteFileAtomic. The result is true only when the target was replaced; a discard gives false and leaves
// err as it was.
struct PendingSecretFile {
    std::string path;  // the file it replaces (the end of a chain of links)
    bool inPlace = false;
    FILE* stream = nullptr;
    std::shared_ptr<void> replacement;  // the writer's own state
};
bool OpenSecretFileForWrite(const std::string& path, PendingSecretFile& out, std::string& err);
bool CommitSecretFile(PendingSecretFile& file, bool keep, std::string& err);
