// The one global state every exported function works on.
#pragma once

#include <cstdint>

#include "VexaDecodeApi.h"
#include "engine/EnginePacket.h"
#include "engine/SerialLink.h"

namespace vexa {

constexpr int kEnginePort = 3;
constexpr int kEngineBaudRate = 9600;

constexpr VEXA_ULONG kDefaultScanTimeout = 9900;
constexpr VEXA_ULONG kShortestScanTimeout = 100;
constexpr VEXA_ULONG kLongestScanTimeout = 9999;

constexpr int kAffixCapacity = 64;       // prefix and suffix, terminator included
constexpr int kSoundPathCapacity = 260;  // each sound file, terminator included

struct DecoderState {
    int32_t initMode = 0;
    VEXA_ULONG scanTimeout = 0;
    int32_t scanEnable = 0;
    VEXA_HWND resultTarget = nullptr;
    VEXA_ULONG resultType = 0;
    DECODE_RESULT result = {};
    VEXA_WCHAR prefix[kAffixCapacity] = {};
    VEXA_WCHAR suffix[kAffixCapacity] = {};
    int32_t beepEnable = 0;
    VEXA_WCHAR successSound[kSoundPathCapacity] = {};
    VEXA_WCHAR failureSound[kSoundPathCapacity] = {};
    EnginePacket packets[kPacketCount] = {};
    // Last: destroyed first at unload, which closes the device.
    SerialLink link;

    // Init(1)'s defaults; the result record is left as it is.
    void SetDefaults();
};

DecoderState& State();

// Closes the link and puts every field back to its load-time zero, as if the
// library had just been loaded. For tests.
void ResetState();

}  // namespace vexa
