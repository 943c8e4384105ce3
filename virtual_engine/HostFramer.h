// Frames the bytes the host sends into whole packets: wake-up bytes between
// packets are skipped, a byte that cannot start a packet is dropped, and a
// packet left unfinished for a while is dropped, so that one stray length
// byte cannot swallow the commands behind it. Fed bytes and the time they
// came; no I/O.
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
        Unfinished,   // a packet that stopped short and went quiet
    };
    What what;
    Bytes bytes;
};

class HostFramer {
public:
    static constexpr Milliseconds kSilence{500};

    // Takes bytes that came at `now`; what they completed or dropped, in
    // order (a packet gone quiet since before them first).
    std::vector<Framed> Feed(const uint8_t* bytes, size_t count, Clock::time_point now);
    // Drops the packet held when it has been quiet for kSilence by `now`.
    std::optional<Framed> Expire(Clock::time_point now);
    // When the packet held will be dropped; none when nothing is held.
    std::optional<Clock::time_point> Deadline() const;
    void Clear() { frame_.clear(); }

private:
    Bytes frame_;
    Clock::time_point deadline_;
};

}  // namespace vexa::sim
