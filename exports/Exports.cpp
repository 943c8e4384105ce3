// The exported functions, the 26 and the extension after them: flat C entry
// points over the one DecoderState.
#include "GlobalState.h"
#include "VexaDecodeApi.h"
#include "link/CommandExchange.h"
#include "protocol/SymbologyTable.h"
#include "scan/ScanCycle.h"
#include "state/TextFields.h"

using vexa::DecoderState;
using vexa::State;

namespace {

// Says why a call fails, and fails it.
int Fail(vexa::platform::Failure why) {
    vexa::platform::Active().ReportFailure(why);
    return 0;
}

// A command and its reply; when the engine does not take it, errno
// (GetLastError) says why: no answer, denied, unknown to the engine...
int Exchange(vexa::PacketIndex packet) {
    DecoderState& state = State();
    if (!state.link.IsOpen()) return Fail(vexa::platform::kFailureLinkClosed);
    if (state.link.Gone()) return Fail(vexa::platform::kFailureDeviceGone);
    vexa::Receiver receiver(state.answered, state.link.BaudRate());
    const vexa::ReceiverOutcome outcome = vexa::SendCommand(state.link, state.packets, packet, receiver);
    vexa::platform::Failure why = vexa::platform::kFailureNoAnswer;
    if (!vexa::FailureOf(outcome, &why)) return 1;
    // A device that went away during the exchange is why it got no answer.
    return Fail(state.link.Gone() ? vexa::platform::kFailureDeviceGone : why);
}

bool PacketsBuilt() { return State().packets[vexa::kPacketScanTimeout].totalLength != 0; }

// The engine's scan time-out follows the library's, as near as the
// engine's range allows; the library's own wait keeps the milliseconds.
void PrepareScanTimeout(DecoderState& state) {
    vexa::SetScanTimeout(state.packets[vexa::kPacketScanTimeout], state.settings.scanTimeout);
}

// Leaves the engine as the library believes it is: decode data in packets,
// and scans as long as the library waits for them. The answer is the init
// packet's; the time-out is sent only to an engine that answered, and is
// best effort.
int PutEngineInPacketMode() {
    if (Exchange(vexa::kPacketInit) == 0) return 0;
    PrepareScanTimeout(State());
    (void)Exchange(vexa::kPacketScanTimeout);
    return 1;
}

}  // namespace

extern "C" {

int Vexa_Decode_Init(int mode) {
    DecoderState& state = State();
    state.settings.initMode = mode;
    if (mode != 1) return 1;
    state.settings = vexa::DefaultSettings(mode);
    // Rebuilt in place on every Init: nothing to allocate, nothing to leak.
    vexa::BuildAllPackets(state.packets);
    // The device and speed asked for, not the ones open: an application
    // that corrects the name after a failed Init gets the new device.
    const VEXA_ULONG baudRate = vexa::BaudRateToOpen(state.line);
    // A device that went away is opened anew, even under the same name.
    if (!state.link.IsOpenOn(state.line.portName, static_cast<int>(baudRate)) || state.link.Gone()) {
        state.link.Close();
    }
    // On failure the open's own error stays for the caller to read.
    if (state.link.Open(state.line.portName, vexa::kEnginePort, static_cast<int>(baudRate)) == 0) return 0;
    // What an earlier line was answered is nothing to this one.
    vexa::ForgetAnswered(state.answered);
    return PutEngineInPacketMode();
}

int Vexa_Decode_DeInit(void) {
    DecoderState& state = State();
    if (state.settings.initMode != 1 || state.link.IsOpen() == 0) return Fail(vexa::platform::kFailureLinkClosed);
    state.link.Close();
    return 1;
}

// The engine's defaults put it back into bare data, after which no scan
// would work: packet mode and the library's time-out follow them.
int Vexa_Decode_SetFactoryDefault(void) {
    if (Exchange(vexa::kPacketFactoryDefaults) == 0) return 0;
    return PutEngineInPacketMode();
}

int Vexa_Decode_SetScanTimeout(VEXA_ULONG milliseconds) {
    if (milliseconds < vexa::kShortestScanTimeout || milliseconds > vexa::kLongestScanTimeout) {
        return Fail(vexa::platform::kFailureInvalidValue);
    }
    DecoderState& state = State();
    state.settings.scanTimeout = milliseconds;
    // Before the first Init there is no packet to carry the value yet.
    if (!PacketsBuilt()) return Fail(vexa::platform::kFailureLinkClosed);
    PrepareScanTimeout(state);
    return Exchange(vexa::kPacketScanTimeout);
}

int Vexa_Decode_GetScanTimeout(VEXA_ULONG* milliseconds) {
    *milliseconds = State().settings.scanTimeout;
    return 1;
}

int Vexa_Decode_Trigger(int start) { return vexa::Trigger(State(), start); }

int Vexa_Decode_SetEnable(int enable) {
    State().settings.scanEnable = enable;
    return Exchange(enable != 0 ? vexa::kPacketScanEnable : vexa::kPacketScanDisable);
}

int Vexa_Decode_GetEnable(int* enable) {
    *enable = State().settings.scanEnable;
    return 1;
}

int Vexa_Decode_SetResultTarget(VEXA_HWND window) {
    State().settings.resultTarget = window;
    return 1;
}

int Vexa_Decode_GetResultTarget(VEXA_HWND* window) {
    *window = State().settings.resultTarget;
    return 1;
}

int Vexa_Decode_SetResultType(VEXA_ULONG type) {
    State().settings.resultType = type;
    return 1;
}

int Vexa_Decode_GetResultType(VEXA_ULONG* type) {
    *type = State().settings.resultType;
    return 1;
}

int Vexa_Decode_GetResult(DECODE_RESULT* result) {
    *result = State().result;
    return 1;
}

int Vexa_Decode_SetPrefix(const VEXA_WCHAR* text) {
    vexa::StoreText(State().settings.prefix, vexa::kAffixCapacity, text);
    return 1;
}

int Vexa_Decode_GetPrefix(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().settings.prefix, vexa::kAffixCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SetSuffix(const VEXA_WCHAR* text) {
    vexa::StoreText(State().settings.suffix, vexa::kAffixCapacity, text);
    return 1;
}

int Vexa_Decode_GetSuffix(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().settings.suffix, vexa::kAffixCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SetBeepEnable(int enable) {
    State().settings.beepEnable = enable;
    return 1;
}

int Vexa_Decode_GetBeepEnable(int* enable) {
    *enable = State().settings.beepEnable;
    return 1;
}

int Vexa_Decode_SetBeepSuccessFile(const VEXA_WCHAR* path) {
    vexa::StoreText(State().settings.successSound, vexa::kSoundPathCapacity, path);
    return 1;
}

int Vexa_Decode_GetBeepSuccessFile(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().settings.successSound, vexa::kSoundPathCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SetBeepFailFile(const VEXA_WCHAR* path) {
    vexa::StoreText(State().settings.failureSound, vexa::kSoundPathCapacity, path);
    return 1;
}

int Vexa_Decode_GetBeepFailFile(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().settings.failureSound, vexa::kSoundPathCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SymSetEnable(VEXA_ULONG /*symbologyId*/, int /*enable*/) {
    return Fail(vexa::platform::kFailureNotSupported);
}

int Vexa_Decode_SymGetEnable(VEXA_ULONG /*symbologyId*/, int* /*enable*/) {
    return Fail(vexa::platform::kFailureNotSupported);
}

int Vexa_Decode_SymGetName(VEXA_ULONG symbologyId, VEXA_WCHAR* name) {
    const vexa::SymbologyEntry* entry = vexa::FindById(symbologyId);
    if (entry == 0) return Fail(vexa::platform::kFailureInvalidValue);
    vexa::WidenAscii(name, vexa::kLongestSymbologyName, entry->name);
    return 1;
}

// The extension ----------------------------------------------------------

int Vexa_Decode_SetPortName(const VEXA_WCHAR* name) {
    // Cut short, a name could name another device.
    if (vexa::TextLength(name, vexa::kPortNameCapacity) == vexa::kPortNameCapacity) {
        return Fail(vexa::platform::kFailureNameTooLong);
    }
    vexa::StoreText(State().line.portName, vexa::kPortNameCapacity, name);
    return 1;
}

int Vexa_Decode_GetPortName(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().line.portName, vexa::kPortNameCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SetBaudRate(VEXA_ULONG baudRate) {
    if (!vexa::IsSupportedBaudRate(baudRate)) return Fail(vexa::platform::kFailureInvalidValue);
    State().line.baudRate = baudRate;
    return 1;
}

int Vexa_Decode_GetBaudRate(VEXA_ULONG* baudRate) {
    *baudRate = vexa::BaudRateToOpen(State().line);
    return 1;
}

int Vexa_Decode_SetTextEncoding(VEXA_ULONG encoding) {
    if (encoding != VEXA_TEXT_BYTES && encoding != VEXA_TEXT_UTF8) return Fail(vexa::platform::kFailureInvalidValue);
    State().settings.textEncoding = encoding;
    return 1;
}

int Vexa_Decode_GetTextEncoding(VEXA_ULONG* encoding) {
    *encoding = State().settings.textEncoding;
    return 1;
}

}  // extern "C"
