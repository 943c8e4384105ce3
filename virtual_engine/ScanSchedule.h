// A scan from start decode to its last byte: the plan of what the engine
// sends for a bar code, which the faults shape, and the run that puts it on
// the schedule packet by packet. No I/O, no clock of its own.
#pragma once

#include <vector>

#include "Plans.h"

namespace vexa::sim {

// A packet as the engine sends it again: the retransmit bit set in its
// status, its checksum anew.
Bytes Retransmitted(Bytes packet);

// A bar code's decode: packets of at most `partSize` data bytes, or the bare
// data as one part.
PlannedDecode PlanDecode(const Barcode& barcode, bool asPacket, size_t partSize);
// The unshaped plan: the decode, `delay` after the reply; in packet mode
// with `events`, the decode event just before it.
ScanPlan PlanScan(const Barcode& barcode, bool asPacket, size_t partSize, Milliseconds delay, bool events);

// A shaped scan on its way out, in batches of segments. Without waiting,
// one batch holds it all: the noise, the event, the garbage, every part of
// the decode in its pieces (the one where the line hangs up cut there),
// then the decode behind it. Waiting for the host, a batch ends with each
// packet that needs an answer; the next batch is for when the host has
// answered it. (The decode behind follows the last part of the scan's own
// at once: that is its fault.)
class ScanRun {
public:
    ScanRun(uint64_t scan, ScanPlan plan, Clock::duration byteTime, bool waitForHost);

    uint64_t Scan() const { return scan_; }
    // The first batch, for a reply whose last byte goes out at `from`.
    std::vector<Segment> Begin(Clock::time_point from);
    // The next batch, from `now`; empty when nothing is left.
    std::vector<Segment> Continue(Clock::time_point now);
    // Every packet of the scan has been put on the schedule.
    bool Done() const { return next_ == steps_.size(); }

private:
    enum class StepKind { Event, Part, PartBehind };
    struct Step {
        StepKind kind;
        size_t part;
    };

    std::vector<Segment> Batch(Clock::time_point at);
    Segment EventSegment(Clock::time_point at) const;
    const PlannedDecode& DecodeOf(const Step& step) const {
        return step.kind == StepKind::PartBehind ? *plan_.behind : plan_.decode;
    }

    uint64_t scan_;
    ScanPlan plan_;
    Clock::duration byteTime_;
    bool waitForHost_;
    std::vector<Step> steps_;  // every packet that goes out, in order
    size_t next_ = 0;
    size_t decodeOffset_ = 0;  // bytes of the decode's parts put on the schedule
};

}  // namespace vexa::sim
