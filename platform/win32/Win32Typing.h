// Which key events type one text unit on Windows: pulled out of the backend
// as a pure function of the unit and the keyboard layout's answer, so that it
// is tested anywhere with the answers of any layout.
#pragma once

#include "VexaDecodeApi.h"
#include "Win32KeyScan.h"

namespace vexa {
namespace platform {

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

// VkKeyScan's answer for a character in the layout typed into.
typedef short (*KeyScanner)(VEXA_WCHAR character);

struct TypingRules {
    // Windows CE has no Unicode character events: a unit without a key is
    // skipped there.
    bool unicodeEvents;
};

// Writes the strokes that type `unit` to `strokes` and returns how many:
// digits and letters as their fixed key sequences, CR and LF as Return, TAB
// as Tab, anything else as the layout's key with its modifiers, else as a
// Unicode event, else nothing.
int StrokesForUnit(VEXA_WCHAR unit, KeyScanner scan, const TypingRules& rules,
                   KeyStroke (&strokes)[kMostStrokesPerUnit]);

}  // namespace platform
}  // namespace vexa
