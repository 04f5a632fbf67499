// The temporary files of replace-by-rename writers: their names, the locks that tell a live writer's from a dead
// one's, and the tidying of dead ones.
#pragma once

#include <functional>
#include <string>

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
// A temporary file of WriteFileAtomic for any target that its writer locked: ".NAME.RANDOM.certavo-tmp" (not
// ".NAME.RANDOM.unlocked.certavo-tmp", whose writer's lock was refused).
bool IsTemporaryFileName(const std::string& name);
// The flock(2) behind LockNewFile and RemoveUnheldFiles, for tests of a file system that refuses locks; an empty
// function puts the real one back.
void SetFlockForTesting(std::function<int(int fd, int operation)> flock);
