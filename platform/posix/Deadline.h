// Bounded waits on the monotonic clock, to a deadline, so that neither a
// clock change nor a signal stretches them: the line's, the pauses, the
// desktop delivery's.
#pragma once

#include <errno.h>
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
        const long seconds = static_cast<long>(at_.tv_sec - now.tv_sec);
        if (seconds < 0) return 0;
        const long milliseconds = seconds * 1000L + (at_.tv_nsec - now.tv_nsec + 999999L) / 1000000L;
        return milliseconds > 0 ? milliseconds : 0;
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

}  // namespace platform
}  // namespace vexa
