// The framing rules read plainly, for the fuzzers to hold the library's
// frame reader and receiver against. It shares nothing with the library but
// the wire's constants and the checksum, which is itself checked against
// literal bytes.
//
// The rules, as read here:
// - A packet starts with its length L and is L + 2 bytes; it is valid when
//   L is at least 4 and its last two bytes carry the checksum of the rest.
// - A length below 4 where a packet should start, or a bad checksum, makes
//   the line unreadable: nothing after it is framed until the caller drops
//   what is held. A decode-data packet (0xF3) without its code type (L = 4)
//   is unreadable too, once taken.
// - Decode data: the code type, then the data. Bit 1 of the status marks a
//   part with more to follow; the first packet without it ends the decode.
//   A decode is at most 3900 data bytes, all of one code type; a packet that
//   would break either is refused and adds nothing.
// - A byte takes ten bit times on the line (a start bit, eight data bits, a
//   stop bit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "protocol/Packets.h"

namespace vexa::reference {

constexpr size_t kShortestLength = 4;   // no packet is shorter than its header
constexpr size_t kShortestDecode = 5;   // decode data carries its code type
constexpr size_t kMostDecodeData = 3900;
constexpr uint8_t kMoreParts = 0x02;
constexpr uint8_t kRetransmitted = 0x01;

// Milliseconds `bytes` take on the line at `baudRate`, rounded up.
inline uint64_t Wire(size_t bytes, int baudRate) {
    return (static_cast<uint64_t>(bytes) * 10 * 1000 + static_cast<uint64_t>(baudRate) - 1) /
           static_cast<uint64_t>(baudRate);
}

inline bool CarriesItsChecksum(const uint8_t* packet, size_t length) {
    const unsigned carried = (static_cast<unsigned>(packet[length]) << 8) | packet[length + 1];
    return Checksum(packet, length) == carried;
}

// The size of the whole, valid packet that starts at `at` of the first
// `count` bytes; 0 without one.
inline size_t WholePacketAt(const uint8_t* line, size_t count, size_t at) {
    if (at >= count) return 0;
    const size_t length = line[at];
    const size_t size = length + 2;
    if (length < kShortestLength || at + size > count) return 0;
    return CarriesItsChecksum(line + at, length) ? size : 0;
}

// True when the first `count` bytes are whole, valid packets and nothing else.
inline bool WholePacketsOnly(const uint8_t* line, size_t count) {
    size_t at = 0;
    while (at < count) {
        const size_t size = WholePacketAt(line, count, at);
        if (size == 0) return false;
        at += size;
    }
    return true;
}

inline bool IsAnswer(const uint8_t* packet) {
    return packet[1] == kOpcodeAcknowledge || packet[1] == kOpcodeNegativeAcknowledge;
}

// The first position from `from` on where a whole, valid acknowledgement or
// refusal starts, looked for at every byte; -1 without one.
inline long FirstAnswerAt(const uint8_t* line, size_t count, size_t from = 0) {
    for (size_t at = from; at + 1 < count; ++at) {
        if (IsAnswer(line + at) && WholePacketAt(line, count, at) != 0) return static_cast<long>(at);
    }
    return -1;
}

// What taking a whole, valid packet does.
enum class Taken { kPart, kDecode, kOther, kTooShort, kRefused };

// A decode as the rules build it, packet by packet.
struct DecodeSoFar {
    uint8_t codeType = 0;
    std::vector<uint8_t> data;
    int parts = 0;
    bool whole = false;

    Taken Take(const uint8_t* packet) {
        const size_t length = packet[0];
        if (packet[1] != kOpcodeDecodeData) return Taken::kOther;
        if (length < kShortestDecode) return Taken::kTooShort;
        const uint8_t type = packet[4];
        const size_t count = length - kShortestDecode;
        if (whole || (parts > 0 && type != codeType) || data.size() + count > kMostDecodeData) return Taken::kRefused;
        codeType = type;
        data.insert(data.end(), packet + kShortestDecode, packet + length);
        if ((packet[3] & kMoreParts) != 0) {
            ++parts;
            return Taken::kPart;
        }
        whole = true;
        return Taken::kDecode;
    }
};

// Whether a decode (its code type and data) could be made of the whole,
// valid decode packets found anywhere in `line`: one after another, in
// order, all of that code type, every one but the last a part.
class LinePackets {
public:
    explicit LinePackets(const std::vector<uint8_t>& line) : line_(line) {
        for (size_t at = 0; at < line.size(); ++at) {
            const size_t size = WholePacketAt(line.data(), line.size(), at);
            if (size != 0 && line[at + 1] == kOpcodeDecodeData && line[at] >= kShortestDecode) {
                starts_.push_back(at);
            }
        }
    }

    bool Make(uint8_t codeType, const std::vector<uint8_t>& data) {
        failed_.clear();  // what failed for another decode may fit this one
        return From(0, 0, codeType, data);
    }

    // The code types of those packets.
    std::set<uint8_t> CodeTypes() const {
        std::set<uint8_t> types;
        for (size_t start : starts_) types.insert(line_[start + 4]);
        return types;
    }

private:
    bool From(size_t first, size_t done, uint8_t codeType, const std::vector<uint8_t>& data) {
        for (size_t c = first; c < starts_.size(); ++c) {
            if (failed_.count({c, done}) != 0) continue;
            const uint8_t* packet = line_.data() + starts_[c];
            const size_t count = packet[0] - kShortestDecode;
            const bool more = (packet[3] & kMoreParts) != 0;
            const bool fits = packet[4] == codeType && done + count <= data.size() &&
                              (count == 0 || std::memcmp(packet + 5, data.data() + done, count) == 0);
            if (fits) {
                if (!more && done + count == data.size()) return true;
                if (more) {
                    size_t next = c + 1;
                    while (next < starts_.size() && starts_[next] < starts_[c] + packet[0] + 2) ++next;
                    if (From(next, done + count, codeType, data)) return true;
                }
            }
            failed_.insert({c, done});
        }
        return false;
    }

    const std::vector<uint8_t>& line_;
    std::vector<size_t> starts_;
    std::set<std::pair<size_t, size_t>> failed_;
};

}  // namespace vexa::reference
