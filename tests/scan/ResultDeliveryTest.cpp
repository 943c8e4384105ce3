// Result delivery on the test double: composition, key sequences, clipboard
// and notification.
#include <gtest/gtest.h>

#include "api/DecoderState.h"
#include "api/Text.h"
#include "platform/TestPlatform.h"
#include "scan/ResultDelivery.h"

namespace {

using vexa::State;
using vexa::platform::KeyEvent;
using vexa::platform::Op;
using vexa::platform::ScopedTestPlatform;
using vexa::platform::Text16;
using Keys = std::vector<KeyEvent>;

// Key codes, not characters: a letter key goes by its upper-case ASCII value, so a typed 'a' is
// expected as Tap('A') and a typed 'B' as Shifted('B').
constexpr uint8_t kShift = 0x10;
constexpr uint8_t kControl = 0x11;
constexpr uint8_t kAlt = 0x12;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kTab = 0x09;

// The flag of a KeyEvent is false for the press and true for the release.
Keys Tap(uint8_t key) { return {{key, false}, {key, true}}; }
// Shift goes down first and up last, so it is held across both events of the key.
Keys Shifted(uint8_t key) { return {{kShift, false}, {key, false}, {key, true}, {kShift, true}}; }
Keys Then(std::initializer_list<Keys> parts) {
    Keys all;
    for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Clears the whole field first, so a short text leaves no tail of the row before. The copy goes by
// size rather than by terminator, which lets a zero unit inside the data through; units past the
// 259th are dropped.
void SetData(const Text16& data) {
    DECODE_RESULT& record = State().result;
    for (VEXA_WCHAR& unit : record.Data) unit = 0;
    for (size_t i = 0; i < data.size() && i < 259; ++i) record.Data[i] = data[i];
}

// Replaces both affixes, so a row with empty ones also clears those of the row before.
void SetAffixes(const Text16& prefix, const Text16& suffix) {
    vexa::StoreText(State().prefix, vexa::kAffixCapacity, prefix.c_str());
    vexa::StoreText(State().suffix, vexa::kAffixCapacity, suffix.c_str());
}

// For ASCII only: each char is widened as it is, and the text ends at the first zero.
Text16 Units(const char* ascii) {
    Text16 text;
    for (const char* c = ascii; *c != 0; ++c) text.push_back(static_cast<VEXA_WCHAR>(*c));
    return text;
}

class ResultDelivery : public ::testing::Test {
protected:
    // DeliverResult takes its settings and record from the same State() that the helpers write, so
    // each test starts from the defaults; keyboard tests rely on them for the result type.
    void SetUp() override { State().SetDefaults(); }
    ScopedTestPlatform os;
};

TEST_F(ResultDelivery, KeySequences) {
    struct Row {
        const char* legend;
        Text16 prefix;
        Text16 data;
        Text16 suffix;
        Keys expected;
    };
    // Joined from pieces because Units stops at a zero and could not carry one inside its literal.
    Text16 withZero = Units("12");
    withZero += VEXA_WCHAR{0};
    withZero += Units("34");
    const Row rows[] = {
        {"letters and a digit", {}, Units("aB1"), {},
         Then({Tap('A'), Shifted('B'), Tap('1')})},
        {"prefix < is typed as <", Units("<"), Units("7"), {}, Then({Shifted(0xBC), Tap('7')})},
        {"punctuation is typed as itself", {}, Units("12-34.5/X"), {},
         Then({Tap('1'), Tap('2'), Tap(0xBD), Tap('3'), Tap('4'), Tap(0xBE), Tap('5'), Tap(0xBF),
               Shifted('X')})},
        {"colon and space", {}, Units("A: b"), {},
         Then({Shifted('A'), Shifted(0xBA), Tap(0x20), Tap('B')})},
        {"CR, LF and TAB type Enter, Enter and Tab", {}, Units("9"), Units("\r\n\t"),
         Then({Tap('9'), Tap(kEnter), Tap(kEnter), Tap(kTab)})},
        {"a unit without a key and no Unicode events is skipped", Text16(1, 0x0141), Units("1"), {},
         Tap('1')},
        {"data ends at its first zero unit, the suffix follows", {}, withZero, Units("X"),
         Then({Tap('1'), Tap('2'), Shifted('X')})},
        {"nothing to type", {}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // The double lives for the whole test, so without this Keys() would still hold the events
        // of earlier rows.
        os->calls.clear();
        SetAffixes(row.prefix, row.suffix);
        SetData(row.data);
        // Having nothing to type counts as success too, as the last row shows.
        EXPECT_EQ(vexa::DeliverResult(), 1);
        EXPECT_EQ(os->Keys(), row.expected);
        EXPECT_EQ(os->Count(Op::SendUnicode), 0);
    }
}

TEST_F(ResultDelivery, UnitsWithoutAKeyBecomeUnicodeEvents) {
    os->hasUnicodeEvents = true;
    // Neither unit has a key in the double. The low byte of 0x0141 is 0x41, the code of 'A'.
    SetAffixes(Text16(1, 0x0141), Text16(1, 0x00E9));
    SetData(Units("a"));
    EXPECT_EQ(vexa::DeliverResult(), 1);
    // Not Shift+A, as a cut to the low 8 bits would type.
    EXPECT_EQ(os->Ops(), (std::vector<Op>{Op::SendUnicode, Op::SendKey, Op::SendKey, Op::SendUnicode}));
    // Index 0 is the prefix; the press and release of 'a' take 1 and 2, which puts the suffix at
    // 3.
    EXPECT_EQ(os->calls[0].value, 0x0141);
    EXPECT_EQ(os->calls[3].value, 0x00E9);
}

TEST_F(ResultDelivery, ModifiersOfTheLayoutWrapTheKey) {
    // As '@' on a German layout: AltGr, that is Ctrl+Alt, with Q.
    os->extraKeys['@'] = vexa::platform::KeyChord{'Q', false, true, true};
    // The flags after the key are Shift, Ctrl and Alt, in that order.
    os->extraKeys['~'] = vexa::platform::KeyChord{0xDD, true, true, true};
    SetData(Units("@~"));
    EXPECT_EQ(vexa::DeliverResult(), 1);
    // Modifiers go down as Shift, Ctrl, Alt and come up in reverse. They are released between the
    // two characters even though both need Ctrl and Alt.
    EXPECT_EQ(os->Keys(), (Keys{{kControl, false}, {kAlt, false}, {'Q', false}, {'Q', true},
                                {kAlt, true}, {kControl, true},
                                {kShift, false}, {kControl, false}, {kAlt, false}, {0xDD, false},
                                {0xDD, true}, {kAlt, true}, {kControl, true}, {kShift, true}}));
}

TEST_F(ResultDelivery, ClipboardHoldsTheComposedText) {
    State().resultType = RESULT_TYPE_CLIPBOARD;
    SetAffixes({}, Units("X"));
    SetData(Units("123"));
    EXPECT_EQ(vexa::DeliverResult(), 1);
    EXPECT_EQ(os->Ops(), (std::vector<Op>{Op::ClipboardOpen, Op::ClipboardEmpty, Op::ClipboardAllocate,
                                          Op::ClipboardFill, Op::ClipboardSetText, Op::ClipboardClose}));
    // Call 2 is the allocation, sized in bytes: (4 + 1) units of 2 bytes make 10.
    EXPECT_EQ(os->calls[2].value, 10);  // four units and a terminator
    Text16 filled = Units("123X");
    filled += VEXA_WCHAR{0};
    EXPECT_EQ(os->calls[3].text, filled);
    EXPECT_EQ(os->clipboardText, Units("123X"));
    EXPECT_TRUE(os->Keys().empty());
}

TEST_F(ResultDelivery, RefusedClipboardBlockIsFreed) {
    State().resultType = RESULT_TYPE_CLIPBOARD;
    os->clipboardRefuses = true;
    SetData(Units("123"));
    EXPECT_EQ(vexa::DeliverResult(), 1);
    // A block the clipboard accepts belongs to it and is not freed here; a refused one still
    // belongs to the caller, which frees it after closing. The delivery reports 1 all the same.
    EXPECT_EQ(os->Ops(), (std::vector<Op>{Op::ClipboardOpen, Op::ClipboardEmpty, Op::ClipboardAllocate,
                                          Op::ClipboardFill, Op::ClipboardSetText, Op::ClipboardClose,
                                          Op::ClipboardFree}));
    EXPECT_TRUE(os->clipboardText.empty());
}

TEST_F(ResultDelivery, NoClipboardBlockFailsAndClosesTheClipboard) {
    State().resultType = RESULT_TYPE_CLIPBOARD;
    os->clipboardAllocateFails = true;
    SetData(Units("123"));
    EXPECT_EQ(vexa::DeliverResult(), 0);
    // The clipboard is emptied before the allocation, so its former content is gone even though
    // this delivery fails.
    EXPECT_EQ(os->Ops(), (std::vector<Op>{Op::ClipboardOpen, Op::ClipboardEmpty, Op::ClipboardAllocate,
                                          Op::ClipboardClose}));
}

TEST_F(ResultDelivery, ComposedTextIsCutTo259Units) {
    State().resultType = RESULT_TYPE_CLIPBOARD;
    SetAffixes(Text16(63, 'p'), Text16(63, 's'));
    SetData(Text16(250, 'd'));
    EXPECT_EQ(vexa::DeliverResult(), 1);
    // 63 + 250 + 63 units make 376, cut to 259; with the terminator that is 260 units, or 520
    // bytes. The prefix leaves 259 - 63 = 196 units for data, and nothing of the suffix remains.
    EXPECT_EQ(os->calls[2].value, 520);
    EXPECT_EQ(os->clipboardText, Text16(63, 'p') + Text16(196, 'd'));

    // Typed, the same text and no more.
    State().resultType = RESULT_TYPE_KEYBOARD;
    os->calls.clear();
    EXPECT_EQ(vexa::DeliverResult(), 1);
    // Each lower-case letter is one press and one release without Shift.
    EXPECT_EQ(os->Keys().size(), 259u * 2);
}

TEST_F(ResultDelivery, CutNeverSplitsASurrogatePair) {
    const Text16 smiley = {0xD83D, 0xDE00};
    SetAffixes(Text16(63, 'p'), smiley);
    SetData(Text16(195, 'd'));  // the pair would take units 259 and 260
    VEXA_WCHAR text[vexa::kComposedCapacity];
    // 63 + 195 leaves room for one unit, so the whole pair is dropped and the length is 258, not
    // 259. The count excludes the terminator.
    EXPECT_EQ(vexa::ComposeText(text), 258u);
    EXPECT_EQ(Text16(text), Text16(63, 'p') + Text16(195, 'd'));

    // 63 + 194 + 2 is exactly 259; the affixes set above still apply.
    SetData(Text16(194, 'd'));  // the pair fits whole
    EXPECT_EQ(vexa::ComposeText(text), 259u);
    EXPECT_EQ(Text16(text), Text16(63, 'p') + Text16(194, 'd') + smiley);
}

TEST_F(ResultDelivery, NotificationAndOtherTypes) {
    struct Row {
        const char* legend;
        VEXA_ULONG type;
        intptr_t target;
        std::vector<Op> expected;
    };
    const Row rows[] = {
        {"message to a target", RESULT_TYPE_MESSAGE, 42, {Op::PostNotification}},
        {"message with a null target delivers nothing", RESULT_TYPE_MESSAGE, 0, {}},
        {"type 7 delivers nothing", 7, 42, {}},
        {"the largest type delivers nothing", 0xFFFFFFFFu, 42, {}},
    };
    SetData(Units("aB1"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        State().resultType = row.type;
        State().resultTarget = reinterpret_cast<VEXA_HWND>(row.target);
        // A missing target or an unknown type is no failure: the call returns 1 and touches
        // nothing on the platform.
        EXPECT_EQ(vexa::DeliverResult(), 1);
        EXPECT_EQ(os->Ops(), row.expected);
        // Rows that deliver nothing leave the call list empty, so index 0 exists only for the
        // others.
        if (!row.expected.empty()) {
            EXPECT_EQ(os->calls[0].value, row.target);
        }
    }
}

}  // namespace
