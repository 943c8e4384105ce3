// One run of bytes the engine writes back to back, and what it is: what the
// log names and the counters count once it has gone out.
#pragma once

#include <cstddef>
#include <limits>

#include "Barcode.h"

namespace vexa::sim {

enum class SegmentKind { Acknowledge, Resend, BadContext, Denial, Refusal, Revision, Garbage, Decode };

// Where a decode segment stands in its scan.
struct DecodeStep {
    Barcode barcode;
    bool asPacket = false;
    int part = 1;  // 1-based, of `parts`
    int parts = 1;
    int piece = 1;  // of the part, 1-based, of `pieces`
    int pieces = 1;
    Bytes whole;               // on the last piece: the part, as recorded
    bool endsPart = false;     // the last piece of its part
    bool endsDecode = false;   // the last piece of the decode's last part
    bool waitsForHost = false;       // the host acknowledges the part before the next goes out
    bool lastBeforeSilence = false;  // the engine goes silent after this part
    bool endsScan = false;           // nothing of the scan follows it
};

struct Segment {
    static constexpr size_t kWhole = std::numeric_limits<size_t>::max();

    SegmentKind kind = SegmentKind::Acknowledge;
    Clock::time_point notBefore;
    Bytes bytes;
    uint64_t scan = 0;  // the scan it belongs to; 0 for replies
    // The line hangs up once this many of its bytes are written.
    size_t cutAfter = kWhole;
    bool wrongSpeed = false;  // its bytes are what the host reads at the wrong line speed
    DecodeStep step;  // decodes only
};

}  // namespace vexa::sim
