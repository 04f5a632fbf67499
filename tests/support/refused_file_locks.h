// A file system that refuses locks, for the writers' locks on their own temporary files.
#pragma once

#include <cerrno>

#include "util/temp_files.h"

// While it lives, every lock a writer tries on its own new file, and every one a tidier tries, is refused with
// code: ENOLCK as NFS without its lock manager answers, EOPNOTSUPP..., or EWOULDBLOCK as for a file another
// process holds.
class RefusedFileLocks {
public:
    explicit RefusedFileLocks(int code) {
        SetFlockForTesting([code](int, int) {
            errno = code;
            return -1;
        });
    }
    ~RefusedFileLocks() { SetFlockForTesting(nullptr); }
    RefusedFileLocks(const RefusedFileLocks&) = delete;
    RefusedFileLocks& operator=(const RefusedFileLocks&) = delete;
};
