// Where a write lands, found once and held: write targets, the checked writes of a run, and descriptors opened on
// a target found earlier.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/files.h"

struct HeldDescriptor;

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
    // What exists is held open (O_PATH) while the target lives, so dev and ino stay its own: a file made after it
    // was replaced cannot take its number.
    std::shared_ptr<HeldDescriptor> entry;
    std::shared_ptr<HeldDescriptor> folder;  // null when no folder on the way could be opened (folderError says why)
    int folderError = 0;
    dev_t folderDev = 0;
    ino_t folderIno = 0;
    std::vector<std::string> missing;  // folders between the held one and file, still to be made
    std::string resolved;              // the real path of file's folder, then its name
};
WriteTarget ResolveWriteTarget(const std::string& path);
// True when two targets are one file: an existing one by device and inode (both held, so a number freed and
// taken again in between is never the same file), a new one by its folder and name.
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

// A descriptor for appending to path (created with mode less the umask when missing). A path a live check holds
// is opened where the check found it as OpenTargetFile opens it (a link or another file put there since is
// refused); any other follows links. -1 with errno set on failure.
int OpenForAppend(const std::string& path, mode_t mode);
