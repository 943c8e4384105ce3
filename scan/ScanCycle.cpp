// The scan cycle, a loop around the receiver: it moves bytes, delivers and
// sends what the receiver says. Nothing here allocates: the reads (in
// RunReceiver) and the composed text live in fixed buffers on the stack.
#include "ScanCycle.h"

#include "delivery/Desktop.h"
#include "delivery/ResultDelivery.h"
#include "link/CommandExchange.h"
#include "platform/Platform.h"
#include "protocol/SymbologyTable.h"
#include "state/TextFields.h"

namespace vexa {

namespace {

const size_t kDataCapacity = VEXA_DECODE_DATA_UNITS;
const size_t kRawDataCapacity = VEXA_DECODE_RAW_DATA_UNITS;
const size_t kNameCapacity = VEXA_DECODE_SYMBOLOGY_NAME_UNITS;

// Says why the scan fails, and fails it.
int Fail(platform::Failure why) {
    platform::Active().ReportFailure(why);
    return 0;
}

VEXA_DECODE_STATIC_ASSERT(kSoundPathCapacity - 1 <= delivery::kMostSoundPathUnits, sound_path_fits_the_desktop);

void PlayIfEnabled(const DecoderState& state, const VEXA_WCHAR* path) {
    if (path[0] != 0 && state.settings.beepEnable != 0) delivery::Active().PlaySoundFile(path);
}

void FillRecord(DECODE_RESULT& record, const FrameDecode& decode) {
    for (size_t i = 0; i < kDataCapacity; ++i) record.Data[i] = 0;
    for (size_t i = 0; i < kRawDataCapacity; ++i) record.RawData[i] = 0;
    // An unknown code type leaves the symbology of the previous decode; the
    // name overwrites only as many units as it has, terminator included.
    const SymbologyEntry* symbology = FindByEngineType(decode.payload[0]);
    if (symbology != 0) {
        record.SymbologyId = symbology->id;
        record.CodeIdChar = static_cast<VEXA_WCHAR>(symbology->codeIdChar);
        WidenAscii(record.SymbologyName, kNameCapacity, symbology->name);
    }
    const Byte* data = decode.payload + 1;
    const size_t dataCount = static_cast<size_t>(decode.payloadLength - 1);
    for (size_t i = 0; i < dataCount; ++i) {
        // Data keeps its terminator: the first 259 units, RawData all 3900.
        if (i + 1 < kDataCapacity) record.Data[i] = data[i];
        if (i < kRawDataCapacity) record.RawData[i] = data[i];
    }
    // As callers have always read it, for a decode in parts as for one packet.
    record.DataLength = VEXA_DECODE_DATA_LENGTH(dataCount);
}

// Answers the engine as soon as the display has taken the first keys: a long
// typing must not outlast the engine's patience (2 s).
class AnswerOnFirstKeys : public delivery::TypingObserver {
public:
    AnswerOnFirstKeys(DecoderState& state, Receiver& receiver) : state_(state), receiver_(receiver) {}

    void FirstKeysTaken() {
        receiver_.Delivered(true);
        (void)RunReceiver(state_.link, receiver_, state_.packets);
    }

private:
    DecoderState& state_;
    Receiver& receiver_;
};

// Fills the record, delivers it and tells the receiver whether the
// application has it (at the first keys, for key strokes); how the
// delivery went.
delivery::DeliveryOutcome DeliverDecode(DecoderState& state, Receiver& receiver) {
    FillRecord(state.result, receiver.Decode());
    AnswerOnFirstKeys observer(state, receiver);
    const delivery::DeliveryOutcome delivered = DeliverResult(state, &observer);
    receiver.Delivered(delivered == delivery::kDelivered);
    return delivered;
}

// What the application reads after a delivery that failed, by
// DeliveryOutcome: where it must look differs.
const platform::Failure kDeliveryFailures[] = {
    platform::kFailureNotDelivered,        // kDelivered (not a failure)
    platform::kFailureNoDesktop,           // kNoDesktop
    platform::kFailureNoClipboardProgram,  // kNoClipboardProgram
    platform::kFailureNotTypable,          // kNotTypable
    platform::kFailureNotDelivered,        // kNotTaken
};

// A scan that ends without a decode leaves the engine scanning: tell it to
// stop, or a decode it makes later goes unanswered.
int EndWithoutDecode(DecoderState& state, platform::Failure why) {
    // The scan during which the device went away waited out its time-out,
    // as on a silent line; nothing is there to stop, and no sound says
    // "nothing scanned".
    if (state.link.Gone()) return Fail(platform::kFailureDeviceGone);
    (void)SendToAwakeEngine(state.link, state.packets[kPacketStopDecode]);
    if (why == platform::kFailureNoDecode) PlayIfEnabled(state, state.settings.failureSound);
    return Fail(why);
}

}  // namespace

int RunScanCycle(DecoderState& state, Receiver& receiver) {
    delivery::DeliveryOutcome delivered = delivery::kNotTaken;
    ReceiverStep step = RunReceiver(state.link, receiver, state.packets);
    while (step.action == kActionDeliver) {
        delivered = DeliverDecode(state, receiver);
        step = RunReceiver(state.link, receiver, state.packets);
    }
    switch (step.outcome) {
        case kOutcomeDecoded:
            if (delivered != delivery::kDelivered) break;
            PlayIfEnabled(state, state.settings.successSound);
            return 1;
        case kOutcomeNotDelivered: break;
        default: {
            platform::Failure why = platform::kFailureNoDecode;
            (void)FailureOf(step.outcome, &why);
            return EndWithoutDecode(state, why);
        }
    }
    return Fail(kDeliveryFailures[delivered]);
}

int Trigger(DecoderState& state, int start) {
    if (start == 0) return Fail(platform::kFailureInvalidValue);
    if (!state.link.IsOpen()) return Fail(platform::kFailureLinkClosed);
    // Once gone, at once and for its own reason, never "refused": an
    // application looping on scans can tell, and pause.
    if (state.link.Gone()) return Fail(platform::kFailureDeviceGone);
    Receiver receiver(state.answered, state.link.BaudRate());
    const ReceiverOutcome reply = SendCommand(state.link, state.packets, kPacketStartDecode, receiver);
    if (state.link.Gone()) return Fail(platform::kFailureDeviceGone);
    if (reply != kOutcomeAcknowledged) {
        // The engine may have started all the same; a failed scan is still 0.
        (void)SendCommand(state.link, state.packets, kPacketStopDecode, receiver);
        platform::Failure why = platform::kFailureNoAnswer;
        (void)FailureOf(reply, &why);
        // A refusal of start decode is a refused scan (a disabled engine
        // denies it).
        return Fail(why == platform::kFailureDenied ? platform::kFailureRefused : why);
    }
    // Input before start decode was discarded; a decode right behind the
    // acknowledgement is this scan's, and the receiver carries it.
    receiver.StartScan(platform::Active().NowMilliseconds(), state.settings.scanTimeout);
    return RunScanCycle(state, receiver);
}

}  // namespace vexa
