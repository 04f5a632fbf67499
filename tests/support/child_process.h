// Tests that need another process: a writer killed at random moments, an ordinary user when the tests run as root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Runs writeOnce over and over in a forked child, kills the child with SIGKILL after a random pause below
// maxPauseMicros, reaps it and calls afterKill; rounds times. The pauses come from a fixed seed.
void KillWriterAtRandomMoments(int rounds, int maxPauseMicros, const std::function<void()>& writeOnce,
                               const std::function<void()>& afterKill);

// The identity that tests of an ordinary user's rights run as: the current one when it is not root, else
// "nobody". available is false (why says so) when root cannot find an unprivileged account.
struct OrdinaryUser {
    bool available = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string why;
};
OrdinaryUser FindOrdinaryUser();

// Runs work in a forked child. The result is work's text, or that text and a note that the child did not finish.
std::string RunInChild(const std::function<std::string()>& work);

// Runs work in a forked child under user's identity. The result is work's text (empty when it found nothing
// wrong), or a text saying the child could not drop its rights or did not finish.
std::string RunAsOrdinaryUser(const OrdinaryUser& user, const std::function<std::string()>& work);

// A child that holds on to a lock the way hold() does (what it takes stays taken), reports hold()'s verdict, stops
// itself when asked and waits to be killed; the constructor returns once the verdict is in.
class LockHolder {
public:
    LockHolder(const std::function<char()>& hold, bool stop);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    char verdict() const { return verdict_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    char verdict_ = '?';
};

// For a LockHolder: the lock (flock) a writer still at work holds on its own new file; 'h' when it is taken.
char HoldAsLiveWriter(const std::string& path);
