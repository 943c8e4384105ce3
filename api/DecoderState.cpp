#include "DecoderState.h"

namespace vexa {

namespace {
// Zero-filled static storage with a constant initialiser: nothing runs at
// load but the registration of the destructor that closes the link.
DecoderState state;
}  // namespace

DecoderState& State() { return state; }

void DecoderState::SetDefaults() {
    scanTimeout = kDefaultScanTimeout;
    scanEnable = 1;
    resultTarget = nullptr;
    resultType = RESULT_TYPE_KEYBOARD;
    prefix[0] = 0;
    suffix[0] = 0;
    beepEnable = 1;
    successSound[0] = 0;
    failureSound[0] = 0;
}

void ResetState() {
    state.link.Close();
    state.initMode = 0;
    state.scanTimeout = 0;
    state.scanEnable = 0;
    state.resultTarget = nullptr;
    state.resultType = 0;
    state.result = DECODE_RESULT{};
    for (VEXA_WCHAR& unit : state.prefix) unit = 0;
    for (VEXA_WCHAR& unit : state.suffix) unit = 0;
    state.beepEnable = 0;
    for (VEXA_WCHAR& unit : state.successSound) unit = 0;
    for (VEXA_WCHAR& unit : state.failureSound) unit = 0;
    for (EnginePacket& packet : state.packets) packet = EnginePacket{};
}

}  // namespace vexa
