// Result delivery on the desktop's test double: composition, and which
// delivery the result type chooses. How a backend types or copies the text
// is tested with the backend (tests/delivery, tests/desktop, tests/windows).
#include <gtest/gtest.h>

#include "ScopedTestPlatform.h"
#include "Units.h"
#include "delivery/ResultDelivery.h"
#include "exports/GlobalState.h"
#include "state/TextFields.h"

namespace {

using vexa::State;
using vexa::delivery::DesktopOp;
using vexa::delivery::TestDesktop;
using vexa::testing::ScopedTestPlatform;
using vexa::testing::Text16;
using vexa::testing::Units;

// The record as a decode of `data` leaves it.
void SetData(const Text16& data) {
    // The record is global and outlives each call, so both texts are cleared first; otherwise the
    // end of a longer, earlier text would remain behind a shorter one.
    DECODE_RESULT& record = State().result;
    for (VEXA_WCHAR& unit : record.Data) unit = 0;
    for (VEXA_WCHAR& unit : record.RawData) unit = 0;
    // Data takes at most 259 units and RawData 3900. A longer text is whole only in RawData, which
    // is why the rows of 3900 units can be composed in full only from there.
    for (size_t i = 0; i < data.size() && i < 259; ++i) record.Data[i] = data[i];
    for (size_t i = 0; i < data.size() && i < 3900; ++i) record.RawData[i] = data[i];
    // One more than the units of data: "123" gives 4 and an empty text 1.
    record.DataLength = static_cast<VEXA_INT32>(data.size() + 1);
}

// No length goes with the affixes, only the capacity of the field, so they must not contain a zero
// unit.
void SetAffixes(const Text16& prefix, const Text16& suffix) {
    vexa::StoreText(State().settings.prefix, vexa::kAffixCapacity, prefix.c_str());
    vexa::StoreText(State().settings.suffix, vexa::kAffixCapacity, suffix.c_str());
}

Text16 Composed() {
    static VEXA_WCHAR text[vexa::kComposedCapacity];
    const size_t length = vexa::ComposeText(State(), text);
    // The buffer is static and still holds the previous text, so every composition has to write
    // its own end.
    EXPECT_EQ(text[length], 0);
    return Text16(text, length);
}

// Settings are global, so SetUp restores the defaults and no test sees another's affixes or result
// type. The result record is not reset: a test that delivers calls SetData first. desktop refers
// into doubles and therefore has to be declared after it.
class ResultDelivery : public ::testing::Test {
protected:
    void SetUp() override { State().settings = vexa::DefaultSettings(1); }
    ScopedTestPlatform doubles;
    TestDesktop& desktop = doubles.Desktop();
};

TEST_F(ResultDelivery, ComposesPrefixDataAndSuffix) {
    struct Row {
        const char* legend;
        Text16 prefix;
        Text16 data;
        Text16 suffix;
        Text16 composed;
    };
    // The zero is appended as a unit of its own, so size() counts it: five units go into the
    // record with a DataLength of 6, and four digits come out.
    Text16 withZero = Units("12");
    withZero += VEXA_WCHAR{0};
    withZero += Units("34");
    // One character, U+1F600, as its surrogate pair: two units that must not be parted.
    const Text16 smiley = {0xD83D, 0xDE00};
    // The longest row composes 63 + 3900 + 63 = 4026 units, none of which may be cut.
    const Row rows[] = {
        {"data alone", {}, Units("aB1"), {}, Units("aB1")},
        {"prefix and suffix", Units("<"), Units("123"), Units("X\r"), Units("<123X\r")},
        {"a zero unit is left out, the data after it carried", {}, withZero, Units("X"), Units("1234X")},
        {"nothing", {}, {}, {}, {}},
        {"the longest affixes no longer eat the data", Text16(63, 'p'), Text16(250, 'd'), Text16(63, 's'),
         Text16(63, 'p') + Text16(250, 'd') + Text16(63, 's')},
        {"the longest decode with the longest affixes, whole", Text16(63, 'p'), Text16(3900, 'd'),
         Text16(63, 's'), Text16(63, 'p') + Text16(3900, 'd') + Text16(63, 's')},
        {"a pair in the suffix stays whole", Units("<"), Text16(3900, 'd'), smiley,
         Units("<") + Text16(3900, 'd') + smiley},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        SetAffixes(row.prefix, row.suffix);
        SetData(row.data);
        EXPECT_EQ(Composed(), row.composed);
    }
}

// Under UTF-8 the data is decoded (tests/state/Utf8DecodingTest.cpp has the
// rule); the prefix and suffix are text already and stay as they are.
TEST_F(ResultDelivery, UnderUtf8TheDataIsDecodedAndTheAffixesStay) {
    struct Row {
        const char* legend;
        VEXA_ULONG encoding;
        Text16 data;  // bytes, one a unit
        Text16 composed;
    };
    const Text16 prefix = {'<', 0x00E9};  // text already: not read as a byte
    // C3 A9 is U+00E9, E2 82 AC is U+20AC and F0 9F 98 80 is U+1F600, while FF begins no sequence.
    // Read as UTF-8 the ten units become five, the pair counting as two; read as bytes they stay
    // ten.
    const Text16 text = {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xFF};
    Text16 longest;
    // 975 sequences of 4 bytes fill the 3900 units of RawData exactly. Decoded, each becomes a
    // pair, 1950 units in all.
    for (int i = 0; i < 975; ++i) longest += Text16{0xF0, 0x9F, 0x98, 0x80};
    Text16 longestDecoded;
    for (int i = 0; i < 975; ++i) longestDecoded += Text16{0xD83D, 0xDE00};
    const Row rows[] = {
        {"bytes: each one unit", VEXA_TEXT_BYTES, text, prefix + text + Units(">")},
        {"UTF-8: characters, and a byte of none as it is", VEXA_TEXT_UTF8, text,
         prefix + Text16{0x00E9, 0x20AC, 0xD83D, 0xDE00, 0x00FF} + Units(">")},
        {"UTF-8: a zero cuts the sequence it falls in, and is left out", VEXA_TEXT_UTF8, Text16{0xC3, 0, 0xA9},
         prefix + Text16{0x00C3, 0x00A9} + Units(">")},
        {"UTF-8: the longest decode, whole", VEXA_TEXT_UTF8, longest, prefix + longestDecoded + Units(">")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        SetAffixes(prefix, Units(">"));
        // Set for every row, since the setting would otherwise carry over from the row before.
        State().settings.textEncoding = row.encoding;
        SetData(row.data);
        EXPECT_EQ(Composed(), row.composed);
    }
}

TEST_F(ResultDelivery, KeysAndClipboardCarryTheComposedText) {
    SetAffixes(Units("<"), Units(">"));
    SetData(Units("123"));
    // The same record and affixes are delivered twice; only the result type changes between the
    // calls, so it alone chooses the route.
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    EXPECT_EQ(vexa::DeliverResult(State()), vexa::delivery::kDelivered);
    State().settings.resultType = RESULT_TYPE_CLIPBOARD;
    EXPECT_EQ(vexa::DeliverResult(State()), vexa::delivery::kDelivered);
    // Two operations in the order of the calls: neither type may also use the other's route.
    EXPECT_EQ(desktop.Ops(), (std::vector<DesktopOp>{DesktopOp::TypeText, DesktopOp::Clipboard}));
    EXPECT_EQ(desktop.Texts(DesktopOp::TypeText), std::vector<Text16>{Units("<123>")});
    EXPECT_EQ(desktop.clipboardText, Units("<123>"));
}

// A delivery that fails says why, as the desktop told it.
TEST_F(ResultDelivery, ADeliveryThatFailsSaysWhy) {
    SetData(Units("123"));
    for (const auto outcome : {vexa::delivery::kNoDesktop, vexa::delivery::kNoClipboardProgram,
                               vexa::delivery::kNotTypable, vexa::delivery::kNotTaken}) {
        SCOPED_TRACE(outcome);
        // failsWith is the reason the desktop gives, and the two flags make both routes fail.
        // DeliverResult must return that reason unchanged, whichever route was chosen.
        desktop.failsWith = outcome;
        desktop.clipboardFails = true;
        desktop.keysFail = true;
        State().settings.resultType = RESULT_TYPE_CLIPBOARD;
        EXPECT_EQ(vexa::DeliverResult(State()), outcome);
        State().settings.resultType = RESULT_TYPE_KEYBOARD;
        EXPECT_EQ(vexa::DeliverResult(State()), outcome);
    }
}

// A type without a delivery, or a message without a target, is no failure: the desktop is left
// alone and the outcome is still kDelivered.
TEST_F(ResultDelivery, NotificationAndOtherTypes) {
    struct Row {
        const char* legend;
        VEXA_ULONG type;
        intptr_t target;
        std::vector<DesktopOp> expected;
    };
    const Row rows[] = {
        {"message to a target", RESULT_TYPE_MESSAGE, 42, {DesktopOp::PostNotification}},
        {"message with a null target delivers nothing", RESULT_TYPE_MESSAGE, 0, {}},
        {"type 7 delivers nothing", 7, 42, {}},
        {"the largest type delivers nothing", 0xFFFFFFFFu, 42, {}},
    };
    SetData(Units("aB1"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // Calls add up over the rows; clearing them makes calls[0] this row's own.
        desktop.calls.clear();
        State().settings.resultType = row.type;
        State().settings.resultTarget = reinterpret_cast<VEXA_HWND>(row.target);
        EXPECT_EQ(vexa::DeliverResult(State()), vexa::delivery::kDelivered);
        EXPECT_EQ(desktop.Ops(), row.expected);
        // Rows that deliver nothing have no first call to look at.
        if (!row.expected.empty()) {
            // The notification must carry the very handle from the settings, here 42.
            EXPECT_EQ(desktop.calls[0].value, row.target);
        }
    }
}

}  // namespace
