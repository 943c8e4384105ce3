// When each byte the engine sends is due: segments are queued in time
// order and written back to back, each byte at its byte time on the line
// (10 bits at the line's speed), and handed to the host as its receiver
// would (Arrival.h: one at a time, or in bursts), so the host sees them as
// a real line delivers them. Segments in, the bytes due at a time out; no
// I/O.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "Arrival.h"
#include "Segment.h"

namespace vexa::sim {

constexpr int kBitsPerByte = 10;  // start, 8 data, stop

// The time one byte takes at `baud`; zero for a line that is not paced.
Clock::duration ByteTime(int baud, bool paced);

class PacedOutput {
public:
    explicit PacedOutput(Clock::duration byteTime, Arrival arrival = Arrival::One)
        : byteTime_(byteTime), bursts_(arrival, byteTime) {}

    Clock::duration ByteTime() const { return byteTime_; }
    // `start` plus `count` byte times.
    Clock::time_point EndOf(Clock::time_point start, size_t count) const;

    // Queues a segment in time order; equal times keep their order of
    // arrival, and the segment being written stays first.
    void Schedule(Segment segment);
    // When the last of `count` bytes queued now for `at` would be written,
    // given what the line is writing.
    Clock::time_point EndIfQueued(Clock::time_point at, size_t count) const;

    struct Due {
        Bytes bytes;                    // to write now, in order
        // The segments they end, in order: each once the burst holding its
        // last byte is handed over.
        std::vector<Segment> finished;
        // A segment stopped at its cut: the line is to hang up. Its bytes
        // are those written, and everything held goes with them; nothing is
        // queued any more.
        std::optional<Segment> cut;
    };
    // The bytes due by `now`.
    Due TakeDue(Clock::time_point now);
    // When the next byte, burst or segment is due; none when nothing is
    // queued or held.
    std::optional<Clock::time_point> NextDue() const;

    // Drops the queued segments of `scan`, but not one being written.
    void DropScan(uint64_t scan);
    // Drops the queued segments of this kind, but not one being written.
    void DropKind(SegmentKind kind);
    // A segment of `scan` is queued or being written.
    bool Holds(uint64_t scan) const;
    // Nothing queued or held; the line free from `now`, and the receiver's
    // timer running from then.
    void Clear(Clock::time_point now);
    bool Empty() const { return queue_.empty() && !bursts_.Holding(); }

private:
    // Bytes [from, to) of the segment being written, off the wire.
    void OffTheWire(const Segment& segment, size_t from, size_t to);

    Clock::duration byteTime_;
    std::deque<Segment> queue_;
    bool writing_ = false;  // queue_.front() has started
    Clock::time_point segmentStart_;
    size_t written_ = 0;  // of queue_.front()
    Clock::time_point lineFreeAt_;
    ArrivalBursts bursts_;
    // Segments whose bytes are all off the wire, each with the count of
    // bytes off the wire at its end, until the host has been handed that many.
    std::deque<std::pair<uint64_t, Segment>> unread_;
    uint64_t offTheWire_ = 0;
    uint64_t handedOver_ = 0;
};

}  // namespace vexa::sim
