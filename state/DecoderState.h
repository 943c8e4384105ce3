// What the library works on: the settings an application sets and reads
// back, the last decode's record, the prepared command packets and the link.
// The exported layer owns the one instance and hands it to what it calls.
#pragma once

#include "VexaDecodeApi.h"
#include "link/SerialLink.h"
#include "protocol/Commands.h"
#include "protocol/Receiver.h"

namespace vexa {

// The port opened when no name is given, and the speed until another is set.
const int kEnginePort = 3;
const VEXA_ULONG kDefaultBaudRate = 9600;

const VEXA_ULONG kDefaultScanTimeout = 9900;
const VEXA_ULONG kShortestScanTimeout = 100;
const VEXA_ULONG kLongestScanTimeout = 9999;

enum {
    kAffixCapacity = 64,                          // prefix and suffix, terminator included
    kSoundPathCapacity = 260,                     // each sound file, terminator included
    kPortNameCapacity = VEXA_PORT_NAME_UNITS + 1  // the port name, terminator included
};

VEXA_DECODE_STATIC_ASSERT(kPortNameCapacity - 1 <= platform::kMostPortNameUnits, port_name_fits_the_platform);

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
    VEXA_ULONG textEncoding;  // VEXA_TEXT_BYTES or VEXA_TEXT_UTF8
};

// Init(1)'s defaults, with `initMode` as given.
Settings DefaultSettings(VEXA_INT32 initMode);

// The line Init opens. Init reads it rather than resetting it, so it is
// kept apart from the settings. All zero at load.
struct LineChoice {
    VEXA_WCHAR portName[kPortNameCapacity];  // empty: port kEnginePort, as the platform names it
    VEXA_ULONG baudRate;                     // 0 until one is set: kDefaultBaudRate
};

// The speed Init opens the line at.
VEXA_ULONG BaudRateToOpen(const LineChoice& line);

// True for the speeds the line can be opened at.
bool IsSupportedBaudRate(VEXA_ULONG baudRate);

struct DecoderState {
    Settings settings;
    LineChoice line;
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
