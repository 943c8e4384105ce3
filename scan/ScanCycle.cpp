// The scan cycle. Nothing here allocates: the frame, the reads and the
// composed text live in fixed buffers on the caller's stack.
#include "ScanCycle.h"

#include <cstdint>

#include "api/DecoderState.h"
#include "engine/CommandExchange.h"
#include "platform/Platform.h"
#include "scan/ResultDelivery.h"
#include "scan/SymbologyTable.h"

namespace vexa {

namespace {

constexpr int kReadChunk = 64;
// A device that floods the line cannot hold a poll for long; bytes left
// queued are read by the next poll, so nothing is lost.
constexpr int kMostBytesPerPoll = 4096;

constexpr size_t kDataCapacity = sizeof(DECODE_RESULT::Data) / sizeof(VEXA_WCHAR);
constexpr size_t kRawDataCapacity = sizeof(DECODE_RESULT::RawData) / sizeof(VEXA_WCHAR);
constexpr size_t kNameCapacity = sizeof(DECODE_RESULT::SymbologyName) / sizeof(VEXA_WCHAR);

// Reads what the link has queued into the frame until the link is empty or
// the frame is decided.
FrameStatus Drain(SerialLink& link, FrameReader& frame) {
    uint8_t chunk[kReadChunk];
    int total = 0;
    while (frame.Status() == FrameStatus::kNeedMore && total < kMostBytesPerPoll) {
        const int got = link.Read(chunk, kReadChunk);
        if (got <= 0) break;
        total += got;
        frame.Feed(chunk, got);
    }
    return frame.Status();
}

// Where this scan's bytes begin in the start-decode reply: after the
// engine's acknowledgement packet (a valid packet with opcode 0xD0), since
// the engine starts decoding only once it has acknowledged. Bytes before it
// are the tail of something sent earlier, which would otherwise break the
// frame. Without such a packet, the whole reply.
int StartOfScanBytes(const ReplyBytes& reply) {
    for (int at = 0; at + 1 < reply.count; ++at) {
        const int length = reply.bytes[at];
        const int end = at + length + 2;
        if (length < 4 || end > reply.count || reply.bytes[at + 1] != kOpcodeAcknowledge) continue;
        if (ChecksumMatches(reply.bytes + at)) return end;
    }
    return 0;
}

void PlayIfEnabled(const VEXA_WCHAR* path) {
    if (path[0] != 0 && State().beepEnable != 0) platform::Active().PlaySoundFile(path);
}

void FillRecord(const FramePacket& packet) {
    DECODE_RESULT& record = State().result;
    for (VEXA_WCHAR& unit : record.Data) unit = 0;
    for (VEXA_WCHAR& unit : record.RawData) unit = 0;
    // An unknown code type leaves the symbology of the previous decode; the
    // name overwrites only as many units as it has, terminator included.
    const SymbologyEntry* symbology = FindByEngineType(packet.payload[0]);
    if (symbology != nullptr) {
        record.SymbologyId = symbology->id;
        record.CodeIdChar = symbology->codeIdChar;
        size_t i = 0;
        for (; i + 1 < kNameCapacity && symbology->name[i] != 0; ++i) {
            record.SymbologyName[i] = symbology->name[i];
        }
        record.SymbologyName[i] = 0;
    }
    const uint8_t* data = packet.payload + 1;
    const size_t dataCount = static_cast<size_t>(packet.payloadLength - 1);
    for (size_t i = 0; i < dataCount; ++i) {
        // Data keeps its terminator; at most 250 data bytes fit a packet.
        if (i + 1 < kDataCapacity) record.Data[i] = data[i];
        if (i < kRawDataCapacity) record.RawData[i] = data[i];
    }
    // One more than the data bytes, as callers have always read it.
    record.DataLength = packet.payloadLength;
}

int TakeDecode(const FramePacket& packet) {
    FillRecord(packet);
    if (DeliverResult() == 0) return 0;
    DecoderState& state = State();
    (void)SendCommand(state.link, state.packets[kPacketAcknowledge], 0);
    PlayIfEnabled(state.successSound);
    return 1;
}

}  // namespace

int RunScanCycle(VEXA_ULONG timeoutMs, FrameReader& frame) {
    // Counted in polls, so no time-out can overflow the count.
    const VEXA_ULONG pause = platform::kPauseMilliseconds;
    const VEXA_ULONG polls = timeoutMs / pause + (timeoutMs % pause != 0 ? 1 : 0);
    FrameStatus status = frame.Status();
    for (VEXA_ULONG poll = 0; status == FrameStatus::kNeedMore && poll < polls; ++poll) {
        platform::Active().Pause();
        status = Drain(State().link, frame);
    }
    if (status == FrameStatus::kPacket) return TakeDecode(frame.Packet());
    if (status == FrameStatus::kMalformed) return 0;
    PlayIfEnabled(State().failureSound);
    return 0;
}

int RunScanCycle(VEXA_ULONG timeoutMs) {
    FrameReader frame;
    return RunScanCycle(timeoutMs, frame);
}

int Trigger(int start) {
    if (start == 0) return 0;
    DecoderState& state = State();
    ReplyBytes reply;
    if (SendCommand(state.link, state.packets[kPacketStartDecode], 1, &reply) == 0) {
        // The engine may have started all the same; a failed scan is still 0.
        (void)SendCommand(state.link, state.packets[kPacketStopDecode], 1);
        return 0;
    }
    // Input before start decode was discarded; a decode right behind the
    // acknowledgement is this scan's.
    FrameReader frame;
    const int scanBytes = StartOfScanBytes(reply);
    frame.Feed(reply.bytes + scanBytes, reply.count - scanBytes);
    return RunScanCycle(state.scanTimeout, frame);
}

}  // namespace vexa
