#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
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

// Writes all of data to fd, looping on short writes and EINTR; errno says why on false.
bool WriteAllToFd(int fd, const void* data, std::size_t size);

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
// file system refuses locks the save goes on without one and leaves such files alone. On failure the temporary
// file is removed, the old file stays whole, err gets the system's reason and the result is false.
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, mode_t mode, std::string& err);
bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode, std::string& err);
bool WriteFileAtomic(const std::string& path, const std::vector<unsigned char>& bytes, mode_t mode, std::string& err);
// A lock (flock) on a file this process has just made, held while the descriptor is open, so that
// RemoveUnheldFiles tells a live writer's file from a dead one's. Tried, never waited for. False only when another
// process holds the file already (a tidier that took it for a dead writer's); where the file system refuses locks
// (ENOLCK from NFS without its lock manager, EOPNOTSUPP...) the file goes on unlocked, and no tidier there can
// take it either.
bool LockNewFile(int fd);
// Removes the regular files in folder whose names match and on which this process can take that lock: what
// writers that were killed left. One a live writer holds, one this user cannot open, and every one where the file
// system refuses locks stay. A folder a live check holds (CheckedWrites) is the one tidied.
void RemoveUnheldFiles(const std::string& folder, const std::function<bool(const std::string& name)>& matches);
// A temporary file of WriteFileAtomic for any target: ".NAME.RANDOM.certavo-tmp".
bool IsTemporaryFileName(const std::string& name);
// The flock(2) behind LockNewFile and RemoveUnheldFiles, for tests of a file system that refuses locks; an empty
// function puts the real one back.
void SetFlockForTesting(std::function<int(int fd, int operation)> flock);

constexpr mode_t kPublicFileMode = 0666;
constexpr mode_t kSecretFileMode = 0600;
constexpr mode_t kScriptFileMode = 0777;

struct HeldFolder;

// Where a write of path lands, found as the writers find it: a chain of links followed to its end, and the
// folder of that end held open (or, when it is not there yet, the nearest folder above it).
struct WriteTarget {
    std::string file;     // the end of the chain: the file a write replaces or creates
    std::string name;     // its name in its folder
    bool loop = false;    // the chain never ends; nothing can be written there
    bool exists = false;  // file is there (not a link); dev, ino, type (S_IFMT bits), mode and uid describe it
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t type = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    std::shared_ptr<HeldFolder> folder;  // null when no folder on the way could be opened (folderError says why)
    int folderError = 0;
    dev_t folderDev = 0;
    ino_t folderIno = 0;
    std::vector<std::string> missing;  // folders between the held one and file, still to be made
    std::string resolved;              // the real path of file's folder, then its name
};
WriteTarget ResolveWriteTarget(const std::string& path);
// True when two targets are one file: an existing one by device and inode, a new one by its folder and name.
bool SameWriteTarget(const WriteTarget& a, const WriteTarget& b);
// 0 when this user may create or replace target as the writers do (an existing file it may write, in a folder
// that takes new entries and, when sticky, lets this user replace it; a device or FIFO it may write); else why
// not, as an errno value (ELOOP, EISDIR, EACCES, EPERM, EROFS, ENOENT, ENOTDIR...). With makesFolder a missing
// folder is one the writer creates: the nearest folder that is there must take new entries. With appends an
// existing file is written in place, not replaced.
int WriteTargetRefusal(const WriteTarget& target, bool makesFolder, bool appends = false);

// The targets a run checked, for its writes: while this lives, a writer given one of the held paths (the same
// text), or a new file in a held folder, writes where the check found it, in the folder held then and under the
// name seen then, never following a link again. One run at a time holds one; they nest.
class CheckedWrites {
public:
    CheckedWrites();
    ~CheckedWrites();
    CheckedWrites(const CheckedWrites&) = delete;
    CheckedWrites& operator=(const CheckedWrites&) = delete;

    void Hold(const std::string& path, const WriteTarget& target);
    // For files whose names are known only later (registration copies): the folder, held as it is now.
    WriteTarget HoldFolder(const std::string& folder);
    // The target a live check holds for path; false when none does.
    static bool Find(const std::string& path, WriteTarget& out);
    // The files put in place by replacement while a check lives (each as written, by device and inode).
    static std::vector<FileId> Written();
    // Called by the writers for each file they have put in place.
    static void NoteWritten(const FileId& file);

private:
    CheckedWrites* outer_;
    std::map<std::string, WriteTarget> files_;
    std::map<std::string, WriteTarget> folders_;
    std::vector<FileId> written_;
};
// The target a writer of path uses: the one a live check holds for it, else path resolved now.
WriteTarget TargetForWrite(const std::string& path);
// Called when a run's outputs have been checked, before its first write: tests put a change there.
void RunAfterWriteCheck();
void SetAfterWriteCheckHookForTesting(std::function<void()> hook);

// A descriptor on the regular file target names now, opened in the folder held for it and under the name seen,
// never through a link: flags is O_RDONLY or O_RDWR | O_APPEND, with O_CREAT to create a missing file (mode less
// the umask). The file must be the one the target found (same device and inode), or one that has taken its name
// since as a replacement by rename or a creation leaves it (a single link). -1 with errno set otherwise: ELOOP
// for a link put at the name, EINVAL for anything but a regular file, EEXIST for another file that has more
// names (a hard link of another file, such as a CA key).
int OpenTargetFile(const WriteTarget& target, int flags, mode_t mode = 0);
// WriteFileAtomic into a target found earlier (ResolveWriteTarget, a check): in the folder held for it and under
// the name seen then, whatever the path leads to now. folderSwept: the caller has just run RemoveUnheldFiles on
// that folder for every temporary file, so the dead writers' files of the target are not looked for again.
bool WriteFileAtomic(const WriteTarget& target, const std::string& bytes, mode_t mode, std::string& err,
                     bool folderSwept = false);

// A descriptor for appending to path (created with mode less the umask when missing). A path a live check holds
// is opened where the check found it as OpenTargetFile opens it (a link or another file put there since is
// refused); any other follows links. -1 with errno set on failure.
int OpenForAppend(const std::string& path, mode_t mode);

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
