/*
 * Supplies two different starting points for the decoder's state: DefaultSettings gives working
 * values, while ResetToLoadState clears everything, so even scanEnable is 0 afterwards. A zero
 * baud rate means none was chosen; BaudRateToOpen turns it into 9600 on reading and leaves the
 * stored 0 alone.
 */
#include "DecoderState.h"

#include <string.h>

#include "platform/CountOf.h"

namespace vexa {

namespace {

// The speeds an engine is set to; the library does not set the engine's.
const VEXA_ULONG kSupportedBaudRates[] = {9600, 19200, 38400, 57600, 115200};

}  // namespace

Settings DefaultSettings(VEXA_INT32 initMode) {
    // Value-initialization zeroes the fields not assigned below, so the prefix, suffix and both
    // sound paths start empty.
    Settings defaults = Settings();
    defaults.initMode = initMode;
    defaults.scanTimeout = kDefaultScanTimeout;
    defaults.scanEnable = 1;
    defaults.resultType = RESULT_TYPE_KEYBOARD;
    defaults.beepEnable = 1;
    defaults.textEncoding = VEXA_TEXT_BYTES;
    return defaults;
}

VEXA_ULONG BaudRateToOpen(const LineChoice& line) { return line.baudRate != 0 ? line.baudRate : kDefaultBaudRate; }

bool IsSupportedBaudRate(VEXA_ULONG baudRate) {
    for (size_t i = 0; i < CountOf(kSupportedBaudRates); ++i) {
        if (kSupportedBaudRates[i] == baudRate) return true;
    }
    return false;
}

void ResetToLoadState(DecoderState& state) {
    state.link.Close();
    state.settings = Settings();
    state.line = LineChoice();
    memset(&state.result, 0, sizeof state.result);
    memset(state.packets, 0, sizeof state.packets);
    ForgetAnswered(state.answered);
}

}  // namespace vexa
