// Fuzzes the frame reader alone: any bytes, cut into any number of reads,
// each handed over in a heap block of exactly its size so that ASan sees any
// read past it. The caller's side is chosen by the input too: before which
// reads the held bytes are dropped (as the receiver does once the line is
// quiet), and which whole packets are passed over (Skip) instead of taken.
//
// Every answer of Feed (how many bytes it used, and whether a packet is
// held, the bytes are unreadable or it needs more), what each Take makes of
// its packet, and after each read the parts taken, whether the bytes are
// unreadable and how many bytes of the packet in flight are still to come,
// must be what a plain reading of the framing rules over the whole line
// gives (ReferenceFraming.h): the line is read from each drop on, packet by
// packet, up to the first unreadable byte. The decode reported must be the
// one the rules build, and stays across a drop. The reply helpers
// (WholePacketAt, FindAnswerPacket, ReplyAcknowledges, WholePacketsOnly)
// are held against the same reading. Feeding stops after a refused decode:
// the caller ends there.
//
// Input: byte 0 = number of cuts c (0 to 31); byte 1 = packets skipped (the
// n-th whole packet when bit n % 8 is set); bytes 2 to 5 = drops (bit r,
// low byte first: drop what is held before read r); then c bytes, the
// length of each of the first c reads; the rest is the line, and what the
// cuts leave of it is the last read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ReferenceFraming.h"
#include "protocol/FrameReader.h"

namespace {

using vexa::FrameDecode;
using vexa::FrameReader;
using vexa::reference::Taken;

constexpr size_t kNever = static_cast<size_t>(-1);
constexpr size_t kHeader = 6;

void Fail(const char* what) {
    std::fprintf(stderr, "frame reader: %s\n", what);
    std::abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

Taken TakenOf(vexa::TakenPacket taken) {
    switch (taken) {
        case vexa::kTakenPart: return Taken::kPart;
        case vexa::kTakenDecode: return Taken::kDecode;
        case vexa::kTakenOther: return Taken::kOther;
        case vexa::kTakenTooShort: return Taken::kTooShort;
        case vexa::kTakenRefused: return Taken::kRefused;
    }
    Fail("an answer Take does not have");
    return Taken::kOther;
}

// A whole, valid packet the reader must hold, and what it becomes.
struct HeldPacket {
    size_t start;
    size_t end;
    bool skipped;
    Taken taken;  // when not skipped
};

// The line from one drop to the next, read plainly.
struct Segment {
    size_t begin;
    size_t end;
    std::vector<HeldPacket> packets;
    // Every packet begun, whole or not, valid or not: [start, end).
    std::vector<std::pair<size_t, size_t>> begun;
    size_t unreadableAt = kNever;  // known once the line's first `unreadableAt` bytes are fed
};

struct Reading {
    std::vector<Segment> segments;
    vexa::reference::DecodeSoFar decode;
    size_t stopsAt = kNever;  // the end of a refused packet: nothing is fed after it
};

Reading ReadLine(const uint8_t* line, const std::vector<size_t>& drops, size_t size, uint8_t skipMask) {
    Reading reading;
    size_t whole = 0;
    for (size_t s = 0; s < drops.size(); ++s) {
        Segment segment;
        segment.begin = drops[s];
        segment.end = s + 1 < drops.size() ? drops[s + 1] : size;
        size_t at = segment.begin;
        while (reading.stopsAt == kNever && at < segment.end) {
            const size_t length = line[at];
            if (length < vexa::reference::kShortestLength) {
                segment.unreadableAt = at + 1;
                break;
            }
            const size_t end = at + length + 2;
            segment.begun.emplace_back(at, end);
            if (end > segment.end) break;  // still in flight when dropped, or when the line ends
            if (!vexa::reference::CarriesItsChecksum(line + at, length)) {
                segment.unreadableAt = end;
                break;
            }
            HeldPacket packet{at, end, (skipMask >> (whole++ % 8) & 1) != 0, Taken::kOther};
            if (!packet.skipped) packet.taken = reading.decode.Take(line + at);
            segment.packets.push_back(packet);
            if (!packet.skipped && packet.taken == Taken::kTooShort) {
                segment.unreadableAt = end;
                break;
            }
            if (!packet.skipped && packet.taken == Taken::kRefused) reading.stopsAt = end;
            at = end;
        }
        reading.segments.push_back(segment);
    }
    return reading;
}

// The decode the reader reports is the one the rules build: the code type,
// then every part's data in order.
void CheckDecode(const FrameReader& reader, const vexa::reference::DecodeSoFar& expected) {
    const FrameDecode decode = reader.Decode();
    if (!expected.whole) {
        Require(decode.payloadLength == 0, "a decode reported before it is whole");
        return;
    }
    const auto* inside = reinterpret_cast<const uint8_t*>(&reader);
    Require(decode.payload >= inside && decode.payload + decode.payloadLength <= inside + sizeof reader,
            "payload outside the reader");
    Require(decode.opcode == vexa::kOpcodeDecodeData, "not decode data");
    Require(decode.payload[0] == expected.codeType, "code type differs from the line's");
    Require(static_cast<size_t>(decode.payloadLength - 1) == expected.data.size() &&
                (expected.data.empty() ||
                 std::memcmp(decode.payload + 1, expected.data.data(), expected.data.size()) == 0),
            "data differs from the line's parts");
}

// The reply helpers against the plain reading, at the positions that matter.
void CheckReplyHelpers(const uint8_t* line, size_t size, const std::vector<size_t>& starts,
                       const std::vector<size_t>& readEnds) {
    const int count = static_cast<int>(size);
    for (size_t at : starts) {
        Require(vexa::WholePacketAt(line, count, static_cast<int>(at)) ==
                    static_cast<int>(vexa::reference::WholePacketAt(line, size, at)),
                "WholePacketAt differs from the rules");
    }
    for (size_t end : readEnds) {
        Require(vexa::WholePacketsOnly(line, static_cast<int>(end)) == vexa::reference::WholePacketsOnly(line, end),
                "WholePacketsOnly differs from the rules");
    }
    int answerSize = 0;
    const long answer = vexa::reference::FirstAnswerAt(line, size);
    Require(vexa::FindAnswerPacket(line, count, &answerSize) == answer, "FindAnswerPacket differs from the rules");
    if (answer >= 0) {
        Require(static_cast<size_t>(answerSize) == line[answer] + 2u, "FindAnswerPacket's size");
    }
    const bool acknowledges = answer >= 0 && line[answer + 1] == vexa::kOpcodeAcknowledge;
    Require(vexa::ReplyAcknowledges(line, count) == (acknowledges ? 1 : 0), "ReplyAcknowledges differs from the rules");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const size_t cuts = data[0] % 32;
    const uint8_t skipMask = data[1];
    const uint32_t dropMask = static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8 |
                              static_cast<uint32_t>(data[4]) << 16 | static_cast<uint32_t>(data[5]) << 24;
    if (size < kHeader + cuts) return 0;
    const size_t lineSize = size - kHeader - cuts;
    std::unique_ptr<uint8_t[]> line(new uint8_t[lineSize]);
    if (lineSize > 0) std::memcpy(line.get(), data + kHeader + cuts, lineSize);

    // Where each read starts and ends, and where the drops fall.
    std::vector<size_t> readEnds;
    std::vector<size_t> drops = {0};
    size_t cut = 0;
    for (size_t read = 0; read <= cuts; ++read) {
        if (read > 0 && (dropMask >> read & 1) != 0) drops.push_back(cut);
        const size_t left = lineSize - cut;
        const size_t count = read < cuts ? std::min<size_t>(data[kHeader + read], left) : left;
        cut += count;
        readEnds.push_back(cut);
    }
    const Reading expected = ReadLine(line.get(), drops, lineSize, skipMask);

    FrameReader reader;
    if ((dropMask & 1) != 0) reader.DropHeld();  // on an empty reader: nothing to drop
    size_t segment = 0;
    size_t packet = 0;  // of the segment's whole packets, the next to be held
    vexa::reference::DecodeSoFar decode;
    size_t fed = 0;
    bool stopped = false;
    for (size_t read = 0; read <= cuts && !stopped; ++read) {
        if (read > 0 && (dropMask >> read & 1) != 0) {
            reader.DropHeld();
            ++segment;
            packet = 0;
            Require(!reader.Unreadable() && reader.BytesStillExpected() == 0, "DropHeld left something held");
        }
        const Segment& rules = expected.segments[segment];
        const size_t end = readEnds[read];
        const size_t count = end - fed;
        std::unique_ptr<uint8_t[]> block(new uint8_t[count]);
        if (count > 0) std::memcpy(block.get(), line.get() + fed, count);
        size_t at = 0;
        for (;;) {
            int used = -1;
            const vexa::FrameEvent event = reader.Feed(block.get() + at, static_cast<int>(count - at), &used);
            const size_t position = fed + at;
            const bool held = packet < rules.packets.size() && rules.packets[packet].end <= end;
            if (held) {
                const HeldPacket& expectedPacket = rules.packets[packet];
                Require(event == vexa::kFramePacket, "a whole packet not held");
                Require(static_cast<size_t>(used) == expectedPacket.end - position,
                        "Feed did not stop at the packet's end");
                Require(reader.HoldsPacket() && static_cast<size_t>(reader.PacketSize()) ==
                                                    expectedPacket.end - expectedPacket.start &&
                            std::memcmp(reader.Packet(), line.get() + expectedPacket.start,
                                        expectedPacket.end - expectedPacket.start) == 0,
                        "the packet held is not the line's");
                int again = -1;
                Require(reader.Feed(block.get() + at, static_cast<int>(count - at), &again) == vexa::kFramePacket &&
                            again == 0,
                        "a packet held took more bytes");
                at += static_cast<size_t>(used);
                ++packet;
                if (expectedPacket.skipped) {
                    reader.Skip();
                } else {
                    Require(TakenOf(reader.Take()) == expectedPacket.taken, "Take differs from the rules");
                    (void)decode.Take(line.get() + expectedPacket.start);
                }
                Require(!reader.HoldsPacket(), "a packet still held after Take or Skip");
                if (expectedPacket.end == expected.stopsAt) {
                    stopped = true;
                    break;
                }
                continue;
            }
            const bool unreadable = rules.unreadableAt <= end;
            Require(event == (unreadable ? vexa::kFrameUnreadable : vexa::kFrameNeedMore),
                    unreadable ? "unreadable bytes not reported" : "bytes reported unreadable, or a packet, wrongly");
            Require(static_cast<size_t>(used) == count - at, "Feed left bytes it had no packet for");
            break;
        }
        fed = end;
        if (stopped) break;

        // Where the reader stands between reads.
        Require(reader.PartsTaken() == decode.parts, "parts taken differ from the line's");
        Require(reader.DecodeBegun() == (decode.parts > 0), "DecodeBegun differs from the parts taken");
        const bool unreadable = rules.unreadableAt <= fed;
        Require(reader.Unreadable() == unreadable, "Unreadable() differs from the rules");
        size_t stillExpected = 0;
        for (const auto& [start, stop] : rules.begun) {
            if (!unreadable && start < fed && fed < stop) stillExpected = stop - fed;
        }
        Require(static_cast<size_t>(reader.BytesStillExpected()) == stillExpected,
                "bytes still expected differ from the packet in flight");
    }
    CheckDecode(reader, expected.decode);

    // The decode so far stays when what is held is dropped; Reset empties it.
    reader.DropHeld();
    Require(reader.PartsTaken() == expected.decode.parts, "DropHeld lost the parts taken");
    CheckDecode(reader, expected.decode);
    reader.Reset();
    Require(reader.PartsTaken() == 0 && reader.Decode().payloadLength == 0 && !reader.Unreadable() &&
                reader.BytesStillExpected() == 0,
            "Reset left something");

    std::vector<size_t> starts = readEnds;
    for (const Segment& rules : expected.segments) {
        for (const auto& [start, stop] : rules.begun) starts.push_back(start);
    }
    CheckReplyHelpers(line.get(), lineSize, starts, readEnds);
    return 0;
}
