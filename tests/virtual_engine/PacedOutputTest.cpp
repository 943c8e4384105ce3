// The paced output schedule: segments in, the time of every byte out, at a
// byte time of 1 ms, stepped through in virtual time.
#include <gtest/gtest.h>

#include "virtual_engine/PacedOutput.h"

namespace vexa::sim {
namespace {

// With one byte per millisecond, times and byte counts are the same numbers: a segment of 3 bytes
// begun at 5 ms ends at 8 ms.
constexpr Milliseconds kByteTime{1};
const Clock::time_point kStart{};

Clock::time_point At(int milliseconds) { return kStart + Milliseconds{milliseconds}; }

// Scan 0 marks a segment that belongs to no scan under test; fields not set here, such as
// cutAfter, keep their defaults.
Segment SegmentOf(int at, Bytes bytes, uint64_t scan = 0) {
    Segment segment;
    segment.notBefore = At(at);
    segment.bytes = std::move(bytes);
    segment.scan = scan;
    return segment;
}

struct Written {
    int at;
    uint8_t byte;
    bool operator==(const Written& other) const { return at == other.at && byte == other.byte; }
};

// Lets a failed comparison print readable entries. The cast to int keeps the byte from being
// printed as a character, and std::dec is needed because std::hex stays set on the stream and
// would turn the next time into hex.
std::ostream& operator<<(std::ostream& out, const Written& w) {
    return out << w.at << " ms: " << std::hex << int(w.byte) << std::dec;
}

// Every byte and when it was taken, stepping 1 ms at a time up to `until`.
std::vector<Written> Drain(PacedOutput& output, int until) {
    std::vector<Written> written;
    // Starts again from 0 even when a test has already taken bytes up to 1 ms. Those steps then
    // yield nothing, so the list holds only what was still to come, from 2 ms on.
    for (int ms = 0; ms <= until; ++ms) {
        for (uint8_t byte : output.TakeDue(At(ms)).bytes) written.push_back({ms, byte});
    }
    return written;
}

TEST(PacedOutput, ByteTimesOfSegments) {
    struct Row {
        const char* legend;
        std::vector<Segment> segments;  // scheduled in this order at 0 ms
        std::vector<Written> expected;
    };
    // A segment starts at its own time or when the line is free, whichever is later, and its first
    // byte is out one byte time after that. So B1, due at 1 ms behind three bytes, starts at 3 and
    // is out at 4; due at 5 on a free line it is out at 6.
    const Row rows[] = {
        {"each byte one byte time after the last", {SegmentOf(0, {0xA1, 0xA2, 0xA3})},
         {{1, 0xA1}, {2, 0xA2}, {3, 0xA3}}},
        {"two segments due at once go out back to back", {SegmentOf(0, {0xA1, 0xA2}), SegmentOf(0, {0xB1})},
         {{1, 0xA1}, {2, 0xA2}, {3, 0xB1}}},
        {"a segment due later waits for its time", {SegmentOf(0, {0xA1}), SegmentOf(5, {0xB1, 0xB2})},
         {{1, 0xA1}, {6, 0xB1}, {7, 0xB2}}},
        {"a segment due while the line is busy follows at once",
         {SegmentOf(0, {0xA1, 0xA2, 0xA3}), SegmentOf(1, {0xB1})},
         {{1, 0xA1}, {2, 0xA2}, {3, 0xA3}, {4, 0xB1}}},
        {"segments go in time order, equal times in their order",
         {SegmentOf(4, {0xC1}), SegmentOf(0, {0xA1}), SegmentOf(4, {0xD1}), SegmentOf(2, {0xB1})},
         {{1, 0xA1}, {3, 0xB1}, {5, 0xC1}, {6, 0xD1}}},
        {"an empty segment takes no time", {SegmentOf(0, {}), SegmentOf(0, {0xA1})}, {{1, 0xA1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        PacedOutput output(kByteTime);
        // Gives the schedule its starting time; the line counts as free from then.
        output.Clear(kStart);
        for (const Segment& segment : row.segments) output.Schedule(segment);
        // Runs well past the last expected byte, so a byte sent twice or too late shows up as an
        // extra entry.
        EXPECT_EQ(Drain(output, 20), row.expected);
        EXPECT_TRUE(output.Empty());
    }
}

TEST(PacedOutput, TheSegmentBeingWrittenStaysFirst) {
    PacedOutput output(kByteTime);
    output.Clear(kStart);
    output.Schedule(SegmentOf(0, {0xA1, 0xA2}));
    // This call is what begins the segment: with A1 out, A2 must follow before anything else, or
    // two packets would be mixed on the line.
    EXPECT_EQ(output.TakeDue(At(1)).bytes, Bytes{0xA1});
    output.Schedule(SegmentOf(0, {0xB1}));  // as early, but the line is busy
    EXPECT_EQ(Drain(output, 10), (std::vector<Written>{{2, 0xA2}, {3, 0xB1}}));
}

TEST(PacedOutput, NextDueAndTheEndOfWhatIsQueued) {
    PacedOutput output(kByteTime);
    output.Clear(kStart);
    EXPECT_FALSE(output.NextDue().has_value());
    output.Schedule(SegmentOf(5, {0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(output.NextDue(), At(5));
    // The segment waiting for 5 ms does not count yet, so 2 bytes from 0 end at 2.
    EXPECT_EQ(output.EndIfQueued(At(0), 2), At(2));  // nothing is being written yet
    // At 5 ms the segment only begins; its first byte is complete at 6. The next due time
    // therefore moves from the start of the segment to the end of its first byte.
    EXPECT_TRUE(output.TakeDue(At(5)).bytes.empty());
    EXPECT_EQ(output.NextDue(), At(6));
    // The three bytes begun at 5 hold the line until 8, and 2 more end at 10.
    EXPECT_EQ(output.EndIfQueued(At(0), 2), At(10));  // behind the segment being written
    const PacedOutput::Due due = output.TakeDue(At(8));
    EXPECT_EQ(due.bytes, (Bytes{0xA1, 0xA2, 0xA3}));
    ASSERT_EQ(due.finished.size(), 1u);
    EXPECT_FALSE(output.NextDue().has_value());
    // The line is free again at 8, so a single byte ends at 9.
    EXPECT_EQ(output.EndIfQueued(At(8), 1), At(9));
}

TEST(PacedOutput, AWakeUpLateCatchesUpOnTheLinesOwnTime) {
    PacedOutput output(kByteTime);
    output.Clear(kStart);
    output.Schedule(SegmentOf(0, {0xA1, 0xA2}));
    output.Schedule(SegmentOf(0, {0xB1, 0xB2}));
    const PacedOutput::Due due = output.TakeDue(At(3));
    // A1 ended at 1, A2 at 2 and B1 at 3. One late call returns them all, and B2 keeps its time of
    // 4 instead of being counted from the call.
    EXPECT_EQ(due.bytes, (Bytes{0xA1, 0xA2, 0xB1}));
    EXPECT_EQ(due.finished.size(), 1u);
    EXPECT_EQ(output.NextDue(), At(4));  // the second began at 2 ms, when the line was free
}

// A byte time of zero removes only the time on the line. A segment still waits for its notBefore:
// both bytes of the first go at 0, and B1 not before 3.
TEST(PacedOutput, UnpacedEverythingGoesAtItsTime) {
    PacedOutput output(Clock::duration::zero());
    output.Clear(kStart);
    output.Schedule(SegmentOf(0, {0xA1, 0xA2}));
    output.Schedule(SegmentOf(3, {0xB1}));
    EXPECT_EQ(Drain(output, 5), (std::vector<Written>{{0, 0xA1}, {0, 0xA2}, {3, 0xB1}}));
}

TEST(PacedOutput, ACutStopsEverythingAfterItsBytes) {
    PacedOutput output(kByteTime);
    output.Clear(kStart);
    Segment cut = SegmentOf(0, {0xA1, 0xA2, 0xA3, 0xA4});
    // Two of the four bytes get out. A3, A4 and the segment queued behind never do, however late
    // the next call is.
    cut.cutAfter = 2;
    output.Schedule(cut);
    output.Schedule(SegmentOf(0, {0xB1}));
    EXPECT_EQ(output.TakeDue(At(1)).bytes, Bytes{0xA1});
    const PacedOutput::Due due = output.TakeDue(At(9));
    // Only the byte new since the last call is here, while due.cut below holds the segment
    // shortened to all that was sent of it, A1 included.
    EXPECT_EQ(due.bytes, Bytes{0xA2});
    ASSERT_TRUE(due.cut.has_value());
    EXPECT_EQ(due.cut->bytes, (Bytes{0xA1, 0xA2}));
    // A cut segment is reported in cut alone, so a caller does not take it for one that was sent
    // whole.
    EXPECT_TRUE(due.finished.empty());
    EXPECT_TRUE(output.Empty());
}

TEST(PacedOutput, DroppingAScanKeepsTheSegmentBeingWritten) {
    PacedOutput output(kByteTime);
    output.Clear(kStart);
    output.Schedule(SegmentOf(0, {0xA1, 0xA2}, 7));
    output.Schedule(SegmentOf(0, {0xA3}, 7));
    output.Schedule(SegmentOf(0, {0xB1}, 0));
    EXPECT_EQ(output.TakeDue(At(1)).bytes, Bytes{0xA1});
    // A2 still has to go, as half a packet would be left on the line otherwise. A3 leaves no hole
    // behind: B1 takes its place at 3 ms.
    output.DropScan(7);
    EXPECT_EQ(Drain(output, 10), (std::vector<Written>{{2, 0xA2}, {3, 0xB1}}));
}

// Under an arrival model the bytes keep their byte times on the wire, but a
// segment is written, and ends, with the burst that holds its last byte.
TEST(PacedOutput, UnderAnArrivalModelASegmentEndsWithItsBurst) {
    PacedOutput output(kByteTime, Arrival::Fifo14);
    output.Clear(kStart);
    output.Schedule(SegmentOf(0, {0xA1, 0xA2, 0xA3}));
    // The last byte is through the wire at 3 ms, but three bytes do not fill the receiver, so it
    // waits for four byte times of silence: 3 + 4 = 7.
    const PacedOutput::Due early = output.TakeDue(At(6));
    EXPECT_TRUE(early.bytes.empty());
    EXPECT_TRUE(early.finished.empty());
    EXPECT_FALSE(output.Empty());  // the receiver holds them
    EXPECT_EQ(output.NextDue(), At(7));  // four byte times after the last
    const PacedOutput::Due due = output.TakeDue(At(7));
    EXPECT_EQ(due.bytes, (Bytes{0xA1, 0xA2, 0xA3}));
    ASSERT_EQ(due.finished.size(), 1u);
    // The start on the wire is kept apart from the time of arrival: the burst comes at 7 ms, yet
    // its segment began at 0.
    EXPECT_EQ(due.finished[0].wireStart, At(0));
    EXPECT_TRUE(output.Empty());
}

TEST(PacedOutput, ACutHandsOverWhatTheReceiverHolds) {
    PacedOutput output(kByteTime, Arrival::Usb);
    output.Clear(kStart);
    Segment cut = SegmentOf(0, {0xA1, 0xA2, 0xA3, 0xA4});
    cut.cutAfter = 2;
    output.Schedule(cut);
    // The second byte ends at 2 ms and the cut comes with it. Both bytes are handed over at that
    // moment instead of waiting for the receiver's own burst, since nothing will follow them.
    const PacedOutput::Due due = output.TakeDue(At(2));
    EXPECT_EQ(due.bytes, (Bytes{0xA1, 0xA2}));
    ASSERT_TRUE(due.cut.has_value());
    EXPECT_TRUE(output.Empty());
}

// Ten bits at 9600 a second take 1041666.67 ns, and the fraction is cut off. Without pacing the
// result is zero, the value that makes PacedOutput send everything at its time.
TEST(PacedOutput, ByteTimeIsTenBitsAtTheLineSpeed) {
    EXPECT_EQ(ByteTime(9600, true), std::chrono::nanoseconds(1041666));
    EXPECT_EQ(ByteTime(10000, true), Milliseconds{1});
    EXPECT_EQ(ByteTime(9600, false), Clock::duration::zero());
}

}  // namespace
}  // namespace vexa::sim
