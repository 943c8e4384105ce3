// One run of bytes the engine writes back to back, and what it is: what the
// log names and the counters count once it has gone out.
#pragma once

#include <cstddef>
#include <limits>

#include "Barcode.h"

namespace vexa::sim {

enum class SegmentKind {
    Acknowledge,
    Resend,      // a refusal asking the host to send its packet again
    BadContext,  // a refusal of a command the engine does not know
    Denial,      // a refusal of a command the engine will not do
    Refusal,     // a refusal a fault made
    Revision,    // the reply revision
    Garbage,     // random bytes right before a decode
    Noise,       // random bytes between packets
    Event,       // the decode event before a decode
    Decode,      // a decode, its part or a piece of it, or bare data
    Retransmission,  // a packet the engine sends again
};

// Where a scan's segment stands in its scan: the event before the decode,
// or a piece of a part of a decode.
struct DecodeStep {
    Barcode barcode;
    bool asPacket = false;
    int part = 1;  // 1-based, of `parts`
    int parts = 1;
    int piece = 1;  // of the part, 1-based, of `pieces`
    int pieces = 1;
    Bytes whole;               // on the last piece: the part (or event), as recorded
    Bytes again;               // on the last piece: what goes out when it is sent again
    bool endsPart = false;     // the last piece of its part (an event is one)
    bool endsDecode = false;   // the last piece of the decode's last part
    bool needsAnswer = false;  // a packet the host must acknowledge or refuse
    bool waitsForHost = false;       // nothing more of the scan goes out before the host's answer
    bool lastBeforeSilence = false;  // the engine goes silent after this part
    bool endsScan = false;           // nothing of the scan follows it
};

struct Segment {
    static constexpr size_t kWhole = std::numeric_limits<size_t>::max();

    SegmentKind kind = SegmentKind::Acknowledge;
    Clock::time_point notBefore;
    Clock::time_point wireStart;  // when its first byte went onto the line; set as it goes out
    Bytes bytes;
    uint64_t scan = 0;  // the scan it belongs to; 0 for replies and packets sent again
    // The line hangs up once this many of its bytes are written.
    size_t cutAfter = kWhole;
    bool wrongSpeed = false;  // its bytes are what the host reads at the wrong line speed
    DecodeStep step;  // the scan's events and decodes only
};

}  // namespace vexa::sim
