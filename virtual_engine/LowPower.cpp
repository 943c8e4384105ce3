#include "LowPower.h"

#include <algorithm>

namespace vexa::sim {

void LowPower::PowerOn(Clock::time_point now) {
    asleep_ = false;
    woke_ = now;
    deafUntil_.reset();
    lastOnLine_ = now;
}

size_t LowPower::Hear(size_t count, Clock::time_point now) {
    if (count == 0) return 0;
    lastOnLine_ = now;
    if (asleep_) {
        asleep_ = false;
        woke_ = now;
        deafUntil_ = now + kDeafAfterWaking;
    }
    // Bytes that came together came at one time: all of them in the deaf
    // spell, or none.
    return deafUntil_ && now < *deafUntil_ ? count : 0;
}

std::optional<Clock::time_point> LowPower::SleepsAt() const {
    if (!sleepAfter_ || asleep_) return std::nullopt;
    return std::max(lastOnLine_ + *sleepAfter_, woke_ + kAwakeAtLeast);
}

bool LowPower::Step(Clock::time_point now, bool idle) {
    const std::optional<Clock::time_point> at = SleepsAt();
    if (!idle || !at || now < *at) return false;
    asleep_ = true;
    return true;
}

}  // namespace vexa::sim
