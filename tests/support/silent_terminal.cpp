/*
 * Runs work in a child cut off from the test's terminal and waits, with a time-out, for its text
 * on a pipe.
 */
#include "support/silent_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

bool RunWithSilentTerminal(const std::function<std::string()>& work, std::string& result, int timeoutMs) {
    result.clear();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return false;
    }
    const std::string slave = ptsname(master);
    int fds[2];
    if (pipe(fds) != 0) {
        close(master);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // setsid drops the inherited controlling terminal, so TIOCSCTTY can make the
        // pseudo-terminal the child's own and terminal prompts read from a line nobody writes to.
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);
        if (tty >= 0) ioctl(tty, TIOCSCTTY, 0);
        const std::string text = work();
        if (write(fds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    bool finished = false;
    if (pid > 0) {
        pollfd p{fds[0], POLLIN, 0};
        // The pipe becomes readable on data or at end of file, so a child that exits without
        // writing also counts as finished, with an empty result.
        if (poll(&p, 1, timeoutMs) > 0) {
            char buf[1024];
            ssize_t n;
            while ((n = read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
            finished = true;
        }
        if (!finished) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    close(master);
    return finished;
}
