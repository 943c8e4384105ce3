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

int Exchange(vexa::PacketIndex packet) {
    DecoderState& state = State();
    return vexa::SendCommand(state.link, state.packets[packet], 1);
}

bool PacketsBuilt() { return State().packets[vexa::kPacketScanTimeout].totalLength != 0; }

}  // namespace

extern "C" {

int Vexa_Decode_Init(int mode) {
    DecoderState& state = State();
    state.settings.initMode = mode;
    if (mode != 1) return 1;
    state.settings = vexa::DefaultSettings(mode);
    // Rebuilt in place on every Init: nothing to allocate, nothing to leak.
    vexa::BuildAllPackets(state.packets);
    if (state.link.Open(vexa::kEnginePort, vexa::kEngineBaudRate) == 0) return 0;
    return Exchange(vexa::kPacketInit);
}

int Vexa_Decode_DeInit(void) {
    DecoderState& state = State();
    if (state.settings.initMode != 1 || state.link.IsOpen() == 0) return 0;
    state.link.Close();
    return 1;
}

int Vexa_Decode_SetFactoryDefault(void) { return Exchange(vexa::kPacketFactoryDefaults); }

int Vexa_Decode_SetScanTimeout(VEXA_ULONG milliseconds) {
    if (milliseconds < vexa::kShortestScanTimeout || milliseconds > vexa::kLongestScanTimeout) return 0;
    DecoderState& state = State();
    state.settings.scanTimeout = milliseconds;
    // Before the first Init there is no packet to carry the value yet.
    if (!PacketsBuilt()) return 0;
    // The engine counts its time-out in units of 100 ms.
    vexa::SetScanTimeoutUnits(state.packets[vexa::kPacketScanTimeout], static_cast<vexa::Byte>(milliseconds / 100));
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
