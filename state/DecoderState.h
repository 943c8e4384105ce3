// What the library works on: the settings an application sets and reads
// back, the last decode's record, the prepared command packets and the link.
// The exported layer owns the one instance and hands it to what it calls.
#pragma once

#include "VexaDecodeApi.h"
#include "link/SerialLink.h"
#include "protocol/Commands.h"
#include "protocol/Receiver.h"

namespace vexa {

const int kEnginePort = 3;
const int kEngineBaudRate = 9600;

const VEXA_ULONG kDefaultScanTimeout = 9900;
const VEXA_ULONG kShortestScanTimeout = 100;
const VEXA_ULONG kLongestScanTimeout = 9999;

enum {
    kAffixCapacity = 64,      // prefix and suffix, terminator included
    kSoundPathCapacity = 260  // each sound file, terminator included
};

// Every setting in one plain struct: restoring the defaults is one
// assignment, which no new field can miss. All zero at load.
struct Settings {
    VEXA_INT32 initMode;
    VEXA_ULONG scanTimeout;
    VEXA_INT32 scanEnable;
    VEXA_HWND resultTarget;
    VEXA_ULONG resultType;
    VEXA_WCHAR prefix[kAffixCapacity];
    VEXA_WCHAR suffix[kAffixCapacity];
    VEXA_INT32 beepEnable;
    VEXA_WCHAR successSound[kSoundPathCapacity];
    VEXA_WCHAR failureSound[kSoundPathCapacity];
};

// Init(1)'s defaults, with `initMode` as given.
Settings DefaultSettings(VEXA_INT32 initMode);

struct DecoderState {
    Settings settings;
    DECODE_RESULT result;
    CommandPacket packets[kPacketCount];
    // The last decode packet answered, so that a resend of it (the answer
    // lost on the line) is answered again, even in the next scan.
    AnsweredPacket answered;
    // Last: destroyed first at unload, which closes the device.
    SerialLink link;
};

// Back to the state at load: the link closed, every field zero.
void ResetToLoadState(DecoderState& state);

}  // namespace vexa
