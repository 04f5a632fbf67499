/*
 * Finds the folder of the running executable through the /proc/self/exe link, makes it the working
 * directory, and wraps two process-wide settings: SIGPIPE ignored, and environment variables set
 * with replacement of any existing value.
 */
#include "platform/startup.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "util/text_copy.h"

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);  // readlink adds no NUL
    // A result that fills the whole buffer may have been cut short, so it counts as unknown, like
    // an error.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return "";
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    // "/usr/bin/tool" gives "/usr/bin"; "/tool" gives "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool EnterExecutableFolder(char* exeDir, std::size_t exeDirSize, std::string& err) {
    std::string folder = ExecutableFolder();
    CopyBounded(exeDir, exeDirSize, folder);
    if (folder.empty()) {
        err = "cannot determine the executable's folder";
        return false;
    }
    if (::chdir(folder.c_str()) != 0) {
        err = "cannot enter " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool SetProcessEnv(const char* name, const char* value) { return ::setenv(name, value, 1) == 0; }
