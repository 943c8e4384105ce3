// Keyboard delivery on X11: the text typed into the window with the focus,
// as key events from the XTest extension (see X11Typing.h for which keys).
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"
#include "delivery/Desktop.h"

namespace vexa {
namespace delivery {

// Nowhere to type (kNoDesktop) without an X display (DISPLAY unset, or not
// reachable or not ours: no XAUTHORITY), libX11 or libXtst, or XTest on the
// server; kNotTypable for a character that no key can type; kNotTaken for a
// request the server refused or a display lost. No key is left down and the
// keyboard map is as it was, whatever happened. `observer` hears once the
// server has taken the first batch of keys.
DeliveryOutcome TypeThroughXTest(const VEXA_WCHAR* text, size_t length, TypingObserver* observer);

}  // namespace delivery
}  // namespace vexa
