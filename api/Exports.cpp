// The 26 exported functions: flat C entry points over the one DecoderState.
#include "DecoderState.h"
#include "Text.h"
#include "VexaDecodeApi.h"
#include "engine/CommandExchange.h"
#include "scan/ScanCycle.h"
#include "scan/SymbologyTable.h"

using vexa::DecoderState;
using vexa::State;

namespace {

// Sends a packet already prepared in the state and hands SendCommand's result straight back, so
// exports that end here report the outcome of the exchange and not just of the stored setting.
int Exchange(vexa::PacketIndex packet) {
    DecoderState& state = State();
    return vexa::SendCommand(state.link, state.packets[packet], 1);
}

// Static storage starts at zero, so a totalLength of 0 means BuildAllPackets has not filled the
// array yet. ResetState brings that condition back.
bool PacketsBuilt() { return State().packets[vexa::kPacketScanTimeout].totalLength != 0; }

}  // namespace

extern "C" {

// The mode is recorded first, whatever it is. Any mode but 1 returns 1 at once with settings,
// packets and link untouched, and DeInit then answers 0 for it.
int Vexa_Decode_Init(int mode) {
    DecoderState& state = State();
    state.initMode = mode;
    if (mode != 1) return 1;
    // This discards settings made earlier, the result target and both affixes included, so callers
    // must apply theirs after Init(1).
    state.SetDefaults();
    // Rebuilt in place on every Init: nothing to allocate, nothing to leak.
    vexa::BuildAllPackets(state.packets);
    if (state.link.Open(vexa::kEnginePort, vexa::kEngineBaudRate) == 0) return 0;
    return Exchange(vexa::kPacketInit);
}

// Returns 1 only when it closes an open link after Init(1). Settings and packets stay as they
// were.
int Vexa_Decode_DeInit(void) {
    DecoderState& state = State();
    if (state.initMode != 1 || state.link.IsOpen() == 0) return 0;
    state.link.Close();
    return 1;
}

int Vexa_Decode_SetFactoryDefault(void) { return Exchange(vexa::kPacketFactoryDefaults); }

// Accepts 100 to 9999 inclusive; anything else returns 0 and changes nothing. The getter gives
// back the exact value while the engine receives whole units: 2550 is stored as 2550 but sent as
// 25, which is 2.5 seconds.
int Vexa_Decode_SetScanTimeout(VEXA_ULONG milliseconds) {
    if (milliseconds < vexa::kShortestScanTimeout || milliseconds > vexa::kLongestScanTimeout) {
        return 0;
    }
    DecoderState& state = State();
    state.scanTimeout = milliseconds;
    // Before the first Init there is no packet to carry the value yet.
    if (!PacketsBuilt()) return 0;
    // The engine counts its time-out in units of 100 ms.
    const uint8_t units = static_cast<uint8_t>(milliseconds / 100);
    vexa::EnginePacket& packet = state.packets[vexa::kPacketScanTimeout];
    // Both value bytes carry the same count. The largest accepted time-out, 9999, gives 99, so the
    // cast to one byte loses nothing.
    packet.bytes[vexa::kScanTimeoutValueOffset] = units;
    packet.bytes[vexa::kScanTimeoutValueOffset + 1] = units;
    // The packet is reused in place, so its checksum must follow every change of the value bytes
    // and precede the exchange.
    vexa::SetChecksum(packet.bytes, packet.totalLength);
    return Exchange(vexa::kPacketScanTimeout);
}

int Vexa_Decode_GetScanTimeout(VEXA_ULONG* milliseconds) {
    *milliseconds = State().scanTimeout;
    return 1;
}

int Vexa_Decode_Trigger(int start) { return vexa::Trigger(start); }

// The value is stored before the exchange, so GetEnable reports what was asked for even when the
// engine did not answer. Any nonzero value selects the enable packet: 5 enables and reads back as
// 5.
int Vexa_Decode_SetEnable(int enable) {
    State().scanEnable = enable;
    return Exchange(enable != 0 ? vexa::kPacketScanEnable : vexa::kPacketScanDisable);
}

int Vexa_Decode_GetEnable(int* enable) {
    *enable = State().scanEnable;
    return 1;
}

// Only stored, never sent to the engine.
int Vexa_Decode_SetResultTarget(VEXA_HWND window) {
    State().resultTarget = window;
    return 1;
}

int Vexa_Decode_GetResultTarget(VEXA_HWND* window) {
    *window = State().resultTarget;
    return 1;
}

int Vexa_Decode_SetResultType(VEXA_ULONG type) {
    State().resultType = type;
    return 1;
}

int Vexa_Decode_GetResultType(VEXA_ULONG* type) {
    *type = State().resultType;
    return 1;
}

int Vexa_Decode_GetResult(DECODE_RESULT* result) {
    *result = State().result;
    return 1;
}

// The capacity counts the terminator, so 64 units leave room for 63 of text.
int Vexa_Decode_SetPrefix(const VEXA_WCHAR* text) {
    vexa::StoreText(State().prefix, vexa::kAffixCapacity, text);
    return 1;
}

int Vexa_Decode_GetPrefix(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().prefix, vexa::kAffixCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SetSuffix(const VEXA_WCHAR* text) {
    vexa::StoreText(State().suffix, vexa::kAffixCapacity, text);
    return 1;
}

int Vexa_Decode_GetSuffix(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().suffix, vexa::kAffixCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SetBeepEnable(int enable) {
    State().beepEnable = enable;
    return 1;
}

int Vexa_Decode_GetBeepEnable(int* enable) {
    *enable = State().beepEnable;
    return 1;
}

// Only the path is kept; a result of 1 does not say that the file exists.
int Vexa_Decode_SetBeepSuccessFile(const VEXA_WCHAR* path) {
    vexa::StoreText(State().successSound, vexa::kSoundPathCapacity, path);
    return 1;
}

int Vexa_Decode_GetBeepSuccessFile(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().successSound, vexa::kSoundPathCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SetBeepFailFile(const VEXA_WCHAR* path) {
    vexa::StoreText(State().failureSound, vexa::kSoundPathCapacity, path);
    return 1;
}

int Vexa_Decode_GetBeepFailFile(VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    vexa::FetchText(State().failureSound, vexa::kSoundPathCapacity, buffer, length);
    return 1;
}

int Vexa_Decode_SymSetEnable(VEXA_ULONG /*symbologyId*/, int /*enable*/) { return 0; }

// Leaves the output unwritten, so callers must not read it after the 0.
int Vexa_Decode_SymGetEnable(VEXA_ULONG /*symbologyId*/, int* /*enable*/) { return 0; }

// There is no length parameter: the caller's buffer must hold the longest table name and its
// terminator. An unknown id returns 0 with the buffer untouched.
int Vexa_Decode_SymGetName(VEXA_ULONG symbologyId, VEXA_WCHAR* name) {
    const vexa::SymbologyEntry* entry = vexa::FindById(symbologyId);
    if (entry == nullptr) return 0;
    const VEXA_WCHAR* source = entry->name;
    // The test comes after the copy, so the terminator is copied too and an empty name still
    // writes one zero.
    do {
        *name++ = *source;
    } while (*source++ != 0);
    return 1;
}

}  // extern "C"
