// Frames the bytes the host sends into whole packets: wake-up bytes between
// packets are skipped, a byte that cannot start a packet is dropped, and a
// packet with a gap longer than the host character time-out between two of
// its bytes is dropped, as engines drop it, so that one stray length byte
// cannot swallow the commands behind it. Fed bytes and the time they came;
// no I/O.
#pragma once

#include <optional>
#include <vector>

#include "Wire.h"

namespace vexa::sim {

// What framing made of the bytes.
struct Framed {
    enum class What {
        Packet,       // a whole packet whose checksum matches
        BadChecksum,  // a whole packet whose checksum does not
        CannotStart,  // one byte below 4 where a packet would start
        Unfinished,   // a packet whose next byte did not come within the character time-out
    };
    What what;
    Bytes bytes;
};

class HostFramer {
public:
    // The longest gap between two bytes of one packet: the engine's host
    // character time-out, 200 ms by default.
    static constexpr Milliseconds kCharacterTimeout{200};

    // Takes bytes that came at `now`; what they completed or dropped, in
    // order (a packet that had gone quiet for too long before them first).
    std::vector<Framed> Feed(const uint8_t* bytes, size_t count, Clock::time_point now);
    // Drops the packet held when its last byte came longer than
    // kCharacterTimeout before `now`.
    std::optional<Framed> Expire(Clock::time_point now);
    // The first time at which the packet held is dropped; none when nothing
    // is held.
    std::optional<Clock::time_point> Deadline() const;
    void Clear() { frame_.clear(); }

private:
    Bytes frame_;
    Clock::time_point lastByte_;
};

}  // namespace vexa::sim
