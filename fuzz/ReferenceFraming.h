// The framing rules read plainly over a whole line of bytes, for the
// fuzzers to hold the library's frame reader against. It shares nothing
// with the reader but the wire's constants and the checksum, which is
// itself checked against literal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/Packets.h"

namespace vexa::reference {

enum class Ending { kNeedMore, kMalformed, kDecoded };

// What the rules make of a line read from `at`: the answer, how many bytes
// of the line the answer needs, where each part of a decode taken on the
// way ends, and the decode (its code type and all its data) when one is
// taken.
struct Reading {
    Ending ending = Ending::kNeedMore;
    size_t decidedAt = 0;
    std::vector<size_t> partEnds;
    uint8_t codeType = 0;
    std::vector<uint8_t> data;
};

inline bool CarriesItsChecksum(const uint8_t* packet, size_t length) {
    const unsigned carried = (static_cast<unsigned>(packet[length]) << 8) | packet[length + 1];
    return Checksum(packet, length) == carried;
}

inline Reading ReadLine(const uint8_t* line, size_t size, size_t at = 0) {
    Reading reading;
    const auto decide = [&](Ending ending, size_t end) {
        reading.ending = ending;
        reading.decidedAt = end;
        return reading;
    };
    while (at < size) {
        const size_t length = line[at];
        if (length < 4) return decide(Ending::kMalformed, at + 1);
        const size_t end = at + length + 2;
        if (end > size) break;
        if (!CarriesItsChecksum(line + at, length)) return decide(Ending::kMalformed, end);
        if (line[at + 1] == kOpcodeDecodeData) {
            if (length < 5) return decide(Ending::kMalformed, end);
            const uint8_t codeType = line[at + 4];
            if (!reading.partEnds.empty() && codeType != reading.codeType) return decide(Ending::kMalformed, end);
            if (reading.data.size() + (length - 5) > kMostDecodeBytes) return decide(Ending::kMalformed, end);
            reading.codeType = codeType;
            reading.data.insert(reading.data.end(), line + at + 5, line + at + length);
            if ((line[at + 3] & kStatusMorePartsFollow) == 0) return decide(Ending::kDecoded, end);
            reading.partEnds.push_back(end);
        }
        at = end;  // a part, or not decode data: on to the next packet
    }
    reading.data.clear();
    return reading;
}

// True when the first `count` bytes of the line are whole, valid packets.
inline bool WholePacketsOnly(const uint8_t* line, size_t count) {
    size_t at = 0;
    while (at < count) {
        const size_t length = line[at];
        const size_t end = at + length + 2;
        if (length < 4 || end > count || !CarriesItsChecksum(line + at, length)) return false;
        at = end;
    }
    return true;
}

// The first whole engine acknowledgement (opcode 0xD0, valid checksum)
// within the reply's first `reply` bytes: where it starts and ends; false
// without one.
inline bool FindAcknowledgement(const std::vector<uint8_t>& line, size_t reply, size_t* start, size_t* end) {
    for (size_t at = 0; at + 1 < reply; ++at) {
        const size_t length = line[at];
        if (length < 4 || at + length + 2 > reply || line[at + 1] != kOpcodeAcknowledge) continue;
        if (!CarriesItsChecksum(&line[at], length)) continue;
        *start = at;
        *end = at + length + 2;
        return true;
    }
    return false;
}

// Where the scan's own bytes begin in the reply to start decode: from the
// start when what stands before the acknowledgement is whole, valid
// packets, else behind the acknowledgement.
inline size_t ScanStart(const std::vector<uint8_t>& line, size_t reply) {
    size_t start = 0;
    size_t end = 0;
    if (!FindAcknowledgement(line, reply, &start, &end)) return 0;
    return WholePacketsOnly(line.data(), start) ? 0 : end;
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
