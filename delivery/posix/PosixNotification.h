// On POSIX the notification window is a file descriptor cast to the handle
// type, (VEXA_HWND)(intptr_t)fd; each notification is the message number as
// 4 little-endian bytes.
#pragma once

#include "VexaDecodeApi.h"

namespace vexa {
namespace delivery {

// Writes the notification without blocking; a full or closed descriptor
// drops it, and a reader that has gone raises no SIGPIPE. Handle 0 is none.
void PostNotificationToDescriptor(VEXA_HWND window);

}  // namespace delivery
}  // namespace vexa
