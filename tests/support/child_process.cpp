/*
 * Forks test children and brings their results back over pipes. RunInChild returns a child's text,
 * RunAsOrdinaryUser first drops the child to the identity FindOrdinaryUser picked, and
 * KillWriterAtRandomMoments kills a looping writer. LockHolder keeps a child that took a lock
 * alive until destruction.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <random>

void KillWriterAtRandomMoments(int rounds, int maxPauseMicros, const std::function<void()>& writeOnce,
                               const std::function<void()>& afterKill) {
    // The fixed seed gives the same pauses on every run; maxPauseMicros must be at least 1 so that
    // the range 0 to maxPauseMicros-1 is not empty.
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> pause(0, maxPauseMicros - 1);
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = ::fork();
        if (child < 0) return;
        if (child == 0) {
            // Never back into the test runner, whatever happens.
            try {
                for (;;) writeOnce();
            } catch (...) {
            }
            ::_exit(1);
        }
        ::usleep(static_cast<useconds_t>(pause(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaping before afterKill means the child is gone, with its files closed, when afterKill
        // looks at what the kill left.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        afterKill();
    }
}

OrdinaryUser FindOrdinaryUser() {
    OrdinaryUser user;
    if (::geteuid() != 0) {
        user.available = true;
        user.uid = ::geteuid();
        user.gid = ::getegid();
        return user;
    }
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) {
        user.why = "running as root without a \"nobody\" account to drop to";
        return user;
    }
    user.available = true;
    user.uid = pw->pw_uid;
    user.gid = pw->pw_gid;
    return user;
}

std::string RunInChild(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(fds[0]);
        std::string text;
        try {
            text = work();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // With its own write end closed, the parent sees end of file only once the child has exited
    // and closed its copy.
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal death, a crash or a nonzero exit appends the note to whatever text arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "the child did not finish";
    return text;
}

std::string RunAsOrdinaryUser(const OrdinaryUser& user, const std::function<std::string()>& work) {
    return RunInChild([&] {
        // setgroups and setgid must come before setuid, because once the uid is no longer 0 the
        // child cannot change its groups; a non-root caller skips the drop and runs work as
        // itself.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
            return std::string("could not drop to the ordinary user");
        return work();
    });
}

LockHolder::LockHolder(const std::function<char()>& hold, bool stop) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const char verdict = hold();
        static_cast<void>(::write(fds[1], &verdict, 1) == 1);
        // A process group orphaned while it has a stopped member gets SIGHUP and SIGCONT (a test run put in the
        // background whose shell exits): the holder must outlive that, still holding.
        ::signal(SIGHUP, SIG_IGN);
        if (stop) ::raise(SIGSTOP);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    // Blocks until the child has written its verdict, so hold() has finished by the time the
    // constructor returns; after a failed fork read sees end of file and the verdict is '?'.
    if (::read(fds[0], &verdict_, 1) != 1) verdict_ = '?';
    ::close(fds[0]);
}

LockHolder::~LockHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

char HoldAsLiveWriter(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The descriptor is never closed, so a lock taken stays held while the process lives; 'n'
    // covers both a failed open and a refused lock.
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'h' : 'n';
}
