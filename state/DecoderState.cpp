#include "DecoderState.h"

#include <string.h>

namespace vexa {

Settings DefaultSettings(VEXA_INT32 initMode) {
    Settings defaults = Settings();
    defaults.initMode = initMode;
    defaults.scanTimeout = kDefaultScanTimeout;
    defaults.scanEnable = 1;
    defaults.resultType = RESULT_TYPE_KEYBOARD;
    defaults.beepEnable = 1;
    return defaults;
}

void ResetToLoadState(DecoderState& state) {
    state.link.Close();
    state.settings = Settings();
    memset(&state.result, 0, sizeof state.result);
    memset(state.packets, 0, sizeof state.packets);
    ForgetAnswered(state.answered);
}

}  // namespace vexa
