// The scan: start decode, wait on the line for decode data, fill the
// record, deliver it, acknowledge it to the engine.
#pragma once

#include "VexaDecodeApi.h"
#include "protocol/FrameReader.h"
#include "state/DecoderState.h"

namespace vexa {

// Vexa_Decode_Trigger: 0 for start 0 (nothing sent), when start decode is
// not acknowledged (stop decode is then sent), or when the scan cycle fails.
int Trigger(DecoderState& state, int start);

// Waits for a decode until `timeoutMs` have passed (a decode begun by then
// is read to its end). `frame` carries what arrived with the start-decode
// acknowledgement, so a decode right behind it is taken. 1 when a decode
// was taken and delivered; 0 on time-out (failure sound), on a malformed
// frame or when delivery fails (neither sound nor acknowledgement; the
// record is untouched by a malformed frame).
int RunScanCycle(DecoderState& state, VEXA_ULONG timeoutMs, FrameReader& frame);

}  // namespace vexa
