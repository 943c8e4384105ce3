// The scan: start decode, wait on the line for decode data, fill the
// record, deliver it, answer the engine.
#pragma once

#include "VexaDecodeApi.h"
#include "protocol/Receiver.h"
#include "state/DecoderState.h"

namespace vexa {

// Vexa_Decode_Trigger: 0 for start 0 (nothing sent), when start decode is
// not acknowledged (stop decode is then sent), or when the scan fails.
int Trigger(DecoderState& state, int start);

// Runs the scan `receiver` has begun (StartScan) to its end: every part
// acknowledged as it comes, what cannot be read asked for again, the decode
// delivered and then answered. 1 when a decode was taken and delivered; 0
// when the time-out runs out (failure sound), the line sends what cannot be
// read or cannot be whole, or the delivery fails (the decode is then
// denied), each with its reason; a scan that ends without a decode tells
// the engine to stop.
int RunScanCycle(DecoderState& state, Receiver& receiver);

}  // namespace vexa
