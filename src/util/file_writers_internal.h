// Shared by the file writers of util/ (write targets, temporary files, replacement); no other code includes it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "util/write_targets.h"

// A descriptor held open for as long as any target found through it lives. A folder: every later step works
// relative to it, so a folder or link swapped in on the path after the target was found redirects nothing. The
// file found: its inode stays allocated, so no other file can take its number meanwhile.
struct HeldDescriptor {
    int fd = -1;
    ~HeldDescriptor();
};

namespace file_writers {

inline constexpr const char* kTempFailure = "cannot create temporary file";
inline constexpr const char* kTempTakenFailure =
    "another process took each temporary file tried before its writer could lock it";

std::string ErrnoText(const char* what, int code);

std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Opens the folder of file, or the nearest folder above it that is there (the names below it go to missing,
// top first). folderError is set when even that cannot be opened (not a folder, no search right).
void HoldFolderOf(const std::string& file, WriteTarget& t);
// What name in the held folder is now, without following a link.
void DescribeEntry(WriteTarget& t);
// The folder a target's name lives in, reached from the held folder without following a link: folders made
// after the check (missing) must be real folders now. -1 with errno set otherwise; the caller releases it.
int ReachFolder(const WriteTarget& t);
void ReleaseFolder(const WriteTarget& t, int fd);
// 0 when this user may add entries to the folder; in a sticky one, replacing an existing entry also needs the
// entry's or the folder's ownership (as the kernel's rename and unlink rules have it).
int FolderRefusal(int folderFd, bool replaces, uid_t entryOwner);

// The temporary files of dead writers of name, removed by the next save of that name.
void RemoveDeadTemporaries(int folderFd, const std::string& name);
// A new temporary file for name in the folder, locked by this writer where the file system keeps locks (unlocked
// says when it refused them); unnamed (tempName empty) where the file system allows. -1 with err set on failure.
int CreateTempFile(int folderFd, const std::string& name, mode_t mode, std::string& tempName, bool& unlocked,
                   std::string& err);
// Links an unnamed temporary file under a random name beside its target, just before the rename; an unlocked
// one's name says so.
bool NameTempFile(int fd, int folderFd, const std::string& name, bool unlocked, std::string& tempName,
                  std::string& err);

}  // namespace file_writers
