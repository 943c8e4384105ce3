// Clipboard delivery on a Linux desktop: the text, as UTF-8, handed to the
// desktop's clipboard program on its standard input: wl-copy on Wayland,
// xclip on X11. The program is started without a shell, with fixed
// arguments, and always reaped.
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"

namespace vexa {
namespace delivery {

// Wayland first (WAYLAND_DISPLAY), then X11 (DISPLAY). False when neither
// is set, the program is missing or fails, the text does not fit, or it
// was not taken within about a second.
bool CopyToDesktopClipboard(const VEXA_WCHAR* text, size_t length);

}  // namespace delivery
}  // namespace vexa
