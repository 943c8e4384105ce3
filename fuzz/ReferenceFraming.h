// The framing rules read plainly over a whole line of bytes, for the
// fuzzers to hold the library's frame reader against. It shares nothing
// with the reader but the checksum, which is itself checked against literal
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/Packets.h"

namespace vexa::reference {

enum class Ending { kNeedMore, kMalformed, kPacket };

// What the rules make of a line read from `at`: the answer, where the packet
// that decides it starts, and how many bytes of the line the answer needs.
struct Reading {
    Ending ending = Ending::kNeedMore;
    size_t packetStart = 0;
    size_t decidedAt = 0;
};

inline bool CarriesItsChecksum(const uint8_t* packet, size_t length) {
    const unsigned carried = (static_cast<unsigned>(packet[length]) << 8) | packet[length + 1];
    return Checksum(packet, length) == carried;
}

inline Reading ReadLine(const uint8_t* line, size_t size, size_t at = 0) {
    while (at < size) {
        const size_t length = line[at];
        if (length < 4) return {Ending::kMalformed, at, at + 1};
        const size_t end = at + length + 2;
        if (end > size) break;
        if (!CarriesItsChecksum(line + at, length)) return {Ending::kMalformed, at, end};
        if (line[at + 1] == kOpcodeDecodeData) {
            return {length < 5 ? Ending::kMalformed : Ending::kPacket, at, end};
        }
        at = end;  // not decode data: skipped
    }
    return {};
}

// Where the scan's own bytes begin in the reply to start decode: behind the
// first whole engine acknowledgement (opcode 0xD0, valid checksum) within the
// reply's first `reply` bytes; 0 without one.
inline size_t ScanStart(const std::vector<uint8_t>& line, size_t reply) {
    for (size_t at = 0; at + 1 < reply; ++at) {
        const size_t length = line[at];
        const size_t end = at + length + 2;
        if (length < 4 || end > reply || line[at + 1] != kOpcodeAcknowledge) continue;
        if (CarriesItsChecksum(&line[at], length)) return end;
    }
    return 0;
}

// Bytes still to come of a packet that has begun but not ended within the
// first `seen` bytes of the line, read from `at`; 0 when none is in flight.
// Assumes no packet before `seen` decided the line.
inline size_t BytesStillExpected(const uint8_t* line, size_t at, size_t seen) {
    while (at < seen) {
        const size_t end = at + line[at] + 2;
        if (end > seen) return end - seen;
        at = end;
    }
    return 0;
}

}  // namespace vexa::reference
