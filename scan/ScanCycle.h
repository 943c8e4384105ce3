// The scan: start decode, poll for decode data, fill the record, deliver.
#pragma once

#include "VexaDecodeApi.h"

namespace vexa {

// Vexa_Decode_Trigger.
int Trigger(int start);

}  // namespace vexa
