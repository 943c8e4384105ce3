// The arrival models: bytes off the wire at given times, the bursts the
// host is handed and when, at a byte time of 1 ms, stepped through in
// virtual time as the engine's line steps them.
#include <gtest/gtest.h>

#include "virtual_engine/Arrival.h"

namespace vexa::sim {
namespace {

constexpr Milliseconds kByteTime{1};
const Clock::time_point kOpened{};

Clock::time_point At(int milliseconds) { return kOpened + Milliseconds{milliseconds}; }

struct Burst {
    int at;
    size_t bytes;
    bool operator==(const Burst& other) const { return at == other.at && bytes == other.bytes; }
};

std::ostream& operator<<(std::ostream& out, const Burst& b) { return out << b.bytes << " at " << b.at << " ms"; }

// `count` bytes off the wire from `first` ms, one every `every` ms (0: all
// at once).
struct ByteRun {
    int first;
    int count;
    int every = 1;
};

// Every burst and when it was handed over, stepping 1 ms at a time up to
// `until`: the bytes due by each step arrive, then what is due is taken.
std::vector<Burst> Bursts(Arrival arrival, const std::vector<ByteRun>& runs, int until) {
    ArrivalBursts bursts(arrival, kByteTime);
    bursts.Restart(kOpened);
    std::vector<Burst> handed;
    for (int ms = 0; ms <= until; ++ms) {
        for (const ByteRun& run : runs) {
            for (int i = 0; i < run.count; ++i) {
                if (run.first + i * run.every == ms) bursts.Arrive(static_cast<uint8_t>(i), At(ms));
            }
        }
        const size_t taken = bursts.Take(At(ms)).size();
        if (taken > 0) handed.push_back({ms, taken});
    }
    EXPECT_FALSE(bursts.Holding());
    return handed;
}

TEST(Arrival, BurstsOfEachModel) {
    struct Row {
        const char* legend;
        Arrival arrival;
        std::vector<ByteRun> runs;
        std::vector<Burst> expected;
    };
    const Row rows[] = {
        {"one: each byte the moment it is off the wire", Arrival::One, {{1, 3}}, {{1, 1}, {2, 1}, {3, 1}}},
        {"tens: ten at a time, the rest a byte time after the last", Arrival::Tens, {{1, 25}},
         {{10, 10}, {20, 10}, {26, 5}}},
        {"tens: a pause hands over what is held", Arrival::Tens, {{1, 4}, {8, 3}}, {{5, 4}, {11, 3}}},
        {"fifo14: at the trigger level, the rest four byte times after the last", Arrival::Fifo14, {{1, 30}},
         {{14, 14}, {28, 14}, {34, 2}}},
        {"fifo14: a byte as the quiet time ends keeps the FIFO filling", Arrival::Fifo14, {{1, 2}, {6, 1}},
         {{10, 3}}},
        {"fifo14: bytes that stop short wait out the quiet time", Arrival::Fifo14, {{1, 5}, {20, 5}},
         {{9, 5}, {28, 5}}},
        {"usb: what is held at each tick of the 16 ms timer", Arrival::Usb, {{1, 40}}, {{16, 16}, {32, 16}, {48, 8}}},
        {"usb: the timer runs freely from the line's opening", Arrival::Usb, {{20, 3}}, {{32, 3}}},
        {"usb: a byte on a tick goes with it", Arrival::Usb, {{16, 1}}, {{16, 1}}},
        {"usb: a full 62-byte packet goes at once, the rest at the tick", Arrival::Usb, {{3, 70, 0}},
         {{3, 62}, {16, 8}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        EXPECT_EQ(Bursts(row.arrival, row.runs, 100), row.expected);
    }
}

TEST(Arrival, NextHandoverIsWhenTheHeldBytesGo) {
    ArrivalBursts fifo(Arrival::Fifo14, kByteTime);
    fifo.Restart(kOpened);
    EXPECT_FALSE(fifo.NextHandover().has_value());
    fifo.Arrive(0xA1, At(3));
    EXPECT_EQ(fifo.NextHandover(), At(7));
    EXPECT_TRUE(fifo.Take(At(6)).empty());
    EXPECT_EQ(fifo.Take(At(7)), Bytes{0xA1});

    ArrivalBursts usb(Arrival::Usb, kByteTime);
    usb.Restart(At(5));  // the timer ticks at 21, 37, ...
    usb.Arrive(0xB1, At(22));
    EXPECT_EQ(usb.NextHandover(), At(37));
}

TEST(Arrival, AHangUpHandsOverEverythingHeld) {
    ArrivalBursts usb(Arrival::Usb, kByteTime);
    usb.Restart(kOpened);
    usb.Arrive(0xA1, At(1));
    usb.Arrive(0xA2, At(2));
    usb.Flush();
    EXPECT_EQ(usb.Take(At(2)), (Bytes{0xA1, 0xA2}));
    EXPECT_FALSE(usb.Holding());
}

TEST(Arrival, EveryModelHasANameAndHandsOverWhatIsLeft) {
    for (const ArrivalInfo& info : ArrivalTable()) {
        SCOPED_TRACE(info.name);
        EXPECT_EQ(ArrivalFromName(info.name), info.arrival);
        EXPECT_EQ(&InfoOf(info.arrival), &info);
        // A rest shorter than a burst must not wait for more bytes.
        EXPECT_TRUE(info.burstBytes == 1 || info.quietByteTimes > 0 || info.timer.count() > 0);
    }
    EXPECT_FALSE(ArrivalFromName("fifo8").has_value());
    EXPECT_EQ(ArrivalNames(), "one, tens, fifo14 or usb");
}

}  // namespace
}  // namespace vexa::sim
