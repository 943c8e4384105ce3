// What the faults shape: the reply to one command, and one scan's decode
// before it is put on the schedule.
#pragma once

#include <optional>
#include <vector>

#include "Segment.h"

namespace vexa::sim {

struct ReplyPlan {
    SegmentKind kind = SegmentKind::Acknowledge;
    Bytes bytes;
    Milliseconds delay{0};  // from the command's last byte
    bool withheld = false;
};

struct ScanPlan {
    Barcode barcode;
    bool asPacket = false;
    // From the reply's last byte to the decode's first.
    Milliseconds delay{0};
    Bytes garbage;  // written right before the decode
    Bytes decode;   // the packet, or the bare data
    // The decode goes out in this many pieces, this far apart.
    int pieces = 1;
    Milliseconds pieceGap{0};
    // The line hangs up after this many bytes of the decode.
    std::optional<size_t> hangUpAfter;
    // Another decode right behind this one: the next bar code.
    bool decodeBehind = false;
};

}  // namespace vexa::sim
