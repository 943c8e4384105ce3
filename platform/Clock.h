// The library's clock: milliseconds that wrap at 2^32, as GetTickCount's
// do. Header-only and free of I/O, so that what reasons about time without
// reading a clock (the receiver) can use it too.
#pragma once

#include "VexaDecodeApi.h"

namespace vexa {
namespace platform {

// True once `now` has reached `deadline` on the wrapping millisecond clock:
// readings are compared by their difference, which is right for deadlines
// within half the clock's range (24 days) of now.
inline bool Reached(VEXA_ULONG now, VEXA_ULONG deadline) { return now - deadline < 0x80000000UL; }

}  // namespace platform
}  // namespace vexa
