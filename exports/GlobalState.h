// The one decoder state behind the exported functions. Only the exported
// layer reaches it; everything below is handed the state it works on.
#pragma once

#include "state/DecoderState.h"

namespace vexa {

DecoderState& State();

// Closes the link and puts every field back to its load-time zero, as if the
// library had just been loaded. For tests.
void ResetState();

}  // namespace vexa
