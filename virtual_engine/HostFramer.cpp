/*
 * Gathers host bytes in one buffer that lasts between calls, closing a packet by its length byte
 * or dropping it after too long a silence, which Feed checks before it takes new bytes.
 */
#include "HostFramer.h"

namespace vexa::sim {

std::vector<Framed> HostFramer::Feed(const uint8_t* bytes, size_t count, Clock::time_point now) {
    std::vector<Framed> out;
    if (std::optional<Framed> quiet = Expire(now)) out.push_back(std::move(*quiet));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (frame_.empty() && byte == kWakeUp) continue;
        if (frame_.empty() && byte < kShortestPacketLength) {
            out.push_back({Framed::What::CannotStart, {byte}});
            continue;
        }
        frame_.push_back(byte);
        lastByte_ = now;
        // The length byte leaves out the checksum: a packet starting 05 closes at 7 bytes.
        if (frame_.size() < static_cast<size_t>(frame_[kLengthOffset]) + kChecksumBytes) continue;
        const Framed::What what = ChecksumMatches(frame_.data()) ? Framed::What::Packet : Framed::What::BadChecksum;
        out.push_back({what, std::move(frame_)});
        frame_.clear();
    }
    return out;
}

std::optional<Framed> HostFramer::Expire(Clock::time_point now) {
    if (frame_.empty() || now - lastByte_ <= kCharacterTimeout) return std::nullopt;
    Framed dropped{Framed::What::Unfinished, std::move(frame_)};
    frame_.clear();
    return dropped;
}

std::optional<Clock::time_point> HostFramer::Deadline() const {
    if (frame_.empty()) return std::nullopt;
    // Expire keeps a packet at exactly the time-out, so one tick more is the first moment it drops
    // it.
    return lastByte_ + kCharacterTimeout + Clock::duration(1);
}

}  // namespace vexa::sim
