// Fuzzes the frame reader alone: any bytes, cut into any number of polls.
// Each poll is handed over in a heap block of exactly its size, so ASan sees
// any read past it. The answer, the parts taken after each poll and the
// decode reported must be the ones a plain reading of the framing rules
// gives for the same bytes.
//
// Input: byte 0 = number of cuts c (0 to 31); bytes 1 to c = the length of
// each of the first c polls; the rest is the line, and what the cuts leave
// of it is the last poll.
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
using vexa::FrameStatus;

void Fail(const char* what) {
    std::fprintf(stderr, "frame reader: %s\n", what);
    std::abort();
}

FrameStatus StatusOf(vexa::reference::Ending ending) {
    switch (ending) {
        case vexa::reference::Ending::kMalformed: return vexa::kMalformed;
        case vexa::reference::Ending::kDecoded: return vexa::kDecoded;
        default: return vexa::kNeedMore;
    }
}

// The decode the reader reports is the one the rules read: the code type,
// then every part's data in order.
void CheckPacket(const FrameReader& reader, const vexa::reference::Reading& expected) {
    const FrameDecode packet = reader.Decode();
    const auto* inside = reinterpret_cast<const uint8_t*>(&reader);
    if (packet.payload < inside || packet.payload + packet.payloadLength > inside + sizeof reader) {
        Fail("payload outside the reader");
    }
    if (packet.payloadLength < 1 || packet.payloadLength > 1 + vexa::kMostDecodeBytes) {
        Fail("payload length out of range");
    }
    if (packet.opcode != vexa::kOpcodeDecodeData) Fail("not decode data");
    if (packet.payload[0] != expected.codeType) Fail("code type differs from the line's");
    if (static_cast<size_t>(packet.payloadLength - 1) != expected.data.size() ||
        (!expected.data.empty() && std::memcmp(packet.payload + 1, expected.data.data(), expected.data.size()) != 0)) {
        Fail("data differs from the line's parts");
    }
}

// Parts taken once the line's first `fed` bytes are in.
int PartsBy(const vexa::reference::Reading& expected, size_t fed) {
    int parts = 0;
    for (size_t end : expected.partEnds) parts += end <= fed ? 1 : 0;
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t cuts = data[0] % 32;
    if (size < 1 + cuts) return 0;
    const uint8_t* line = data + 1 + cuts;
    const size_t lineSize = size - 1 - cuts;
    const vexa::reference::Reading expected = vexa::reference::ReadLine(line, lineSize);

    FrameReader reader;
    size_t fed = 0;
    for (size_t poll = 0; poll <= cuts; ++poll) {
        const size_t left = lineSize - fed;
        size_t count = poll < cuts ? data[1 + poll] : left;
        if (count > left) count = left;
        std::unique_ptr<uint8_t[]> block(new uint8_t[count]);
        if (count > 0) std::memcpy(block.get(), line + fed, count);
        const FrameStatus status = reader.Feed(block.get(), static_cast<int>(count));
        fed += count;
        // Decided exactly when the bytes that decide it have been fed.
        const FrameStatus due = fed >= expected.decidedAt ? StatusOf(expected.ending) : vexa::kNeedMore;
        if (status != due) Fail("answer differs from the framing rules");
        if (status != reader.Status()) Fail("Status() differs from Feed's answer");
        if (reader.PartsTaken() != PartsBy(expected, fed)) Fail("parts taken differ from the line's");
    }
    if (reader.Status() == vexa::kDecoded) {
        CheckPacket(reader, expected);
    } else if (reader.Decode().payloadLength != 0) {
        Fail("a packet view without a packet");
    }

    // A decided frame keeps its answer; Reset empties it.
    const FrameStatus decided = reader.Status();
    if (decided != vexa::kNeedMore) {
        const uint8_t more[6] = {0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2C};
        if (reader.Feed(more, sizeof more) != decided) Fail("a decided frame changed its answer");
        if (decided == vexa::kDecoded) CheckPacket(reader, expected);
    }
    reader.Reset();
    if (reader.Status() != vexa::kNeedMore) Fail("Reset left an answer");
    return 0;
}
