// Keyboard delivery on X11: the text typed into the window with the focus,
// as key events from the XTest extension (see X11Typing.h for which keys).
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"
#include "delivery/Desktop.h"

namespace vexa {
namespace delivery {

// False when there is no X display (DISPLAY unset or not reachable), no
// libX11 or libXtst, no XTest on the server, a character that no key can
// type, or a request the server refused. No key is left down and the
// keyboard map is as it was, whatever happened.
// `observer` hears once the server has taken the first batch of keys.
bool TypeThroughXTest(const VEXA_WCHAR* text, size_t length, TypingObserver* observer);

}  // namespace delivery
}  // namespace vexa
