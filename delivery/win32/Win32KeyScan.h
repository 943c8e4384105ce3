// The key and modifiers in VkKeyScan's answer: the virtual-key code in the
// low byte, Shift (1), Ctrl (2) and Alt (4) in the high byte, -1 in both
// when the layout has no key. AltGr comes as Ctrl+Alt.
#pragma once

namespace vexa {
namespace delivery {

// A key and the modifiers the keyboard layout asks for to type one character.
struct KeyChord {
    unsigned char virtualKey;
    bool shift;
    bool control;
    bool alt;
};

inline bool ChordFromKeyScan(short scanned, KeyChord* chord) {
    const unsigned kShift = 0x01;
    const unsigned kControl = 0x02;
    const unsigned kAlt = 0x04;
    const unsigned bits = static_cast<unsigned short>(scanned);
    const unsigned key = bits & 0xFFu;
    const unsigned modifiers = bits >> 8;
    if (key == 0xFFu || modifiers == 0xFFu) return false;
    chord->virtualKey = static_cast<unsigned char>(key);
    chord->shift = (modifiers & kShift) != 0;
    chord->control = (modifiers & kControl) != 0;
    chord->alt = (modifiers & kAlt) != 0;
    return true;
}

}  // namespace delivery
}  // namespace vexa
