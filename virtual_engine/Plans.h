// The plans of what the engine sends, which the faults shape: the reply to
// one command, and one scan's packets before they are put on the schedule.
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
    // The command is refused, as unread (asked for again) or denied, and
    // does not act.
    bool commandRefused = false;
};

// A packet as it first goes out, and as it goes out each time it is sent
// again (the retransmit bit set, its checksum anew). A fault may damage the
// first sending only (the line), or both (the engine itself).
struct PlannedPacket {
    Bytes first;
    Bytes again;
};

// A decode as it goes out: its packets, or the bare data as one part (never
// sent again: the host cannot answer bare data).
struct PlannedDecode {
    Barcode barcode;
    std::vector<PlannedPacket> parts;

    size_t Size() const;  // of the first sendings of all its parts
};

struct ScanPlan {
    bool asPacket = false;
    // From the reply's last byte to the scan's first packet.
    Milliseconds delay{0};
    // The decode event, sent just before the decode when events are on.
    std::optional<PlannedPacket> event;
    Bytes garbage;  // written right before the decode
    // Random bytes between the reply and the scan's first packet, with this
    // much silence on either side.
    Bytes noise;
    Milliseconds noiseGap{0};
    PlannedDecode decode;
    // Each part of the decode goes out in this many pieces, this far apart.
    int pieces = 1;
    Milliseconds pieceGap{0};
    // The line hangs up after this many bytes of the decode's parts.
    std::optional<size_t> hangUpAfter;
    // The engine goes silent after this many parts of the decode.
    std::optional<size_t> silentAfterParts;
    // The host's first acknowledgement of this part of the decode (0 the
    // first) is lost on the line, so the engine sends the part again.
    std::optional<size_t> acknowledgementLostOfPart;
    // Another decode right behind this one, of the next bar code: asked
    // for by the faults, filled in once they have shaped the plan.
    bool decodeBehind = false;
    std::optional<PlannedDecode> behind;
    // Every packet of the scan arrives as random bytes.
    bool wrongSpeed = false;
};

}  // namespace vexa::sim
