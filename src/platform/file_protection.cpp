#include "platform/file_protection.h"

#include <sys/stat.h>

bool TightenDacl(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if (::chmod(path.c_str(), wanted) != 0) return false;
    // Some file systems accept chmod and ignore it; only the mode read back counts.
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 077) == 0;
}
