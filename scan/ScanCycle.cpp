// The scan cycle. Nothing here allocates: the frame, the reads and the
// composed text live in fixed buffers on the caller's stack.
#include "ScanCycle.h"

#include "link/CommandExchange.h"
#include "platform/Platform.h"
#include "protocol/SymbologyTable.h"
#include "scan/ResultDelivery.h"
#include "state/Text.h"

namespace vexa {

namespace {

const int kReadChunk = 64;
// A device that floods the line cannot hold a poll for long; bytes left
// queued are read by the next poll, so nothing is lost.
const int kMostBytesPerPoll = 4096;

const size_t kDataCapacity = sizeof(DECODE_RESULT().Data) / sizeof(VEXA_WCHAR);
const size_t kRawDataCapacity = sizeof(DECODE_RESULT().RawData) / sizeof(VEXA_WCHAR);
const size_t kNameCapacity = sizeof(DECODE_RESULT().SymbologyName) / sizeof(VEXA_WCHAR);

// The gap allowed between the parts of a decode: an engine that sends no
// next part within it has stopped halfway.
const VEXA_ULONG kPartGapMilliseconds = 1000;

// Feeds bytes to the frame and acknowledges at once every part of a decode
// they complete: the engine waits for that before it sends the next part.
// It is awake and sending, so no pause, and no input is dropped.
void FeedAndAcknowledgeParts(DecoderState& state, FrameReader& frame, const Byte* bytes, int count) {
    const int partsBefore = frame.PartsTaken();
    frame.Feed(bytes, count);
    for (int part = partsBefore; part < frame.PartsTaken(); ++part) {
        (void)SendToAwakeEngine(state.link, state.packets[kPacketAcknowledge]);
    }
}

// Reads what the link has queued into the frame until the link is empty or
// the frame is decided.
FrameStatus Drain(DecoderState& state, FrameReader& frame) {
    Byte chunk[kReadChunk];
    int total = 0;
    while (frame.Status() == kNeedMore && total < kMostBytesPerPoll) {
        const int got = state.link.Read(chunk, kReadChunk);
        if (got <= 0) break;
        total += got;
        FeedAndAcknowledgeParts(state, frame, chunk, got);
    }
    return frame.Status();
}

void PlayIfEnabled(const DecoderState& state, const VEXA_WCHAR* path) {
    if (path[0] != 0 && state.settings.beepEnable != 0) platform::Active().PlaySoundFile(path);
}

void FillRecord(DECODE_RESULT& record, const FrameDecode& packet) {
    for (size_t i = 0; i < kDataCapacity; ++i) record.Data[i] = 0;
    for (size_t i = 0; i < kRawDataCapacity; ++i) record.RawData[i] = 0;
    // An unknown code type leaves the symbology of the previous decode; the
    // name overwrites only as many units as it has, terminator included.
    const SymbologyEntry* symbology = FindByEngineType(packet.payload[0]);
    if (symbology != 0) {
        record.SymbologyId = symbology->id;
        record.CodeIdChar = static_cast<VEXA_WCHAR>(symbology->codeIdChar);
        WidenAscii(record.SymbologyName, kNameCapacity, symbology->name);
    }
    const Byte* data = packet.payload + 1;
    const size_t dataCount = static_cast<size_t>(packet.payloadLength - 1);
    for (size_t i = 0; i < dataCount; ++i) {
        // Data keeps its terminator: the first 259 units, RawData all 3900.
        if (i + 1 < kDataCapacity) record.Data[i] = data[i];
        if (i < kRawDataCapacity) record.RawData[i] = data[i];
    }
    // One more than the data bytes, as callers have always read it, for a
    // decode in parts as for one packet.
    record.DataLength = packet.payloadLength;
}

int TakeDecode(DecoderState& state, const FrameDecode& packet) {
    FillRecord(state.result, packet);
    if (DeliverResult(state) == 0) {
        platform::Active().ReportFailure(platform::kFailureNotDelivered);
        return 0;
    }
    (void)SendCommand(state.link, state.packets[kPacketAcknowledge], 0);
    PlayIfEnabled(state, state.settings.successSound);
    return 1;
}

// A scan that ends without a decode leaves the engine scanning: tell it to
// stop, or a decode it makes later goes unacknowledged.
int EndWithoutDecode(DecoderState& state, platform::Failure why) {
    (void)SendToAwakeEngine(state.link, state.packets[kPacketStopDecode]);
    if (why == platform::kFailureNoDecode) PlayIfEnabled(state, state.settings.failureSound);
    platform::Active().ReportFailure(why);
    return 0;
}

}  // namespace

int RunScanCycle(DecoderState& state, VEXA_ULONG timeoutMs, FrameReader& frame) {
    platform::Platform& os = platform::Active();
    // Until a decode begins, the scan's time-out; once it has, each next
    // part must come within the gap of the one before, however long the
    // whole takes: 3900 bytes take more than 4 s at 9600 baud.
    VEXA_ULONG deadline = os.NowMilliseconds() + timeoutMs;
    int partsSeen = frame.PartsTaken();
    if (partsSeen > 0) deadline = os.NowMilliseconds() + kPartGapMilliseconds;
    bool restAwaited = false;
    // Bytes of the packet in flight at the last wait: the same again means
    // nothing came, and the next wait is for input, not for their time.
    int inFlightBefore = -1;
    // The engine writes a packet without a pause, so one whose bytes stop
    // for as long as the gap between parts is not coming: noise took the
    // place of its length byte. It fails the scan then, not at the time-out.
    VEXA_ULONG packetGivenUpAt = 0;
    FrameStatus status = frame.Status();
    while (status == kNeedMore) {
        const VEXA_ULONG now = os.NowMilliseconds();
        if (frame.PartsTaken() != partsSeen) {
            partsSeen = frame.PartsTaken();
            deadline = now + kPartGapMilliseconds;
            restAwaited = false;
        }
        const int inFlight = frame.BytesStillExpected();
        if (inFlight > 0 && inFlight != inFlightBefore) {
            packetGivenUpAt = now + state.link.WireMilliseconds(inFlight) + kPartGapMilliseconds;
        }
        if (inFlight > 0 && platform::Reached(now, packetGivenUpAt)) break;
        if (platform::Reached(now, deadline)) {
            // A packet already arriving is read to its end: the engine made
            // that decode in time.
            if (inFlight == 0 || restAwaited) break;
            deadline = now + state.link.WireMilliseconds(inFlight) + platform::kPauseMilliseconds;
            restAwaited = true;
        }
        const VEXA_ULONG waitEnds =
            inFlight > 0 && !platform::Reached(packetGivenUpAt, deadline) ? packetGivenUpAt : deadline;
        state.link.WaitForMore(inFlight == inFlightBefore ? 0 : inFlight, waitEnds - now);
        inFlightBefore = inFlight;
        status = Drain(state, frame);
    }
    if (status == kDecoded) return TakeDecode(state, frame.Decode());
    // Bytes that never became a whole packet, or a decode begun and never
    // finished, are refused as malformed: the line sent something.
    const bool begun = frame.PartsTaken() > 0 || frame.BytesStillExpected() > 0;
    return EndWithoutDecode(state, status == kMalformed || begun ? platform::kFailureMalformed
                                                                   : platform::kFailureNoDecode);
}

int Trigger(DecoderState& state, int start) {
    if (start == 0) return 0;
    ReplyBytes reply;
    if (SendCommand(state.link, state.packets[kPacketStartDecode], 1, &reply) == 0) {
        // The engine may have started all the same; a failed scan is still 0.
        (void)SendCommand(state.link, state.packets[kPacketStopDecode], 1);
        if (state.link.IsOpen()) platform::Active().ReportFailure(platform::kFailureRefused);
        return 0;
    }
    // Input before start decode was discarded; a decode right behind the
    // acknowledgement is this scan's.
    FrameReader frame;
    const int scanBytes = StartOfScan(reply.bytes, reply.count);
    FeedAndAcknowledgeParts(state, frame, reply.bytes + scanBytes, reply.count - scanBytes);
    return RunScanCycle(state, state.settings.scanTimeout, frame);
}

}  // namespace vexa
