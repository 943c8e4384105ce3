// The key events that type a text on Windows, from the answers keyboard
// layouts give. Wine's null driver maps every layout like a US one, so the
// layouts that need AltGr or put "-", "/" and ":" on other keys are given
// here as the answers Windows gives for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/win32/Win32Typing.h"

namespace vexa::platform {

// Stands outside the unnamed namespace so that the comparison of whole stroke vectors, made inside
// the standard library, can find it by argument-dependent lookup.
bool operator==(const KeyStroke& a, const KeyStroke& b) {
    return a.unicode == b.unicode && a.code == b.code && a.keyUp == b.keyUp;
}

namespace {

// One VkKeyScan answer and the chord it stands for. The low byte is the key, the high byte the
// modifiers: 1 Shift, 2 Ctrl, 4 Alt. So 0x0651 is key 0x51 (Q) with 2 + 4, Ctrl and Alt. The chord
// lists key, shift, control, alt.
struct ScanCase {
    const char* what;
    uint16_t scanned;
    bool found;
    KeyChord chord;
};

// The last three rows have 0xFF in both bytes, in the low one and in the high one; any of these
// means there is no key.
const ScanCase kScanCases[] = {
    {"US '-': VK_OEM_MINUS", 0x00BD, true, {0xBD, false, false, false}},
    {"US ':': Shift+VK_OEM_1", 0x01BA, true, {0xBA, true, false, false}},
    {"German '/': Shift+7", 0x0137, true, {0x37, true, false, false}},
    {"German ':': Shift+VK_OEM_PERIOD", 0x01BE, true, {0xBE, true, false, false}},
    {"German '@': AltGr+Q", 0x0651, true, {0x51, false, true, true}},
    {"French '/': Shift+VK_OEM_2", 0x01BF, true, {0xBF, true, false, false}},
    {"Shift+Ctrl+Alt", 0x0741, true, {0x41, true, true, true}},
    {"no key", 0xFFFF, false, {}},
    {"no key in the low byte", 0x00FF, false, {}},
    {"no modifiers known", 0xFF41, false, {}},
};

TEST(Win32KeyScan, ReadsTheKeyAndTheModifiersOrNoKey) {
    for (const ScanCase& test : kScanCases) {
        // Filled with values that no row expects, so a field left unset shows up, and a refused
        // answer can be seen to leave the chord as it was.
        KeyChord chord{0x77, true, true, true};
        const KeyChord untouched = chord;
        const bool found = ChordFromKeyScan(static_cast<int16_t>(test.scanned), &chord);
        EXPECT_EQ(found, test.found) << test.what;
        const KeyChord& wanted = test.found ? test.chord : untouched;
        EXPECT_EQ(chord.virtualKey, wanted.virtualKey) << test.what;
        EXPECT_EQ(chord.shift, wanted.shift) << test.what;
        EXPECT_EQ(chord.control, wanted.control) << test.what;
        EXPECT_EQ(chord.alt, wanted.alt) << test.what;
    }
}

// A layout: VkKeyScan's answers by character; -1 for the rest.
std::map<VEXA_WCHAR, short> layout;
// Reads the global layout, so a test has to set that before it types anything.
short ScanLayout(VEXA_WCHAR character) {
    const auto found = layout.find(character);
    return found != layout.end() ? found->second : static_cast<short>(-1);
}

// VkKeyScan's answers of a US layout for what the rows below type.
const std::map<VEXA_WCHAR, short> kUsLayout = {
    {' ', 0x0020}, {'-', 0x00BD}, {'.', 0x00BE}, {'/', 0x00BF}, {':', 0x01BA}, {'<', 0x01BC},
};

using Strokes = std::vector<KeyStroke>;

constexpr uint16_t kShift = kVirtualKeyShift;
constexpr uint16_t kControl = kVirtualKeyControl;
constexpr uint16_t kAlt = kVirtualKeyAlt;

// A stroke is written as unicode, code, keyUp: the key goes down, then up.
Strokes Tap(uint16_t key) { return {{false, key, false}, {false, key, true}}; }
// Shift is released after the key, or it would still be held for the next character.
Strokes Shifted(uint16_t key) { return {{false, kShift, false}, {false, key, false}, {false, key, true}, {false, kShift, true}}; }
// A single event, with no key-up expected after it.
Strokes Unicode(uint16_t character) { return {{true, character, false}}; }
Strokes Then(std::initializer_list<Strokes> parts) {
    Strokes all;
    for (const Strokes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Types the text one 16-bit unit at a time. The buffer is used again for each unit, so just the
// first count strokes are copied; a skipped unit gives a count of 0 and adds nothing.
Strokes Typed(const std::u16string& text, const TypingRules& rules) {
    Strokes all;
    KeyStroke strokes[kMostStrokesPerUnit];
    for (char16_t unit : text) {
        const int count = StrokesForUnit(static_cast<VEXA_WCHAR>(unit), ScanLayout, rules, strokes);
        all.insert(all.end(), strokes, strokes + count);
    }
    return all;
}

TEST(Win32Typing, KeySequences) {
    struct Row {
        const char* legend;
        std::u16string text;
        bool unicodeEvents;
        Strokes expected;
    };
    // U+0141 is chosen because its value reads like a scan answer: high byte 1 for Shift, low byte
    // 0x41 for A. Mistaking the character for an answer, or cutting it to a byte, would type an A.
    const Row rows[] = {
        {"letters and a digit", u"aB1", true, Then({Tap('A'), Shifted('B'), Tap('1')})},
        {"< is typed as the layout's key", u"<7", true, Then({Shifted(0xBC), Tap('7')})},
        {"punctuation is typed as itself", u"12-34.5/X", true,
         Then({Tap('1'), Tap('2'), Tap(0xBD), Tap('3'), Tap('4'), Tap(0xBE), Tap('5'), Tap(0xBF), Shifted('X')})},
        {"colon and space", u"A: b", true, Then({Shifted('A'), Shifted(0xBA), Tap(0x20), Tap('B')})},
        {"CR, LF and TAB type Enter, Enter and Tab", u"9\r\n\t", true,
         Then({Tap('9'), Tap(kVirtualKeyReturn), Tap(kVirtualKeyReturn), Tap(kVirtualKeyTab)})},
        {"a unit without a key goes as a Unicode event, not as Shift+A", u"\u0141a\u00e9", true,
         Then({Unicode(0x0141), Tap('A'), Unicode(0x00E9)})},
        {"without Unicode events a unit without a key is skipped", u"\u01411", false, Tap('1')},
        {"nothing to type", u"", true, {}},
    };
    // This layout has no entry for letters, digits, CR, LF or TAB, so ScanLayout answers -1 for
    // them; the rows expect their keys all the same.
    layout = kUsLayout;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        EXPECT_EQ(Typed(row.text, TypingRules{row.unicodeEvents}), row.expected);
    }
}

TEST(Win32Typing, ModifiersOfTheLayoutWrapTheKey) {
    // As '@' on a German layout: AltGr, that is Ctrl+Alt, with Q.
    layout = {{'@', 0x0651}, {'~', 0x07DD}};
    // 0x0651 gives six strokes, and 0x07DD, with 1 + 2 + 4 for all three modifiers, gives eight.
    // Modifiers go down as Shift, Ctrl, Alt and come up in reverse, and none stays down between
    // the two characters.
    EXPECT_EQ(Typed(u"@~", TypingRules{true}),
              (Strokes{{false, kControl, false}, {false, kAlt, false}, {false, 'Q', false}, {false, 'Q', true},
                       {false, kAlt, true}, {false, kControl, true},
                       {false, kShift, false}, {false, kControl, false}, {false, kAlt, false}, {false, 0xDD, false},
                       {false, 0xDD, true}, {false, kAlt, true}, {false, kControl, true}, {false, kShift, true}}));
}

}  // namespace
}  // namespace vexa::platform
