// Which key events type one text unit on Windows: pulled out of the backend
// as a pure function of the unit and the keyboard layout's answers, so that
// it is tested anywhere with the answers of any layout.
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"
#include "Win32KeyScan.h"

namespace vexa {
namespace delivery {

// Virtual-key codes the library presses itself.
enum VirtualKey {
    kVirtualKeyTab = 0x09,
    kVirtualKeyReturn = 0x0D,
    kVirtualKeyShift = 0x10,
    kVirtualKeyControl = 0x11,
    kVirtualKeyAlt = 0x12
};

// One key going down or up, or a whole Unicode character event.
struct KeyStroke {
    bool unicode;            // a character event for `code`, down and up
    unsigned short code;     // the virtual key, or the character
    bool keyUp;
};

// The most strokes one unit takes: three modifiers down, the key down and
// up, three modifiers up.
enum { kMostStrokesPerUnit = 8 };

// The keyboard layout of the window typed into, as far as typing asks it.
class KeyboardLayout {
public:
    // VkKeyScan's answer for `character` (Win32KeyScan.h).
    virtual short Scan(VEXA_WCHAR character) const = 0;
    // The character `chord` types while Caps Lock is on; 0 when it types
    // none, or not one alone (a dead key).
    virtual VEXA_WCHAR TypedUnderCapsLock(const KeyChord& chord) const = 0;

protected:
    ~KeyboardLayout() {}
};

struct TypingRules {
    // Windows CE has no Unicode character events: a unit without a key
    // cannot be typed there, and its text is not typed at all.
    bool unicodeEvents;
    // Windows CE types digits and letters as they always have been there:
    // the unit (upper-cased) as the virtual key, Shift for capitals, whatever
    // the layout and Caps Lock.
    bool fixedLetterSequences;
};

// Writes the strokes that type `unit` to `strokes` and returns how many.
// CR and LF type Return, TAB types Tab. Any other unit is typed as the
// layout's key with its modifiers (digits and letters too, unless the rules
// fix their sequences). While Caps Lock is on, the layout says what that key
// types then: when not the unit, the key with Shift inverted, when that types
// it (a letter, and on some layouts more). A unit no key types goes as a
// Unicode event, where there are any, else as no stroke (0), which fails
// the text's delivery.
int StrokesForUnit(VEXA_WCHAR unit, const KeyboardLayout& layout, bool capsLock, const TypingRules& rules,
                   KeyStroke (&strokes)[kMostStrokesPerUnit]);

// True when every unit of `text` has strokes; false where a unit has none
// (Windows CE: a unit without a key), and then nothing of the text is to be
// typed, since without that unit it would be another text.
bool EveryUnitTypes(const VEXA_WCHAR* text, size_t length, const KeyboardLayout& layout, bool capsLock,
                    const TypingRules& rules);

}  // namespace delivery
}  // namespace vexa
