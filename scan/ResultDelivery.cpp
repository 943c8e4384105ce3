// Result delivery: composition, key sequences, clipboard and notification.
#include "ResultDelivery.h"

#include <cstdint>

#include "api/DecoderState.h"
#include "platform/Platform.h"

namespace vexa {

namespace {

using platform::KeyChord;

// Digits and letters keep the key sequences applications have always
// received: the unit (upper-cased) as the virtual key, Shift for capitals.
struct KeyRange {
    VEXA_WCHAR first;
    VEXA_WCHAR last;
    int toVirtualKey;  // added to the unit
    bool shift;
};
constexpr KeyRange kLetterAndDigitKeys[] = {
    {'0', '9', 0, false},
    {'A', 'Z', 0, true},
    {'a', 'z', -0x20, false},
};

// Line breaks and tabs type the keys that move the cursor, so the usual
// suffixes work in any layout.
struct LineKey {
    VEXA_WCHAR unit;
    uint8_t virtualKey;
};
constexpr LineKey kLineKeys[] = {
    {'\r', platform::kVirtualKeyReturn},
    {'\n', platform::kVirtualKeyReturn},
    {'\t', platform::kVirtualKeyTab},
};

// Pressed in this order around the key, released in the reverse order.
struct Modifier {
    bool KeyChord::*held;
    uint8_t virtualKey;
};
constexpr Modifier kModifiers[] = {
    {&KeyChord::shift, platform::kVirtualKeyShift},
    {&KeyChord::control, platform::kVirtualKeyControl},
    {&KeyChord::alt, platform::kVirtualKeyAlt},
};
constexpr int kModifierCount = sizeof kModifiers / sizeof kModifiers[0];

bool IsHighSurrogate(VEXA_WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

void TypeChord(platform::Platform& os, const KeyChord& chord) {
    for (const Modifier& modifier : kModifiers) {
        if (chord.*modifier.held) os.SendKey(modifier.virtualKey, false);
    }
    os.SendKey(chord.virtualKey, false);
    os.SendKey(chord.virtualKey, true);
    for (int i = kModifierCount - 1; i >= 0; --i) {
        if (chord.*kModifiers[i].held) os.SendKey(kModifiers[i].virtualKey, true);
    }
}

// The chord of a digit, a letter or a line key; false for any other unit.
bool FixedChord(VEXA_WCHAR unit, KeyChord* chord) {
    for (const KeyRange& range : kLetterAndDigitKeys) {
        if (unit >= range.first && unit <= range.last) {
            *chord = KeyChord{static_cast<uint8_t>(unit + range.toVirtualKey), range.shift, false, false};
            return true;
        }
    }
    for (const LineKey& key : kLineKeys) {
        if (unit == key.unit) {
            *chord = KeyChord{key.virtualKey, false, false, false};
            return true;
        }
    }
    return false;
}

// Any other unit is typed as the character it is: its key in the active
// layout, else a Unicode character event, else nothing.
void TypeUnit(platform::Platform& os, VEXA_WCHAR unit) {
    KeyChord chord{};
    if (FixedChord(unit, &chord) || os.KeyForCharacter(unit, &chord)) {
        TypeChord(os, chord);
        return;
    }
    (void)os.SendUnicodeCharacter(unit);
}

int Notify(const VEXA_WCHAR* /*text*/, size_t /*length*/) {
    const VEXA_HWND target = State().resultTarget;
    if (target != nullptr) platform::Active().PostNotification(target);
    return 1;
}

int TypeKeys(const VEXA_WCHAR* text, size_t length) {
    TypeText(text, length);
    return 1;
}

int PutOnClipboard(const VEXA_WCHAR* text, size_t length) {
    platform::Platform& os = platform::Active();
    // Without an owner window; a clipboard that will not open refuses the
    // block below, which is then freed.
    (void)os.ClipboardOpen();
    os.ClipboardEmpty();
    const size_t bytes = (length + 1) * sizeof(VEXA_WCHAR);
    const platform::ClipboardBlock block = os.ClipboardAllocate(bytes);
    if (block == nullptr) {
        os.ClipboardClose();
        return 0;
    }
    // The composed text is zero-terminated at `length`.
    os.ClipboardFill(block, text, bytes);
    const bool taken = os.ClipboardSetText(block);
    os.ClipboardClose();
    if (!taken) os.ClipboardFree(block);
    return 1;
}

using Delivery = int (*)(const VEXA_WCHAR* text, size_t length);
// By result type; any type past the end delivers nothing.
constexpr Delivery kDeliveries[] = {
    Notify,          // RESULT_TYPE_MESSAGE
    TypeKeys,        // RESULT_TYPE_KEYBOARD
    PutOnClipboard,  // RESULT_TYPE_CLIPBOARD
};
constexpr VEXA_ULONG kDeliveryCount = sizeof kDeliveries / sizeof kDeliveries[0];

constexpr size_t kDataCapacity = sizeof(DECODE_RESULT::Data) / sizeof(VEXA_WCHAR);

}  // namespace

size_t ComposeText(VEXA_WCHAR (&text)[kComposedCapacity]) {
    const DecoderState& state = State();
    struct Part {
        const VEXA_WCHAR* units;
        size_t capacity;
    };
    const Part parts[] = {
        {state.prefix, kAffixCapacity},
        {state.result.Data, kDataCapacity},
        {state.suffix, kAffixCapacity},
    };
    const size_t room = kComposedCapacity - 1;
    size_t used = 0;
    bool cut = false;
    for (const Part& part : parts) {
        for (size_t i = 0; i < part.capacity && part.units[i] != 0; ++i) {
            if (used == room) {
                cut = true;
                break;
            }
            text[used++] = part.units[i];
        }
    }
    // Half a character would reach the application as a broken one.
    if (cut && IsHighSurrogate(text[used - 1])) --used;
    text[used] = 0;
    return used;
}

void TypeText(const VEXA_WCHAR* text, size_t length) {
    platform::Platform& os = platform::Active();
    for (size_t i = 0; i < length; ++i) TypeUnit(os, text[i]);
}

int DeliverResult() {
    const VEXA_ULONG type = State().resultType;
    if (type >= kDeliveryCount) return 1;
    VEXA_WCHAR text[kComposedCapacity];
    const size_t length = ComposeText(text);
    return kDeliveries[type](text, length);
}

}  // namespace vexa
