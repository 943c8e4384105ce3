// The 26 exported functions: flat C entry points over the one DecoderState.
#include "GlobalState.h"
#include "VexaDecodeApi.h"
#include "link/CommandExchange.h"
#include "protocol/SymbologyTable.h"
#include "scan/ScanCycle.h"
#include "state/Text.h"

using vexa::DecoderState;
using vexa::State;

namespace {

// A command and its acknowledgement; without one, errno (GetLastError) says
// the engine did not answer.
int Exchange(vexa::PacketIndex packet) {
    DecoderState& state = State();
    const int acknowledged = vexa::SendCommand(state.link, state.packets[packet], 1);
    if (acknowledged == 0 && state.link.IsOpen()) vexa::platform::Active().ReportFailure(vexa::platform::kFailureNoAnswer);
    return acknowledged;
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
    // On failure the open's own error stays for the caller to read.
    if (state.link.Open(vexa::kEnginePort, vexa::kEngineBaudRate) == 0) return 0;
    return PutEngineInPacketMode();
}

int Vexa_Decode_DeInit(void) {
    DecoderState& state = State();
    if (state.settings.initMode != 1 || state.link.IsOpen() == 0) return 0;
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
    if (milliseconds < vexa::kShortestScanTimeout || milliseconds > vexa::kLongestScanTimeout) return 0;
    DecoderState& state = State();
    state.settings.scanTimeout = milliseconds;
    // Before the first Init there is no packet to carry the value yet.
    if (!PacketsBuilt()) return 0;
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

int Vexa_Decode_SymSetEnable(VEXA_ULONG /*symbologyId*/, int /*enable*/) { return 0; }

int Vexa_Decode_SymGetEnable(VEXA_ULONG /*symbologyId*/, int* /*enable*/) { return 0; }

int Vexa_Decode_SymGetName(VEXA_ULONG symbologyId, VEXA_WCHAR* name) {
    const vexa::SymbologyEntry* entry = vexa::FindById(symbologyId);
    if (entry == 0) return 0;
    vexa::WidenAscii(name, vexa::kLongestSymbologyName, entry->name);
    return 1;
}

}  // extern "C"
