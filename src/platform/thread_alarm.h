// An alarm for one thread: it wakes that thread's blocking calls (EINTR) once a time has passed, and no other
// thread's.
#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>

// While it lives, SIGALRM interrupts the blocking calls of the thread that made it once the time given has
// passed, and every few milliseconds after that in case the first one came just before the call began. The
// signal goes to that thread alone (the window's other threads, some started by GL drivers, never see it); the
// handler, which does not restart the call, and the signal mask are restored afterwards.
class ThreadAlarm {
public:
    explicit ThreadAlarm(std::chrono::steady_clock::duration after);
    ~ThreadAlarm();
    ThreadAlarm(const ThreadAlarm&) = delete;
    ThreadAlarm& operator=(const ThreadAlarm&) = delete;

    int error() const { return error_; }  // errno of the step that failed; 0 when it is set

private:
    struct sigaction oldAction_ {};
    sigset_t oldMask_{};
    timer_t timer_{};
    bool handlerSet_ = false, maskSet_ = false, timerSet_ = false;
    int error_ = 0;
};
