// The key and modifiers in VkKeyScan's answer: the virtual-key code in the
// low byte, Shift (1), Ctrl (2) and Alt (4) in the high byte, -1 in both
// when the layout has no key. AltGr comes as Ctrl+Alt.
#pragma once

#include <cstdint>

#include "Platform.h"

namespace vexa::platform {

inline bool ChordFromKeyScan(int16_t scanned, KeyChord* chord) {
    constexpr unsigned kShift = 0x01;
    constexpr unsigned kControl = 0x02;
    constexpr unsigned kAlt = 0x04;
    const unsigned bits = static_cast<uint16_t>(scanned);
    const unsigned key = bits & 0xFFu;
    const unsigned modifiers = bits >> 8;
    if (key == 0xFFu || modifiers == 0xFFu) return false;
    chord->virtualKey = static_cast<uint8_t>(key);
    chord->shift = (modifiers & kShift) != 0;
    chord->control = (modifiers & kControl) != 0;
    chord->alt = (modifiers & kAlt) != 0;
    return true;
}

}  // namespace vexa::platform
