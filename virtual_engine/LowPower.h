// The engine's low power, as engines keep it: after a set time of silence
// on the line with nothing to do it sleeps; a byte from the host wakes it,
// and what comes in the 10 ms after that byte is lost, the engine not yet
// listening; once woken it stays awake at least a second. Bytes and the
// time in, what is heard out; no I/O.
#pragma once

#include <cstddef>
#include <optional>

#include "Wire.h"

namespace vexa::sim {

class LowPower {
public:
    static constexpr Milliseconds kDeafAfterWaking{10};
    static constexpr Milliseconds kAwakeAtLeast{1000};

    // Without `sleepAfter` the engine never sleeps.
    explicit LowPower(std::optional<Milliseconds> sleepAfter) : sleepAfter_(sleepAfter) {}

    // Awake, as after power-on at `now`.
    void PowerOn(Clock::time_point now);
    // `count` bytes from the host came at `now`: how many of them, from the
    // first, are lost (the byte that wakes the engine among them).
    size_t Hear(size_t count, Clock::time_point now);
    // A byte went out at `now`: the silence counts from then.
    void Sent(Clock::time_point now) { lastOnLine_ = now; }
    // Falls asleep if the engine, `idle`, has had its silence by `now`;
    // true when it fell asleep now.
    bool Step(Clock::time_point now, bool idle);
    // When an idle engine falls asleep; none when it never does or sleeps.
    std::optional<Clock::time_point> SleepsAt() const;
    bool Asleep() const { return asleep_; }

private:
    std::optional<Milliseconds> sleepAfter_;
    bool asleep_ = false;
    Clock::time_point woke_;
    std::optional<Clock::time_point> deafUntil_;  // after a byte woke it
    Clock::time_point lastOnLine_;
};

}  // namespace vexa::sim
