// Fuzzes a whole scan: Vexa_Decode_Trigger on the test doubles, with any
// settings and any engine bytes, cut into pieces that arrive 100 ms apart.
// The outcome is worked out independently from the input and checked
// against the doubles' call logs and the line's clock: the return value, the time the
// scan took, the record (byte for byte, against a pattern it held before),
// the delivery, the sounds, and what the host wrote (acknowledgements,
// stop). ASan watches every buffer on the way.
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
//   (an acknowledgement packet in it is the engine's; without one start
//   decode is not acknowledged), piece k 100 k ms later; the last piece
//   takes the rest.
#include <algorithm>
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
#include "link/CommandExchange.h"
#include "protocol/SymbologyTable.h"
#include "state/DecoderState.h"
#include "platform/Utf16.h"

namespace {

using vexa::delivery::DesktopCall;
using vexa::delivery::DesktopOp;
using vexa::delivery::Text16;
using vexa::packets::Concat;
using vexa::platform::Bytes;
using vexa::platform::Call;
using vexa::platform::Op;
using vexa::reference::Ending;
using vexa::testing::ScopedTestPlatform;

constexpr size_t kLongestLine = 4096;  // keeps every poll within the drain's cap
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
    platform.Desktop().clipboardFails = clipboardFails;
    platform.Desktop().keysFail = keysFail;
    const Text16 storedPrefix = Stored(Vexa_Decode_GetPrefix);
    const Text16 storedSuffix = Stored(Vexa_Decode_GetSuffix);

    // A record that no scan would write, so any stray write shows.
    DECODE_RESULT& record = vexa::State().result;
    std::memset(&record, 0xA5, sizeof record);
    const DECODE_RESULT before = record;

    // The pieces, and when each becomes readable: piece 0 at the end of the
    // start-decode reply window (200 ms in: the exchange reads at most
    // ReplyBytes::kCapacity of its bytes), piece k 100 k ms after that.
    const uint64_t startedAt = platform->elapsed;
    std::vector<size_t> arrived;  // line bytes queued by piece k's arrival
    size_t offset = 0;
    for (size_t piece = 0; piece <= pieceCount; ++piece) {
        const size_t left = line.size() - offset;
        size_t length = piece < pieceCount ? pieceLengths[piece] : left;
        if (length > left) length = left;
        platform->QueueAt(startedAt + 200 + 100 * piece, Bytes(line.begin() + static_cast<long>(offset),
                                                              line.begin() + static_cast<long>(offset + length)));
        offset += length;
        arrived.push_back(offset);
    }
    // Bytes queued by `t` ms into the scan (which starts with the reply).
    const auto queuedBy = [&](uint64_t t) {
        const size_t piece = static_cast<size_t>(t / 100);
        return piece < arrived.size() ? arrived[piece] : offset;
    };
    // When the next bytes arrive after `t`; none: never.
    const auto nextArrival = [&](uint64_t t) {
        for (size_t piece = static_cast<size_t>(t / 100) + 1; piece < arrived.size(); ++piece) {
            if (arrived[piece] > arrived[piece - 1]) return static_cast<uint64_t>(100 * piece);
        }
        return UINT64_MAX;
    };

    const size_t reply = std::min<size_t>(arrived[0], vexa::ReplyBytes::kCapacity);  // one acknowledgement read
    size_t ackStart = 0;
    size_t ackEnd = 0;
    const bool acknowledged = vexa::reference::FindAcknowledgement(line, reply, &ackStart, &ackEnd);
    const size_t scanStart = vexa::reference::ScanStart(line, reply);

    platform.ClearCalls();
    platform->lastError = 0;
    const int result = Vexa_Decode_Trigger(1);
    const std::vector<Call>& calls = platform->calls;
    const std::vector<DesktopCall>& desktopCalls = platform.Desktop().calls;
    const uint64_t took = platform->elapsed - startedAt;
    Bytes written;  // by the scan
    for (const Call& call : calls) {
        if (call.op == Op::SerialWrite && !call.failed) written.push_back(static_cast<uint8_t>(call.value));
    }
    const std::vector<DesktopCall> delivered = Deliveries(desktopCalls);

    if (!acknowledged) {
        Require(result == 0, "a scan without acknowledgement succeeded");
        Require(took == 400, "not acknowledged: not exactly the two exchanges");
        Require(written == Concat(kStartDecode, kStopDecode), "not start decode, then stop decode");
        Require(delivered.empty(), "delivered without acknowledgement");
        Require(std::memcmp(&record, &before, sizeof record) == 0, "record written without a decode");
        Require(SoundsOf(desktopCalls, kSuccessSound) + SoundsOf(desktopCalls, kFailureSound) == 0,
                "sound without a scan");
        return 0;
    }

    // The scan, step by step: until the time-out, or once a part of a
    // decode is in, until one second after the last part; a packet in
    // flight then is read to its end (the time its rest takes on the wire,
    // plus 100 ms). Each wait ends when bytes arrive or after 100 ms at the
    // most, but with a packet in flight whose rest takes more than 2 ms, the
    // line is left alone for that time less 2 ms (once per progress). A
    // packet whose bytes stop is given up one second after its rest was
    // due, whatever the deadline.
    const vexa::reference::Reading verdict = vexa::reference::ReadLine(line.data(), line.size(), scanStart);
    // Milliseconds `bytes` take at the engine's rate, 10 bits a byte, rounded up.
    const auto wire = [](size_t bytes) {
        constexpr uint64_t kBaud = vexa::kDefaultBaudRate;
        return (static_cast<uint64_t>(bytes) * 10 * 1000 + kBaud - 1) / kBaud;
    };
    const auto partsIn = [&](size_t seen) {
        size_t parts = 0;
        for (size_t end : verdict.partEnds) parts += end <= seen ? 1 : 0;
        return parts;
    };
    size_t seen = reply;  // fed to the frame in Trigger
    const auto decided = [&] { return verdict.ending != Ending::kNeedMore && seen >= verdict.decidedAt; };
    uint64_t t = 0;
    size_t partsSeen = partsIn(seen);
    uint64_t deadline = partsSeen > 0 ? 1000 : timeout;
    bool restAwaited = false;
    long inFlightBefore = -1;
    uint64_t givenUpAt = 0;
    bool timedOut = false;
    bool stalled = false;
    while (!decided()) {
        if (partsIn(seen) != partsSeen) {
            partsSeen = partsIn(seen);
            deadline = t + 1000;
            restAwaited = false;
        }
        const size_t inFlight = vexa::reference::BytesStillExpected(line.data(), scanStart, seen);
        if (inFlight > 0 && static_cast<long>(inFlight) != inFlightBefore) givenUpAt = t + wire(inFlight) + 1000;
        if (inFlight > 0 && t >= givenUpAt) {
            stalled = true;
            break;
        }
        if (t >= deadline) {
            if (inFlight == 0 || restAwaited) {
                timedOut = true;
                break;
            }
            deadline = t + wire(inFlight) + 100;
            restAwaited = true;
        }
        const uint64_t left = (inFlight > 0 ? std::min(deadline, givenUpAt) : deadline) - t;
        if (static_cast<long>(inFlight) != inFlightBefore && wire(inFlight) > 2) {
            t += std::min(wire(inFlight) - 2, left);
        } else if (queuedBy(t) <= seen) {
            const uint64_t wait = std::min<uint64_t>(100, left);
            const uint64_t next = nextArrival(t);
            t = next <= t + wait ? next : t + wait;
        }
        inFlightBefore = static_cast<long>(inFlight);
        seen = queuedBy(t);
    }
    const bool taken = !timedOut && !stalled && verdict.ending == Ending::kDecoded;
    const bool deliveryFails =
        taken && ((type == RESULT_TYPE_CLIPBOARD && clipboardFails) || (type == RESULT_TYPE_KEYBOARD && keysFail));
    const bool success = taken && !deliveryFails;
    const size_t partsAcknowledged = partsIn(seen);
    // The rest of a packet in flight at the end (none once a packet decided the line).
    const size_t stillExpected = decided() ? 0 : vexa::reference::BytesStillExpected(line.data(), scanStart, seen);

    Require(result == (success ? 1 : 0), "wrong scan result");
    Require(took == 200 + t + (success ? 100 : 0), "the scan took another time");
    // Every part acknowledged as it came, then the decode, or a stop.
    Bytes expectedWritten = kStartDecode;
    for (size_t part = 0; part < partsAcknowledged; ++part) expectedWritten = Concat(expectedWritten, kHostAck);
    if (success) expectedWritten = Concat(expectedWritten, kHostAck);
    if (!taken) expectedWritten = Concat(expectedWritten, kStopDecode);
    Require(written == expectedWritten, "written bytes differ: acknowledgements of parts, of the decode, or stop");
    Require(SoundsOf(desktopCalls, kSuccessSound) == (success && beep && sounds ? 1 : 0), "success sound");
    const bool noDecodeAtAll = timedOut && partsAcknowledged == 0 && stillExpected == 0;
    Require(SoundsOf(desktopCalls, kFailureSound) == (noDecodeAtAll && beep && sounds ? 1 : 0), "failure sound");

    // Why it failed: nothing at all came, or something that is no decode.
    const bool malformed = decided() || partsAcknowledged > 0 || stillExpected > 0;
    const int failure = success         ? 0
                        : deliveryFails ? vexa::platform::kFailureNotDelivered
                        : malformed     ? vexa::platform::kFailureMalformed
                                        : vexa::platform::kFailureNoDecode;
    Require(platform->lastError == (success ? 0 : 1000 + failure), "the failure reported is another");
    if (!taken) {
        Require(delivered.empty(), "delivered without a decode");
        Require(std::memcmp(&record, &before, sizeof record) == 0, "record written without a decode");
        return 0;
    }
    const DECODE_RESULT expected = Filled(before, verdict.codeType, verdict.data);
    Require(std::memcmp(&record, &expected, sizeof record) == 0, "record differs from the packet");
    CheckDelivery(delivered, type, window, Composed(storedPrefix, expected, storedSuffix));
    // Delivered before the decode is acknowledged: only that acknowledgement
    // follows, and nothing when the delivery failed.
    if (!delivered.empty()) {
        Require(platform->WrittenAfter(delivered[0].sequence) == (success ? kHostAck : Bytes{}),
                "the acknowledgement is not the one write after the delivery");
    }
    return 0;
}
