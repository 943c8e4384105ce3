// Fuzzes a whole scan: Vexa_Decode_Trigger on the test double, with any
// settings, and an engine scripted from the receiver fuzzer's menu
// (EngineScript.h): start decode's answer among decode parts, decodes,
// resends, events, answers, corrupted packets, noise and pieces of packets.
// The double's engine answers no refusal itself, so its resends are items
// of the script. ASan watches every buffer on the way.
//
// Checked for every input: the return value against the delivery (1 only
// when the decode was delivered and the delivery did not fail); the record,
// byte for byte against a pattern it held before: untouched without a
// decode, else filled from a decode made of whole decode packets that were
// on the line; the delivery's text (prefix, data, suffix); the sounds; the
// failure reported; and what the host wrote: only its own packets (start
// and stop decode, each as sent again too, the acknowledgement, the
// refusals of cause 1 and 6), each with its wake-up byte, start decode
// first, the decode's answer last when one was taken, stop decode (and
// after it only answers) when the scan ended without one.
//
// When start decode is acknowledged (at once, or sent again as the engine
// asks for it, twice at most) and the times stand clear of the
// thresholds (see ReceiverModel.h), the independent walk of the rules gives
// the rest exactly: the decode, every answer written in order, the outcome,
// and the time the scan took on the double's clock.
//
// Input, all parts optional (missing bytes read as zero):
//   byte 0  settings: bits 0-1 result type (0, 1, 2 or 7), bit 2 no target
//           window, bit 3 beep enable, bit 4 sound files set, bit 5 the
//           clipboard fails, bit 6 typing fails
//   byte 1  scan time-out 100 + 39 b ms (at most 9999)
//   byte 2  prefix units (0 to 79), byte 3 suffix units (0 to 79)
//   byte 4  the packet the scan before answered, as the receiver fuzzer's
//   byte 5  start decode's answer and byte 6 its gap, as the receiver fuzzer's
//   then the prefix and the suffix, two bytes a unit, little-endian
//   then the engine's items, three bytes each (EngineScript.h), 64 at most.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineScript.h"
#include "Packets.h"
#include "ReceiverModel.h"
#include "ReferenceFraming.h"
#include "ScopedTestPlatform.h"
#include "exports/GlobalState.h"
#include "platform/Utf16.h"
#include "protocol/SymbologyTable.h"
#include "state/DecoderState.h"

namespace {

using vexa::model::Answer;
using vexa::model::Outcome;
using vexa::model::Step;
using vexa::platform::Bytes;
using vexa::platform::Call;
using vexa::platform::Op;
using vexa::delivery::DesktopCall;
using vexa::delivery::DesktopOp;
using vexa::delivery::Text16;
using vexa::testing::ScopedTestPlatform;

const VEXA_HWND kWindow = reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(0x5A5A));
const Text16 kSuccessSound = u"ok.wav";
const Text16 kFailureSound = u"fail.wav";
constexpr VEXA_ULONG kResultTypes[] = {RESULT_TYPE_MESSAGE, RESULT_TYPE_KEYBOARD, RESULT_TYPE_CLIPBOARD, 7};
// Start and stop decode sent again when the engine asks for them again:
// marked as resends (status 0x01), their checksums anew.
const Bytes kStartDecodeAgain = {0x04, 0xE4, 0x04, 0x01, 0xFF, 0x13};
const Bytes kStopDecodeAgain = {0x04, 0xE5, 0x04, 0x01, 0xFF, 0x12};

std::string g_context;

void Fail(const char* what) {
    std::fprintf(stderr, "scan: %s\n%s\n", what, g_context.c_str());
    std::abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
    Text16 Units(size_t count) {
        Text16 units;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t low = Byte();
            units.push_back(static_cast<VEXA_WCHAR>(low | (Byte() << 8)));
        }
        return units;
    }
    const uint8_t* Rest(size_t* count) {
        *count = size_ > used_ ? size_ - used_ : 0;
        return data_ + std::min(used_, size_);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

Text16 Stored(int (*get)(VEXA_WCHAR*, VEXA_ULONG*)) {
    VEXA_WCHAR buffer[vexa::kAffixCapacity];
    VEXA_ULONG length = 0;
    get(buffer, &length);
    return Text16(buffer, length);
}

// The record after taking a decode of `codeType` with `data` over `before`.
DECODE_RESULT Filled(const DECODE_RESULT& before, uint8_t codeType, const std::vector<uint8_t>& data) {
    DECODE_RESULT after = before;
    std::memset(after.Data, 0, sizeof after.Data);
    std::memset(after.RawData, 0, sizeof after.RawData);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i < 259) after.Data[i] = data[i];
        after.RawData[i] = data[i];
    }
    after.DataLength = static_cast<int32_t>(data.size() + 1);
    if (const vexa::SymbologyEntry* row = vexa::FindByEngineType(codeType)) {
        after.SymbologyId = row->id;
        after.CodeIdChar = row->codeIdChar;
        size_t i = 0;
        for (; row->name[i] != 0; ++i) after.SymbologyName[i] = static_cast<unsigned char>(row->name[i]);
        after.SymbologyName[i] = 0;
    }
    return after;
}

// The prefix, every data unit but zeros, the suffix: never cut.
Text16 Composed(const Text16& prefix, const DECODE_RESULT& record, const Text16& suffix) {
    Text16 text = prefix;
    for (int i = 0; i + 1 < record.DataLength; ++i) {
        if (record.RawData[i] != 0) text.push_back(record.RawData[i]);
    }
    return text + suffix;
}

bool IsDelivery(DesktopOp op) {
    return op == DesktopOp::PostNotification || op == DesktopOp::TypeText || op == DesktopOp::Clipboard;
}

std::vector<DesktopCall> Deliveries(const std::vector<DesktopCall>& calls) {
    std::vector<DesktopCall> found;
    for (const DesktopCall& call : calls) {
        if (IsDelivery(call.op)) found.push_back(call);
    }
    return found;
}

void CheckDelivery(const std::vector<DesktopCall>& got, VEXA_ULONG type, bool window, const Text16& text) {
    if (type == RESULT_TYPE_MESSAGE) {
        Require(got.size() == (window ? 1u : 0u), "not one notification");
        if (window) {
            Require(got[0].op == DesktopOp::PostNotification &&
                        got[0].value == static_cast<int64_t>(reinterpret_cast<intptr_t>(kWindow)),
                    "notification to the wrong target");
        }
    } else if (type == RESULT_TYPE_KEYBOARD || type == RESULT_TYPE_CLIPBOARD) {
        Require(got.size() == 1 &&
                    got[0].op == (type == RESULT_TYPE_KEYBOARD ? DesktopOp::TypeText : DesktopOp::Clipboard),
                "not one delivery of the text");
        Require(got[0].text == text, "delivered other text");
    } else {
        Require(got.empty(), "delivered with a result type that delivers nothing");
    }
}

int SoundsOf(const std::vector<DesktopCall>& calls, const Text16& path) {
    int played = 0;
    for (const DesktopCall& call : calls) played += call.op == DesktopOp::PlaySound && call.text == path ? 1 : 0;
    return played;
}

// The host's packets in what it wrote, each behind its wake-up byte; fails
// on anything else.
std::vector<Bytes> HostPackets(const Bytes& written) {
    const Bytes known[] = {vexa::packets::kStartDecode, kStartDecodeAgain,        vexa::packets::kStopDecode,
                           kStopDecodeAgain,            vexa::packets::kHostAck,  vexa::packets::kHostAskAgain,
                           vexa::packets::kHostDeny};
    std::vector<Bytes> packets;
    size_t at = 0;
    while (at < written.size()) {
        Require(written[at] == vexa::kWakeUp, "a packet written without its wake-up byte");
        ++at;
        bool found = false;
        for (const Bytes& packet : known) {
            if (written.size() - at >= packet.size() &&
                std::equal(packet.begin(), packet.end(), written.begin() + static_cast<long>(at))) {
                packets.push_back(packet);
                at += packet.size();
                found = true;
                break;
            }
        }
        Require(found, "the host wrote a packet that is none of its own");
    }
    return packets;
}

const Bytes& AnswerPacket(Answer answer) {
    switch (answer) {
        case Answer::kAcknowledge: return vexa::packets::kHostAck;
        case Answer::kResend: return vexa::packets::kHostAskAgain;
        case Answer::kDeny: return vexa::packets::kHostDeny;
    }
    return vexa::packets::kHostAck;
}

bool IsAnswerPacket(const Bytes& packet) {
    return packet == vexa::packets::kHostAck || packet == vexa::packets::kHostAskAgain ||
           packet == vexa::packets::kHostDeny;
}

vexa::Answer LibraryAnswer(Answer answer) {
    return answer == Answer::kAcknowledge ? vexa::kAnswerAcknowledge
           : answer == Answer::kResend    ? vexa::kAnswerResend
                                          : vexa::kAnswerDeny;
}

int FailureOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::kDecoded: return 0;
        case Outcome::kNotDelivered: return 1000 + vexa::platform::kFailureNotDelivered;
        case Outcome::kNoDecode: return 1000 + vexa::platform::kFailureNoDecode;
        default: return 1000 + vexa::platform::kFailureMalformed;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t settings = input.Byte();
    const VEXA_ULONG type = kResultTypes[settings & 0x03];
    const bool window = (settings & 0x04) == 0;
    const bool beep = (settings & 0x08) != 0;
    const bool sounds = (settings & 0x10) != 0;
    const bool clipboardFails = (settings & 0x20) != 0;
    const bool keysFail = (settings & 0x40) != 0;
    const VEXA_ULONG timeout = std::min<VEXA_ULONG>(100 + 39u * input.Byte(), 9999);
    const size_t prefixUnits = input.Byte() % 80;
    const size_t suffixUnits = input.Byte() % 80;
    const uint8_t rememberedByte = input.Byte();
    const uint8_t answerByte = input.Byte();
    const uint8_t answerGap = input.Byte();
    Text16 prefix = input.Units(prefixUnits);
    Text16 suffix = input.Units(suffixUnits);
    size_t itemBytes = 0;
    const uint8_t* items = input.Rest(&itemBytes);

    vexa::model::Setup setup;
    setup.reply = true;
    setup.timeout = timeout;
    setup.baudRate = vexa::kDefaultBaudRate;
    setup.mostRead = vexa::model::kLongestPacket;  // the library's loop reads no more at once
    setup.waitsForTheRest = true;  // the double's wait, as a terminal's, ends once the bytes wanted are in
    setup.delivers =
        !((type == RESULT_TYPE_CLIPBOARD && clipboardFails) || (type == RESULT_TYPE_KEYBOARD && keysFail));
    setup.remembered = vexa::model::RememberedOf(rememberedByte);
    vexa::script::Script script(setup.baudRate, false, setup.remembered.packet);
    vexa::script::AddItems(script, items, itemBytes, true, answerByte, answerGap);
    const std::vector<vexa::script::Arrival>& arrivals = script.Arrivals();
    const vexa::model::Expected expected = vexa::model::Expect(setup, arrivals);
    g_context = "expected: " + vexa::model::Transcript(expected.steps) +
                (expected.exact ? "(exact)" : expected.inexact);
    Bytes line;
    for (const vexa::script::Arrival& arrival : arrivals) {
        line.insert(line.end(), arrival.bytes.begin(), arrival.bytes.end());
    }

    ScopedTestPlatform platform;
    platform->AcknowledgeCommands(true);
    if (Vexa_Decode_Init(1) != 1) Fail("Init failed on the double");
    if (Vexa_Decode_SetScanTimeout(timeout) != 1) Fail("SetScanTimeout failed on the double");
    platform->AcknowledgeCommands(false);
    prefix.push_back(0);
    suffix.push_back(0);
    Vexa_Decode_SetPrefix(prefix.data());
    Vexa_Decode_SetSuffix(suffix.data());
    Vexa_Decode_SetResultType(type);
    Vexa_Decode_SetResultTarget(window ? kWindow : nullptr);
    Vexa_Decode_SetBeepEnable(beep ? 1 : 0);
    if (sounds) {
        Vexa_Decode_SetBeepSuccessFile(kSuccessSound.c_str());
        Vexa_Decode_SetBeepFailFile(kFailureSound.c_str());
    }
    platform.Desktop().clipboardFails = clipboardFails;
    platform.Desktop().keysFail = keysFail;
    const Text16 storedPrefix = Stored(Vexa_Decode_GetPrefix);
    const Text16 storedSuffix = Stored(Vexa_Decode_GetSuffix);
    vexa::AnsweredPacket& answered = vexa::State().answered;
    vexa::ForgetAnswered(answered);
    if (!setup.remembered.packet.empty()) {
        std::memcpy(answered.bytes, setup.remembered.packet.data(), setup.remembered.packet.size());
        answered.size = static_cast<int>(setup.remembered.packet.size());
        answered.answer = LibraryAnswer(setup.remembered.answer);
    }

    // A record that no scan would write, so any stray write shows.
    DECODE_RESULT& record = vexa::State().result;
    std::memset(&record, 0xA5, sizeof record);
    const DECODE_RESULT before = record;

    // The script's time 0 is start decode's last byte: the wake-up pause in.
    const uint64_t startedAt = platform->elapsed;
    const uint64_t replyStart = startedAt + vexa::platform::kPauseMilliseconds;
    for (const vexa::script::Arrival& arrival : arrivals) platform->QueueAt(replyStart + arrival.at, arrival.bytes);

    platform.ClearCalls();
    platform->lastError = 0;
    const int result = Vexa_Decode_Trigger(1);
    const std::vector<Call>& calls = platform->calls;
    const std::vector<DesktopCall>& desktopCalls = platform.Desktop().calls;
    const uint64_t took = platform->elapsed - startedAt;
    Bytes wrote;
    for (const Call& call : calls) {
        if (call.op == Op::SerialWrite && !call.failed) wrote.push_back(static_cast<uint8_t>(call.value));
    }
    const std::vector<Bytes> packets = HostPackets(wrote);
    const std::vector<DesktopCall> delivered = Deliveries(desktopCalls);
    const int failure = platform->lastError;

    // What holds whatever the times.
    Require(!packets.empty() && packets.front() == vexa::packets::kStartDecode, "start decode not written first");
    const bool filled = std::memcmp(&record, &before, sizeof record) != 0;
    const bool takenDecode = failure == 0 || failure == 1000 + vexa::platform::kFailureNotDelivered;
    Require(result == (failure == 0 ? 1 : 0), "the result and the failure reported disagree");
    Require(filled == takenDecode, "the record written without a decode, or a decode not written");
    if (takenDecode) {
        Require(packets.back() == (result == 1 ? vexa::packets::kHostAck : vexa::packets::kHostDeny),
                "a decode not answered last as its delivery went");
        std::vector<uint8_t> decodeData;
        for (int i = 0; i + 1 < record.DataLength; ++i) decodeData.push_back(static_cast<uint8_t>(record.RawData[i]));
        vexa::reference::LinePackets linePackets(line);
        bool made = false;
        for (uint8_t codeType : linePackets.CodeTypes()) {
            const DECODE_RESULT candidate = Filled(before, codeType, decodeData);
            made = made ||
                   (linePackets.Make(codeType, decodeData) && std::memcmp(&record, &candidate, sizeof record) == 0);
        }
        Require(made, "the record is not a decode made of whole decode packets on the line");
        CheckDelivery(delivered, type, window, Composed(storedPrefix, record, storedSuffix));
        if (result == 0) Require(!setup.delivers, "a delivery failed that could not");
    } else {
        Require(delivered.empty(), "delivered without a decode");
        const auto stop = std::find(packets.begin(), packets.end(), vexa::packets::kStopDecode);
        const auto isAnswerOrStopAgain = [](const Bytes& packet) {
            return IsAnswerPacket(packet) || packet == kStopDecodeAgain;
        };
        Require(stop != packets.end() && std::all_of(stop + 1, packets.end(), isAnswerOrStopAgain),
                "a scan without a decode does not end with stop decode");
    }
    Require(SoundsOf(desktopCalls, kSuccessSound) == (result == 1 && beep && sounds ? 1 : 0), "success sound");
    Require(SoundsOf(desktopCalls, kFailureSound) ==
                (failure == 1000 + vexa::platform::kFailureNoDecode && beep && sounds ? 1 : 0),
            "failure sound");
    // The scan's own bound (see the receiver fuzzer), behind start decode's
    // exchange, its resends and stop decode's.
    const uint64_t longest = vexa::model::Wire(vexa::model::kLongestPacket, setup.baudRate) + vexa::model::kQuietLine;
    const uint64_t bound = vexa::platform::kPauseMilliseconds + 4 * vexa::model::kReplyWindow +
                           std::max<uint64_t>(timeout, script.LastArrival()) + 2 * longest +
                           vexa::model::ResendWait(setup.baudRate);
    Require(took <= bound, "the scan outlasted its bound");

    // FUZZ_SHOW=1 build/fuzz/fuzz/fuzz_trigger <file>: the rules' walk.
    if (std::getenv("FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "%s\ntook %llu ms, result %d, failure %d\nwrote:", g_context.c_str(),
                     static_cast<unsigned long long>(took), result, failure);
        for (const Call& call : calls) {
            if (call.op == Op::SerialWrite && !call.failed) {
                std::fprintf(stderr, " %02X", static_cast<unsigned>(call.value));
            }
        }
        std::fprintf(stderr, "\n");
    }
    if (!expected.exact || !expected.scans) return 0;
    // Start decode acknowledged: the rest as the rules walk it.
    std::vector<Bytes> expectedPackets = {vexa::packets::kStartDecode};
    for (const Step& step : expected.steps) {
        if (step.kind == Step::kAnswer) expectedPackets.push_back(AnswerPacket(step.answer));
        if (step.kind == Step::kEnd && step.outcome == Outcome::kResendCommand) {
            expectedPackets.push_back(kStartDecodeAgain);
        }
    }
    if (expected.outcome == Outcome::kNoDecode || expected.outcome == Outcome::kMalformed) {
        expectedPackets.push_back(vexa::packets::kStopDecode);
    }
    Require(packets == expectedPackets, "written packets differ from the rules' answers");
    Require(failure == FailureOf(expected.outcome), "the failure reported differs from the rules' outcome");
    Require(took == vexa::platform::kPauseMilliseconds + expected.endsAt, "the scan took another time");
    if (expected.delivered) {
        const DECODE_RESULT filledRecord = Filled(before, expected.codeType, expected.data);
        Require(std::memcmp(&record, &filledRecord, sizeof record) == 0, "record differs from the rules' decode");
    }
    const Bytes remembered(answered.bytes, answered.bytes + std::max(answered.size, 0));
    Require(remembered == expected.remembered.packet &&
                (remembered.empty() || answered.answer == LibraryAnswer(expected.remembered.answer)),
            "the packet remembered as answered differs from the rules'");
    return 0;
}
