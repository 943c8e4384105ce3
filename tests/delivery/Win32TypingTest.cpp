// The key events that type a text on Windows, from the answers keyboard
// layouts give. Wine's null driver maps every layout like a US one, so the
// layouts that need AltGr, put digits, "-", "/" and ":" on other keys, or
// whose Caps Lock acts on more than letters, are given here as the answers
// Windows gives for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "delivery/win32/Win32Typing.h"

namespace vexa::delivery {

bool operator==(const KeyStroke& a, const KeyStroke& b) {
    return a.unicode == b.unicode && a.code == b.code && a.keyUp == b.keyUp;
}

namespace {

struct ScanCase {
    const char* what;
    uint16_t scanned;
    bool found;
    KeyChord chord;
};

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


// VkKeyScan's answers, written as Windows encodes them: the virtual key in
// the low byte; Shift 1, Ctrl 2, Alt 4 in the high byte (AltGr is Ctrl+Alt,
// 6). Virtual keys name the key by the letter or digit printed on it, so a
// letter has the same answer in every Latin layout, wherever its key is.
struct Answer {
    char16_t character;
    uint16_t scanned;
};
constexpr uint16_t kWithShift = 0x100;

uint16_t Encoded(const KeyChord& chord) {
    return static_cast<uint16_t>(chord.virtualKey | (chord.shift ? 0x100 : 0) | (chord.control ? 0x200 : 0) |
                                 (chord.alt ? 0x400 : 0));
}

// A layout as these tests give it: VkKeyScan's answer for each character it
// types, and the keys its Caps Lock acts on as a Shift lock (those the
// layout marks so; without Ctrl or Alt). What a key types under Caps Lock
// follows from those, unless given outright.
class TestLayout : public KeyboardLayout {
public:
    TestLayout(std::vector<Answer> answers, std::set<uint8_t> capsLockKeys,
               std::map<uint16_t, char16_t> underCapsLock = {})
        : answers_(std::move(answers)), capsLockKeys_(std::move(capsLockKeys)),
          underCapsLock_(std::move(underCapsLock)) {}

    short Scan(VEXA_WCHAR character) const override {
        for (const Answer& answer : answers_) {
            if (answer.character == character) return static_cast<short>(answer.scanned);
        }
        return -1;
    }

    VEXA_WCHAR TypedUnderCapsLock(const KeyChord& chord) const override {
        uint16_t typed = Encoded(chord);
        const auto given = underCapsLock_.find(typed);
        if (given != underCapsLock_.end()) return given->second;
        if (!chord.control && !chord.alt && capsLockKeys_.count(chord.virtualKey) != 0) typed ^= kWithShift;
        for (const Answer& answer : answers_) {
            if (answer.scanned == typed) return answer.character;
        }
        return 0;
    }

private:
    std::vector<Answer> answers_;
    std::set<uint8_t> capsLockKeys_;
    std::map<uint16_t, char16_t> underCapsLock_;
};

// Every layout below types the letters on the keys named after them, both
// cases, and Caps Lock acts on them.
std::vector<Answer> WithLetters(std::vector<Answer> answers) {
    for (char16_t letter = 'a'; letter <= 'z'; ++letter) {
        const uint16_t key = static_cast<uint16_t>(letter - 'a' + 'A');
        answers.push_back({letter, key});
        answers.push_back({static_cast<char16_t>(key), static_cast<uint16_t>(kWithShift | key)});
    }
    return answers;
}
std::set<uint8_t> LetterKeys(std::set<uint8_t> more = {}) {
    for (uint8_t key = 'A'; key <= 'Z'; ++key) more.insert(key);
    return more;
}

// US (0409): digits unshifted; "-" VK_OEM_MINUS, "." VK_OEM_PERIOD, "/"
// VK_OEM_2, ":" Shift+VK_OEM_1, "@" Shift+2.
const TestLayout kUs(WithLetters({
                         {'0', 0x30}, {'1', 0x31}, {'2', 0x32}, {'7', 0x37}, {'9', 0x39}, {'!', 0x131},
                         {'@', 0x132}, {' ', 0x20}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF}, {':', 0x1BA},
                         {';', 0xBA}, {'<', 0x1BC},
                     }),
                     LetterKeys());

// German (0407, QWERTZ): Y and Z change places, the keys keep their names;
// digits unshifted, "/" Shift+7, "@" AltGr+Q, "-" VK_OEM_MINUS, ":" Shift+
// VK_OEM_PERIOD; a VK_OEM_7, o VK_OEM_3, u VK_OEM_1 with umlauts, which
// Caps Lock shifts like the letters. The digit row is not shifted by it.
const TestLayout kGerman(WithLetters({
                             {'0', 0x30}, {'1', 0x31}, {'2', 0x32}, {'7', 0x37}, {'!', 0x131},
                             {'"', 0x132}, {'/', 0x137}, {'=', 0x130}, {'@', 0x651}, {'-', 0xBD},
                             {'.', 0xBE}, {':', 0x1BE}, {',', 0xBC}, {';', 0x1BC},
                             {u'\u00e4', 0xDE}, {u'\u00c4', 0x1DE}, {u'\u00f6', 0xC0}, {u'\u00d6', 0x1C0},
                             {u'\u00fc', 0xBA}, {u'\u00dc', 0x1BA},
                         }),
                         LetterKeys({0xDE, 0xC0, 0xBA}));

// French (040C, AZERTY): A/Q and Z/W change places and M sits right of L,
// the keys keep their names. The digit row types "&é\"'(-è_çà" and the digits
// with Shift; Caps Lock shifts it like the letters (a Shift lock there).
// "@" AltGr+VK_0; ",?" VK_OEM_COMMA, ";." VK_OEM_PERIOD, ":/" VK_OEM_2,
// "!" VK_OEM_8.
const TestLayout kFrench(WithLetters({
                             {'&', 0x31}, {'1', 0x131}, {u'\u00e9', 0x32}, {'2', 0x132}, {'"', 0x33},
                             {'3', 0x133}, {'\'', 0x34}, {'4', 0x134}, {'(', 0x35}, {'5', 0x135},
                             {'-', 0x36}, {'6', 0x136}, {u'\u00e8', 0x37}, {'7', 0x137}, {'_', 0x38},
                             {'8', 0x138}, {u'\u00e7', 0x39}, {'9', 0x139}, {u'\u00e0', 0x30}, {'0', 0x130},
                             {'@', 0x630}, {',', 0xBC}, {'?', 0x1BC}, {';', 0xBE}, {'.', 0x1BE},
                             {':', 0xBF}, {'/', 0x1BF}, {'!', 0xDF},
                         }),
                         LetterKeys({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39}));

// Swiss German (0807): the key VK_OEM_1 types u-umlaut, e-grave with Shift,
// and under Caps Lock their capitals instead, which no Shift state gives.
const TestLayout kSwissGerman({{u'\u00fc', 0xBA}, {u'\u00e8', 0x1BA}, {'1', 0x31}}, {},
                              {{0xBA, u'\u00dc'}, {0x1BA, u'\u00c8'}});

using Strokes = std::vector<KeyStroke>;

constexpr uint16_t kShift = kVirtualKeyShift;
constexpr uint16_t kControl = kVirtualKeyControl;
constexpr uint16_t kAlt = kVirtualKeyAlt;

Strokes Tap(uint16_t key) { return {{false, key, false}, {false, key, true}}; }
Strokes Shifted(uint16_t key) { return {{false, kShift, false}, {false, key, false}, {false, key, true}, {false, kShift, true}}; }
Strokes AltGr(uint16_t key) {
    return {{false, kControl, false}, {false, kAlt, false}, {false, key, false},
            {false, key, true},       {false, kAlt, true},  {false, kControl, true}};
}
Strokes Unicode(uint16_t character) { return {{true, character, false}}; }
Strokes Then(std::initializer_list<Strokes> parts) {
    Strokes all;
    for (const Strokes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Strokes Typed(const std::u16string& text, const KeyboardLayout& layout, bool capsLock, const TypingRules& rules) {
    Strokes all;
    KeyStroke strokes[kMostStrokesPerUnit];
    for (char16_t unit : text) {
        const int count = StrokesForUnit(static_cast<VEXA_WCHAR>(unit), layout, capsLock, rules, strokes);
        all.insert(all.end(), strokes, strokes + count);
    }
    return all;
}

constexpr TypingRules kDesktop{true, false};
constexpr TypingRules kCe{false, true};
constexpr bool kCapsLock = true;
constexpr bool kNoCapsLock = false;

TEST(Win32Typing, KeySequencesByLayoutAndCapsLock) {
    struct Row {
        const char* legend;
        const TestLayout& layout;
        bool capsLock;
        TypingRules rules;
        std::u16string text;
        Strokes expected;
    };
    const Row rows[] = {
        {"US: digits and letters by the layout", kUs, kNoCapsLock, kDesktop, u"aB1",
         Then({Tap('A'), Shifted('B'), Tap('1')})},
        {"US: punctuation as the layout's keys", kUs, kNoCapsLock, kDesktop, u"-./: <",
         Then({Tap(0xBD), Tap(0xBE), Tap(0xBF), Shifted(0xBA), Tap(0x20), Shifted(0xBC)})},
        {"US under Caps Lock: letters with Shift inverted, the rest as they are", kUs, kCapsLock, kDesktop,
         u"aB1-:@", Then({Shifted('A'), Tap('B'), Tap('1'), Tap(0xBD), Shifted(0xBA), Shifted('2')})},
        {"German: z and y on their keys, / on Shift+7, : on Shift+period, @ on AltGr+Q", kGerman, kNoCapsLock,
         kDesktop, u"zy/:@", Then({Tap('Z'), Tap('Y'), Shifted('7'), Shifted(0xBE), AltGr('Q')})},
        {"German under Caps Lock: letters and umlauts inverted, digits and AltGr as they are", kGerman, kCapsLock,
         kDesktop, u"Zy\u00e4\u00d61!@",
         Then({Tap('Z'), Shifted('Y'), Shifted(0xDE), Tap(0xC0), Tap('1'), Shifted('1'), AltGr('Q')})},
        {"French: digits on Shift, & and e-acute without", kFrench, kNoCapsLock, kDesktop, u"12&\u00e9",
         Then({Shifted('1'), Shifted('2'), Tap('1'), Tap('2')})},
        {"French: a, z and m on their keys, : and / on one key, . on Shift", kFrench, kNoCapsLock, kDesktop,
         u"azm:/.", Then({Tap('A'), Tap('Z'), Tap('M'), Tap(0xBF), Shifted(0xBF), Shifted(0xBE)})},
        {"French under Caps Lock: the digit row is inverted like the letters", kFrench, kCapsLock, kDesktop,
         u"12&\u00e9Az", Then({Tap('1'), Tap('2'), Shifted('1'), Shifted('2'), Tap('A'), Shifted('Z')})},
        {"French under Caps Lock: punctuation and AltGr as they are", kFrench, kCapsLock, kDesktop, u":/!@",
         Then({Tap(0xBF), Shifted(0xBF), Tap(0xDF), AltGr('0')})},
        {"CR, LF and TAB type Return, Return and Tab, Caps Lock or not", kFrench, kCapsLock, kDesktop,
         u"\r\n\t", Then({Tap(kVirtualKeyReturn), Tap(kVirtualKeyReturn), Tap(kVirtualKeyTab)})},
        {"a unit without a key goes as a Unicode event, not as Shift+A", kUs, kNoCapsLock, kDesktop,
         u"\u0141a\u00e9", Then({Unicode(0x0141), Tap('A'), Unicode(0x00E9)})},
        {"under Caps Lock a key that types another character either way goes as a Unicode event", kSwissGerman,
         kCapsLock, kDesktop, u"\u00fc\u00e81", Then({Unicode(0x00FC), Unicode(0x00E8), Tap('1')})},
        {"the same key without Caps Lock", kSwissGerman, kNoCapsLock, kDesktop, u"\u00fc\u00e8",
         Then({Tap(0xBA), Shifted(0xBA)})},
        {"nothing to type", kUs, kCapsLock, kDesktop, u"", {}},
        {"CE: digits and letters keep their fixed sequences, whatever the layout", kFrench, kNoCapsLock, kCe,
         u"12aZ", Then({Tap('1'), Tap('2'), Tap('A'), Shifted('Z')})},
        {"CE: the fixed sequences do not change with Caps Lock", kUs, kCapsLock, kCe, u"aB",
         Then({Tap('A'), Shifted('B')})},
        {"CE: other characters through the layout", kFrench, kNoCapsLock, kCe, u":/&",
         Then({Tap(0xBF), Shifted(0xBF), Tap('1')})},
        {"CE: a unit without a key has no strokes", kUs, kNoCapsLock, kCe, u"\u01411", Tap('1')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        EXPECT_EQ(Typed(row.text, row.layout, row.capsLock, row.rules), row.expected);
    }
}

// On CE a text with a unit no key types is not typed at all: without it,
// the text would be another (the delivery then fails).
TEST(Win32Typing, TextWithAUnitWithoutAKeyIsNotTypedOnCe) {
    struct Row {
        const char* legend;
        TypingRules rules;
        std::u16string text;
        bool types;
    };
    const Row rows[] = {
        {"CE: every unit on a key", kCe, u"aB1-:\r", true},
        {"CE: a unit without a key", kCe, u"ab\u0141", false},
        {"CE: a decoded character without a key", kCe, u"\u20ac1", false},
        {"desktop: a unit without a key goes as a Unicode event", kDesktop, u"ab\u0141", true},
        {"nothing to type", kCe, u"", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        EXPECT_EQ(EveryUnitTypes(reinterpret_cast<const VEXA_WCHAR*>(row.text.c_str()), row.text.size(), kUs,
                                 kNoCapsLock, row.rules),
                  row.types);
    }
}

TEST(Win32Typing, ModifiersOfTheLayoutWrapTheKey) {
    // As '@' on a German layout: AltGr, that is Ctrl+Alt, with Q; and a
    // character on Shift+AltGr.
    const TestLayout layout({{'@', 0x0651}, {'~', 0x07DD}}, {});
    EXPECT_EQ(Typed(u"@~", layout, kNoCapsLock, kDesktop),
              (Strokes{{false, kControl, false}, {false, kAlt, false}, {false, 'Q', false}, {false, 'Q', true},
                       {false, kAlt, true}, {false, kControl, true},
                       {false, kShift, false}, {false, kControl, false}, {false, kAlt, false}, {false, 0xDD, false},
                       {false, 0xDD, true}, {false, kAlt, true}, {false, kControl, true}, {false, kShift, true}}));
}

}  // namespace
}  // namespace vexa::delivery
