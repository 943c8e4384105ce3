#include "Win32Typing.h"

#include "platform/CountOf.h"
#include "delivery/LineKeys.h"

namespace vexa {
namespace delivery {

namespace {

// Where the rules fix them (Windows CE), digits and letters keep the key
// sequences applications there have always received: the unit (upper-cased)
// as the virtual key, Shift for capitals.
struct KeyRange {
    VEXA_WCHAR first;
    VEXA_WCHAR last;
    int toVirtualKey;  // added to the unit
    bool shift;
};
const KeyRange kLetterAndDigitKeys[] = {
    {'0', '9', 0, false},
    {'A', 'Z', 0, true},
    {'a', 'z', -0x20, false},
};

// By LineKey: the keys that move the cursor.
const unsigned char kLineVirtualKeys[kLineKeyCount] = {0, kVirtualKeyReturn, kVirtualKeyTab};

// Pressed in this order around the key, released in the reverse order.
struct Modifier {
    bool KeyChord::*held;
    unsigned char virtualKey;
};
const Modifier kModifiers[] = {
    {&KeyChord::shift, kVirtualKeyShift},
    {&KeyChord::control, kVirtualKeyControl},
    {&KeyChord::alt, kVirtualKeyAlt},
};

KeyChord Plain(unsigned char virtualKey, bool shift) {
    KeyChord chord;
    chord.virtualKey = virtualKey;
    chord.shift = shift;
    chord.control = false;
    chord.alt = false;
    return chord;
}

bool LineChord(VEXA_WCHAR unit, KeyChord* chord) {
    const LineKey line = LineKeyFor(unit);
    if (line == kNotALineKey) return false;
    *chord = Plain(kLineVirtualKeys[line], false);
    return true;
}

bool FixedLetterChord(VEXA_WCHAR unit, KeyChord* chord) {
    for (size_t i = 0; i < CountOf(kLetterAndDigitKeys); ++i) {
        const KeyRange& range = kLetterAndDigitKeys[i];
        if (unit >= range.first && unit <= range.last) {
            *chord = Plain(static_cast<unsigned char>(unit + range.toVirtualKey), range.shift);
            return true;
        }
    }
    return false;
}

// The layout's chord for `unit`, under Caps Lock the one that still types
// it; false when there is none.
bool LayoutChord(VEXA_WCHAR unit, const KeyboardLayout& layout, bool capsLock, KeyChord* chord) {
    if (!ChordFromKeyScan(layout.Scan(unit), chord)) return false;
    if (!capsLock || layout.TypedUnderCapsLock(*chord) == unit) return true;
    chord->shift = !chord->shift;
    if (layout.TypedUnderCapsLock(*chord) == unit) return true;
    // Caps Lock makes the key type another character either way.
    return false;
}

int Stroke(KeyStroke* strokes, int at, bool unicode, unsigned short code, bool keyUp) {
    strokes[at].unicode = unicode;
    strokes[at].code = code;
    strokes[at].keyUp = keyUp;
    return at + 1;
}

int ChordStrokes(const KeyChord& chord, KeyStroke* strokes) {
    const int modifierCount = static_cast<int>(CountOf(kModifiers));
    int count = 0;
    for (int i = 0; i < modifierCount; ++i) {
        if (chord.*kModifiers[i].held) count = Stroke(strokes, count, false, kModifiers[i].virtualKey, false);
    }
    count = Stroke(strokes, count, false, chord.virtualKey, false);
    count = Stroke(strokes, count, false, chord.virtualKey, true);
    for (int i = modifierCount - 1; i >= 0; --i) {
        if (chord.*kModifiers[i].held) count = Stroke(strokes, count, false, kModifiers[i].virtualKey, true);
    }
    return count;
}

}  // namespace

int StrokesForUnit(VEXA_WCHAR unit, const KeyboardLayout& layout, bool capsLock, const TypingRules& rules,
                   KeyStroke (&strokes)[kMostStrokesPerUnit]) {
    KeyChord chord;
    if (LineChord(unit, &chord) || (rules.fixedLetterSequences && FixedLetterChord(unit, &chord)) ||
        LayoutChord(unit, layout, capsLock, &chord)) {
        return ChordStrokes(chord, strokes);
    }
    if (!rules.unicodeEvents) return 0;
    return Stroke(strokes, 0, true, unit, false);
}

bool EveryUnitTypes(const VEXA_WCHAR* text, size_t length, const KeyboardLayout& layout, bool capsLock,
                    const TypingRules& rules) {
    if (rules.unicodeEvents) return true;  // a unit on no key goes as a Unicode event
    KeyStroke strokes[kMostStrokesPerUnit];
    for (size_t i = 0; i < length; ++i) {
        if (StrokesForUnit(text[i], layout, capsLock, rules, strokes) == 0) return false;
    }
    return true;
}

}  // namespace delivery
}  // namespace vexa
