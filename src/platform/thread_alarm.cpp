/*
 * Installs a do-nothing SIGALRM handler without SA_RESTART, unblocks SIGALRM for the calling
 * thread, and arms a monotonic timer aimed at that thread alone. A failing step records its errno
 * and skips the rest, and the destructor undoes only the steps whose flags were set, in reverse
 * order.
 */
#include "platform/thread_alarm.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#ifndef sigev_notify_thread_id
// Gives the thread-id member of sigevent this name where the headers do not define it.
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

// The handler only has to exist: a caught signal makes the interrupted call fail with EINTR, where
// the default action would end the process.
void WakeThread(int) {}

}  // namespace

ThreadAlarm::ThreadAlarm(std::chrono::steady_clock::duration after) {
    struct sigaction action {};
    action.sa_handler = WakeThread;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGALRM, &action, &oldAction_) != 0) {
        error_ = errno;
        return;
    }
    handlerSet_ = true;
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    if ((error_ = ::pthread_sigmask(SIG_UNBLOCK, &alarm, &oldMask_)) != 0) return;
    maskSet_ = true;
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event.sigev_notify_thread_id = ::gettid();
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
        error_ = errno;
        return;
    }
    timerSet_ = true;
    // A zero it_value would disarm the timer, so a zero or negative duration becomes 1 ns.
    const long long nanos = std::max<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(after).count(), 1);
    struct itimerspec when {};
    when.it_value.tv_sec = static_cast<time_t>(nanos / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(nanos % 1000000000);
    when.it_interval.tv_nsec = 10 * 1000000;
    if (::timer_settime(timer_, 0, &when, nullptr) != 0) error_ = errno;
}

ThreadAlarm::~ThreadAlarm() {
    // A signal still due arrives before the mask and handler are put back.
    if (timerSet_) ::timer_delete(timer_);
    if (maskSet_) ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    if (handlerSet_) ::sigaction(SIGALRM, &oldAction_, nullptr);
}
