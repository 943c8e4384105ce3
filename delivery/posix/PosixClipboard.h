// Clipboard delivery on a Linux desktop: the text, as UTF-8, handed to the
// desktop's clipboard program on its standard input: wl-copy on Wayland,
// xclip on X11. The program is started without a shell, with fixed
// arguments, and always reaped.
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"
#include "delivery/Desktop.h"

namespace vexa {
namespace delivery {

// Wayland first (WAYLAND_DISPLAY), then X11 (DISPLAY). Nowhere to copy to
// (kNoDesktop) when neither is set or the X display cannot be reached;
// kNoClipboardProgram when wl-copy or xclip is not installed; kNotTaken
// when the program fails or the text was not taken within about a second.
DeliveryOutcome CopyToDesktopClipboard(const VEXA_WCHAR* text, size_t length);

}  // namespace delivery
}  // namespace vexa
