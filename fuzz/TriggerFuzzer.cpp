// Fuzzes a whole scan: Vexa_Decode_Trigger on the test double, with any
// settings and any engine bytes, cut into any number of polls. The outcome
// is worked out independently from the input and checked against the
// double's call log: the return value, the pauses spent, the record (byte for
// byte, against a pattern it held before), the delivery, the sounds and the
// host's acknowledgement. ASan watches every buffer on the way.
//
// Input, all parts optional (missing bytes read as zero):
//   byte 0  settings: bits 0-1 result type (0, 1, 2 or 7), bit 2 no target
//           window, bit 3 beep enable, bit 4 sound files set, bit 5 the
//           clipboard fails, bit 6 typing fails
//   byte 1  scan time-out 100 + 4 * b ms (at most 12 polls)
//   byte 2  prefix units (0 to 79), byte 3 suffix units (0 to 79)
//   byte 4  pieces c (0 to 15), then c piece lengths
//   then the prefix and the suffix, two bytes a unit, little-endian
//   then the engine's bytes. Piece 0 arrives with the reply to start decode
//   (an acknowledgement in it is the engine's; without one start decode is
//   not acknowledged; bytes before an acknowledgement packet in it are not
//   the scan's), piece k at poll k; the last piece takes the rest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Packets.h"
#include "ReferenceFraming.h"
#include "ScopedTestPlatform.h"
#include "exports/GlobalState.h"
#include "platform/Utf16.h"
#include "protocol/SymbologyTable.h"
#include "state/DecoderState.h"

namespace {

using vexa::packets::Concat;
using vexa::platform::Bytes;
using vexa::platform::Call;
using vexa::platform::Op;
using vexa::platform::TestPlatform;
using vexa::reference::Ending;
using vexa::testing::ScopedTestPlatform;
using vexa::platform::Text16;

constexpr size_t kReplyRead = 260;  // one acknowledgement read
constexpr size_t kComposedRoom = 259;
constexpr size_t kLongestLine = 2048;  // keeps every poll under the drain's cap
const Bytes kHostAck = vexa::packets::Woken(vexa::packets::kHostAck);
const Bytes kStartDecode = vexa::packets::Woken(vexa::packets::kStartDecode);
const Bytes kStopDecode = vexa::packets::Woken(vexa::packets::kStopDecode);
const VEXA_HWND kWindow = reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(0x5A5A));
const Text16 kSuccessSound = u"ok.wav";
const Text16 kFailureSound = u"fail.wav";
constexpr VEXA_ULONG kResultTypes[] = {RESULT_TYPE_MESSAGE, RESULT_TYPE_KEYBOARD, RESULT_TYPE_CLIPBOARD, 7};

void Fail(const char* what) {
    std::fprintf(stderr, "scan: %s\n", what);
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
    Bytes Rest(size_t most) {
        const size_t left = size_ > used_ ? size_ - used_ : 0;
        const size_t taken = left < most ? left : most;
        Bytes rest(data_ + used_, data_ + used_ + taken);
        used_ += taken;
        return rest;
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

// The record after taking `packet` over `before`.
DECODE_RESULT Filled(const DECODE_RESULT& before, const uint8_t* packet) {
    DECODE_RESULT after = before;
    const size_t length = packet[0];
    std::memset(after.Data, 0, sizeof after.Data);
    std::memset(after.RawData, 0, sizeof after.RawData);
    for (size_t i = 5; i < length; ++i) {
        after.Data[i - 5] = packet[i];
        after.RawData[i - 5] = packet[i];
    }
    after.DataLength = static_cast<int32_t>(length - 4);
    if (const vexa::SymbologyEntry* row = vexa::FindByEngineType(packet[4])) {
        after.SymbologyId = row->id;
        after.CodeIdChar = row->codeIdChar;
        size_t i = 0;
        for (; row->name[i] != 0; ++i) after.SymbologyName[i] = static_cast<unsigned char>(row->name[i]);
        after.SymbologyName[i] = 0;
    }
    return after;
}

// Prefix, data up to its first zero, suffix; cut, never inside a pair.
Text16 Composed(const Text16& prefix, const DECODE_RESULT& record, const Text16& suffix) {
    Text16 text = prefix;
    for (size_t i = 0; i < 260 && record.Data[i] != 0; ++i) text.push_back(record.Data[i]);
    text += suffix;
    if (text.size() > kComposedRoom) {
        text.resize(kComposedRoom);
        if (vexa::IsHighSurrogate(text.back())) text.pop_back();
    }
    return text;
}

bool IsDelivery(Op op) { return op == Op::PostNotification || op == Op::TypeText || op == Op::Clipboard; }

std::vector<Call> Deliveries(const std::vector<Call>& calls) {
    std::vector<Call> found;
    for (const Call& call : calls) {
        if (IsDelivery(call.op)) found.push_back(call);
    }
    return found;
}

void CheckDelivery(const std::vector<Call>& got, VEXA_ULONG type, bool window, const Text16& text) {
    if (type == RESULT_TYPE_MESSAGE) {
        Require(got.size() == (window ? 1u : 0u), "not one notification");
        if (window) {
            Require(got[0].op == Op::PostNotification &&
                        got[0].value == static_cast<int64_t>(reinterpret_cast<intptr_t>(kWindow)),
                    "notification to the wrong target");
        }
    } else if (type == RESULT_TYPE_KEYBOARD || type == RESULT_TYPE_CLIPBOARD) {
        Require(got.size() == 1 && got[0].op == (type == RESULT_TYPE_KEYBOARD ? Op::TypeText : Op::Clipboard),
                "not one delivery of the text");
        Require(got[0].text == text, "delivered other text");
    } else {
        Require(got.empty(), "delivered with a result type that delivers nothing");
    }
}

size_t Occurrences(const Bytes& haystack, const Bytes& needle) {
    size_t found = 0;
    for (size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
        if (std::memcmp(&haystack[at], needle.data(), needle.size()) == 0) ++found;
    }
    return found;
}

int SoundsOf(const std::vector<Call>& calls, const Text16& path) {
    int played = 0;
    for (const Call& call : calls) played += call.op == Op::PlaySound && call.text == path ? 1 : 0;
    return played;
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
    const VEXA_ULONG timeout = 100 + 4 * static_cast<VEXA_ULONG>(input.Byte());
    const size_t prefixUnits = input.Byte() % 80;
    const size_t suffixUnits = input.Byte() % 80;
    const size_t pieceCount = input.Byte() % 16;
    std::vector<size_t> pieceLengths;
    for (size_t i = 0; i < pieceCount; ++i) pieceLengths.push_back(input.Byte());
    Text16 prefix = input.Units(prefixUnits);
    Text16 suffix = input.Units(suffixUnits);
    const Bytes line = input.Rest(kLongestLine);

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
    platform->clipboardFails = clipboardFails;
    platform->keysFail = keysFail;
    const Text16 storedPrefix = Stored(Vexa_Decode_GetPrefix);
    const Text16 storedSuffix = Stored(Vexa_Decode_GetSuffix);

    // A record that no scan would write, so any stray write shows.
    DECODE_RESULT& record = vexa::State().result;
    std::memset(&record, 0xA5, sizeof record);
    const DECODE_RESULT before = record;

    // The pieces, and when each becomes readable: piece 0 with the reply to
    // start decode (one read of at most 260 bytes), piece k at poll k.
    const int startPause = platform->pauses;
    std::vector<size_t> available;  // line bytes the frame has seen after poll k
    size_t offset = 0;
    for (size_t piece = 0; piece <= pieceCount; ++piece) {
        const size_t left = line.size() - offset;
        size_t length = piece < pieceCount ? pieceLengths[piece] : left;
        if (length > left) length = left;
        platform->QueueAfterPause(startPause + 2 + static_cast<int>(piece),
                                  Bytes(line.begin() + static_cast<long>(offset),
                                        line.begin() + static_cast<long>(offset + length)));
        offset += length;
        available.push_back(piece == 0 && length > kReplyRead ? kReplyRead : offset);
    }
    const auto seenAfter = [&](size_t poll) { return poll < available.size() ? available[poll] : offset; };

    const size_t reply = available[0];
    const size_t scanStart = vexa::reference::ScanStart(line, reply);
    const bool acknowledged = scanStart != 0;

    const size_t callsBefore = platform->calls.size();
    const int result = Vexa_Decode_Trigger(1);
    const std::vector<Call> calls(platform->calls.begin() + static_cast<long>(callsBefore), platform->calls.end());
    const int pauses = platform->pauses - startPause;
    Bytes written;  // by the scan
    for (const Call& call : calls) {
        if (call.op == Op::SerialWrite && !call.failed) written.push_back(static_cast<uint8_t>(call.value));
    }
    const std::vector<Call> delivered = Deliveries(calls);

    if (!acknowledged) {
        Require(result == 0, "a scan without acknowledgement succeeded");
        Require(pauses == 4, "not acknowledged: not exactly the two exchanges");
        Require(written == Concat(kStartDecode, kStopDecode), "not start decode, then stop decode");
        Require(delivered.empty(), "delivered without acknowledgement");
        Require(std::memcmp(&record, &before, sizeof record) == 0, "record written without a decode");
        Require(SoundsOf(calls, kSuccessSound) + SoundsOf(calls, kFailureSound) == 0, "sound without a scan");
        return 0;
    }

    // The cycle polls until the time-out; a packet then in flight is read to
    // its end: for the time its rest takes at 9600 baud, plus one poll.
    const vexa::reference::Reading verdict = vexa::reference::ReadLine(line.data(), line.size(), scanStart);
    const auto decidedBy = [&](size_t poll) {
        return verdict.ending != Ending::kNeedMore && seenAfter(poll) >= verdict.decidedAt;
    };
    size_t poll = 0;
    size_t elapsed = 0;
    size_t deadline = timeout;
    bool restAwaited = false;
    bool timedOut = false;
    while (!decidedBy(poll)) {
        if (elapsed >= deadline) {
            const size_t rest = vexa::reference::BytesStillExpected(line.data(), scanStart, seenAfter(poll));
            if (rest == 0 || restAwaited) {
                timedOut = true;
                break;
            }
            deadline = elapsed + (rest * 10 * 1000 + 9599) / 9600 + 100;
            restAwaited = true;
        }
        ++poll;
        elapsed += 100;
    }
    const bool taken = !timedOut && verdict.ending == Ending::kPacket;
    const bool deliveryFails =
        taken && ((type == RESULT_TYPE_CLIPBOARD && clipboardFails) || (type == RESULT_TYPE_KEYBOARD && keysFail));
    const bool success = taken && !deliveryFails;

    Require(result == (success ? 1 : 0), "wrong scan result");
    Require(pauses == 2 + static_cast<int>(poll) + (success ? 1 : 0), "wrong number of pauses");
    Require(Occurrences(written, kHostAck) == (success ? 1u : 0u), "host acknowledgement not exactly when delivered");
    const Bytes& last = success ? kHostAck : kStopDecode;
    if (success || !taken) {
        Require(written.size() >= kStartDecode.size() + last.size() &&
                    std::memcmp(&written[written.size() - last.size()], last.data(), last.size()) == 0,
                success ? "the host acknowledgement is not the last thing written"
                        : "a scan without a decode did not end with stop decode");
    }
    Require(Occurrences(written, kStopDecode) == (taken ? 0u : 1u), "stop decode not exactly when nothing was taken");
    Require(SoundsOf(calls, kSuccessSound) == (success && beep && sounds ? 1 : 0), "success sound");
    Require(SoundsOf(calls, kFailureSound) == (timedOut && beep && sounds ? 1 : 0), "failure sound");

    if (!taken) {
        Require(delivered.empty(), "delivered without a decode");
        Require(std::memcmp(&record, &before, sizeof record) == 0, "record written without a decode");
        return 0;
    }
    const DECODE_RESULT expected = Filled(before, &line[verdict.packetStart]);
    Require(std::memcmp(&record, &expected, sizeof record) == 0, "record differs from the packet");
    CheckDelivery(delivered, type, window, Composed(storedPrefix, expected, storedSuffix));
    return 0;
}
