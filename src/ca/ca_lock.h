#pragma once

#include <string>

// Holds an advisory lock on a CA folder while it lives, through the one lock file ".lock" inside it, so that two
// processes of this system never interleave their read-modify-writes of index.txt and crlnumber (a lost register
// line, a CRL number handed out twice). "openssl ca" neither takes nor minds it. Waits while another process
// holds it; when the lock file cannot be opened (a read-only folder) the work goes on unlocked.
class CaFolderLock {
public:
    explicit CaFolderLock(const std::string& caDir);
    ~CaFolderLock();
    CaFolderLock(const CaFolderLock&) = delete;
    CaFolderLock& operator=(const CaFolderLock&) = delete;

private:
    int fd_ = -1;
};
