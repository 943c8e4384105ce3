// The engine's low power as a table of events in virtual time: bytes heard
// and sent, the engine idle or busy, when it sleeps and what waking loses.
#include <gtest/gtest.h>

#include <vector>

#include "virtual_engine/LowPower.h"

namespace vexa::sim {
namespace {

// The fields after the time have defaults, so an event names only what matters to it. An event
// that leaves out asleep still checks something: that the engine is awake after it.
struct Event {
    enum What { Hear, Send, Idle, Busy } what;
    int at;              // ms after power-on
    size_t bytes = 0;    // heard
    size_t lost = 0;     // of them
    bool asleep = false;  // after the event
};

struct Row {
    const char* legend;
    std::vector<Event> events;
};

// All rows use a silence of 100 ms, against the second that the engine stays awake after power-on
// or waking; the later of the two decides. Woken at 1100 it sleeps at 2100, though its silence was
// over at 1200. With a byte sent at 1200 it sleeps at 1300, though its first second ended at 1000.
TEST(LowPower, TableOfEvents) {
    const Row rows[] = {
        {"awake a second after power-on, then asleep after its silence",
         {{Event::Idle, 999}, {Event::Idle, 1000, 0, 0, true}}},
        {"a byte wakes it and is lost, as is what comes with it",
         {{Event::Idle, 1000, 0, 0, true}, {Event::Hear, 1100, 7, 7}, {Event::Idle, 1100}}},
        {"the first 10 ms after the waking byte are lost, not what comes then",
         {{Event::Idle, 1000, 0, 0, true}, {Event::Hear, 1100, 1, 1}, {Event::Hear, 1109, 3, 3},
          {Event::Hear, 1110, 6, 0}}},
        {"woken, awake at least a second though its silence is shorter",
         {{Event::Idle, 1000, 0, 0, true}, {Event::Hear, 1100, 1, 1}, {Event::Idle, 2099}, {Event::Idle, 2100, 0, 0,
                                                                                           true}}},
        {"bytes heard and sent put the sleep off by the silence",
         {{Event::Hear, 990, 6}, {Event::Send, 1200}, {Event::Idle, 1299}, {Event::Idle, 1300, 0, 0, true}}},
        {"busy, it does not sleep; idle again, it does at once",
         {{Event::Busy, 1500}, {Event::Idle, 1501, 0, 0, true}}},
        {"awake, nothing is lost", {{Event::Hear, 5, 6, 0}, {Event::Hear, 500, 6, 0}}},
    };
    const Clock::time_point start{};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        LowPower power(Milliseconds{100});
        power.PowerOn(start);
        for (size_t i = 0; i < row.events.size(); ++i) {
            SCOPED_TRACE(i);
            const Event& event = row.events[i];
            const Clock::time_point at = start + Milliseconds{event.at};
            switch (event.what) {
                // Hear returns how many of these bytes were lost. After a waking byte at 1100 the
                // 3 bytes at 1109 are lost, and the 6 at 1110 are all heard.
                case Event::Hear: EXPECT_EQ(power.Hear(event.bytes, at), event.lost); break;
                case Event::Send: power.Sent(at); break;
                // Sleep comes only from a step in these rows, so the time of an Idle event is when
                // the engine is asked, and the pairs at 999 and 1000 or 2099 and 2100 pin the
                // limit to the millisecond.
                case Event::Idle: power.Step(at, true); break;
                case Event::Busy: power.Step(at, false); break;
            }
            EXPECT_EQ(power.Asleep(), event.asleep);
        }
    }
}

// With no sleep time there is no moment to wait for, and ten idle minutes change nothing. That
// Hear then loses none of the 6 bytes shows the engine was awake, as a sleeping one would lose
// them.
TEST(LowPower, WithoutASleepTimeItNeverSleeps) {
    LowPower power(std::nullopt);
    const Clock::time_point start{};
    power.PowerOn(start);
    EXPECT_FALSE(power.SleepsAt().has_value());
    EXPECT_FALSE(power.Step(start + Milliseconds{600000}, true));
    EXPECT_EQ(power.Hear(6, start + Milliseconds{600001}), 0u);
}

}  // namespace
}  // namespace vexa::sim
