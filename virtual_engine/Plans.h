// The plans of what the engine sends, which the faults shape: the reply to
// one command, and one scan's decode before it is put on the schedule.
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
    bool wrongSpeed = false;
};

// A decode as it goes out: its packets, or the bare data as one part.
struct PlannedDecode {
    Barcode barcode;
    std::vector<Bytes> parts;

    size_t Size() const;  // of all its parts
};

struct ScanPlan {
    bool asPacket = false;
    // From the reply's last byte to the decode's first.
    Milliseconds delay{0};
    Bytes garbage;  // written right before the decode
    PlannedDecode decode;
    // Each part of the decode goes out in this many pieces, this far apart.
    int pieces = 1;
    Milliseconds pieceGap{0};
    // The line hangs up after this many bytes of the decode's parts.
    std::optional<size_t> hangUpAfter;
    // The engine goes silent after this many parts of the decode.
    std::optional<size_t> silentAfterParts;
    // Another decode right behind this one, of the next bar code: asked
    // for by the faults, filled in once they have shaped the plan.
    bool decodeBehind = false;
    std::optional<PlannedDecode> behind;
    // Every packet of the scan arrives as random bytes.
    bool wrongSpeed = false;
};

}  // namespace vexa::sim
