// Bounded waits on the monotonic clock, to a deadline, so that neither a
// clock change nor a signal stretches or ends them: the line's, the pauses,
// the desktop delivery's.
#pragma once

#include <errno.h>
#include <poll.h>
#include <time.h>

namespace vexa {
namespace platform {

class Deadline {
public:
    explicit Deadline(long milliseconds) {
        clock_gettime(CLOCK_MONOTONIC, &at_);
        at_.tv_sec += milliseconds / 1000;
        at_.tv_nsec += (milliseconds % 1000) * 1000000L;
        if (at_.tv_nsec >= 1000000000L) {
            at_.tv_nsec -= 1000000000L;
            ++at_.tv_sec;
        }
    }

    // Whole milliseconds left, rounded up; 0 once it has passed.
    long MillisecondsLeft() const {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long seconds = static_cast<long>(at_.tv_sec - now.tv_sec);
        long nanoseconds = at_.tv_nsec - now.tv_nsec;
        // Borrowed first, so that only a non-negative remainder is rounded up.
        if (nanoseconds < 0) {
            nanoseconds += 1000000000L;
            --seconds;
        }
        if (seconds < 0) return 0;
        return seconds * 1000L + (nanoseconds + 999999L) / 1000000L;
    }

    bool Passed() const { return MillisecondsLeft() == 0; }

    void SleepUntil() const {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at_, 0) == EINTR) {
        }
    }

private:
    timespec at_;
};

inline void SleepMilliseconds(long milliseconds) { Deadline(milliseconds).SleepUntil(); }

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or the deadline
// passes; a signal does not end the wait. False at the deadline or when
// poll fails.
inline bool WaitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        const long left = deadline.MillisecondsLeft();
        if (left == 0) return false;
        pollfd ready;
        ready.fd = fd;
        ready.events = events;
        ready.revents = 0;
        const int outcome = poll(&ready, 1, static_cast<int>(left));
        if (outcome > 0) return true;
        if (outcome < 0 && errno != EINTR) return false;
    }
}

}  // namespace platform
}  // namespace vexa
