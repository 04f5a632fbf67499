#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

// Exclusive lock of a CA folder while it lives, so that two processes of this system never interleave their
// read-modify-writes of index.txt and crlnumber (a lost register line, a CRL number handed out twice). "openssl
// ca" neither takes nor minds it.
//
// It is a write lock (open file description lock) on the regular file ".lock" inside the folder, opened
// read-write, so only a process that may write the folder can hold it: the file is open to exactly the users who
// may write the folder. One left in another mode or by an owner who may not write the folder (earlier versions
// made it 0644) is fixed in place, under the write lock, where it is an empty file whose only name is ".lock" and
// this user owns it (root: one of root's or of the folder's owner); any other (a hard link of another file, a file
// moved there, another user's), or one that readers hold read locks on, is replaced by a fresh one once no one
// holds its write lock, never changed, and a lock taken on a file that is no longer ".lock" is let go and taken
// again, so no reader keeps the lock from the folder's writers. The wait for another holder blocks until it lets
// go, bounded by kCaLockWaitSeconds; readers found in the way then are dealt with as a newcomer deals with them.
// When the lock is not held, held() is false and error() says why, naming the folder: the caller refuses its
// update.
//
// Taking it again in a process that holds it already (for one folder, however the path is spelled) shares the
// held lock instead of waiting on it, so a flow that locks once around several steps may call workers that lock.
class CaFolderLock {
public:
    explicit CaFolderLock(const std::string& caDir);
    ~CaFolderLock();
    CaFolderLock(const CaFolderLock&) = delete;
    CaFolderLock& operator=(const CaFolderLock&) = delete;

    bool held() const { return held_; }
    const std::string& error() const { return error_; }

private:
    bool held_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string error_;
};

constexpr int kCaLockWaitSeconds = 3;
// Another bound for the wait, for tests whose steps take longer than kCaLockWaitSeconds on a loaded machine; zero
// puts kCaLockWaitSeconds back. Set before a fork, it holds in the child too.
void SetCaLockWaitForTesting(std::chrono::seconds wait);
