// Sounds on a Linux desktop, through libcanberra (loaded at first use from
// libcanberra.so.0), which plays on the desktop's sound server or ALSA.
#pragma once

#include "VexaDecodeApi.h"

namespace vexa {
namespace delivery {

// Starts playing the sound file at `path` (zero-terminated) and returns at
// once. Without libcanberra, a sound device or the file, nothing plays.
void PlayThroughCanberra(const VEXA_WCHAR* path);

}  // namespace delivery
}  // namespace vexa
