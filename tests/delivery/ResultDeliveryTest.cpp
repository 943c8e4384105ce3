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
    DECODE_RESULT& record = State().result;
    for (VEXA_WCHAR& unit : record.Data) unit = 0;
    for (VEXA_WCHAR& unit : record.RawData) unit = 0;
    for (size_t i = 0; i < data.size() && i < 259; ++i) record.Data[i] = data[i];
    for (size_t i = 0; i < data.size() && i < 3900; ++i) record.RawData[i] = data[i];
    record.DataLength = static_cast<VEXA_INT32>(data.size() + 1);
}

void SetAffixes(const Text16& prefix, const Text16& suffix) {
    vexa::StoreText(State().settings.prefix, vexa::kAffixCapacity, prefix.c_str());
    vexa::StoreText(State().settings.suffix, vexa::kAffixCapacity, suffix.c_str());
}

Text16 Composed() {
    static VEXA_WCHAR text[vexa::kComposedCapacity];
    const size_t length = vexa::ComposeText(State(), text);
    EXPECT_EQ(text[length], 0);
    return Text16(text, length);
}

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
    Text16 withZero = Units("12");
    withZero += VEXA_WCHAR{0};
    withZero += Units("34");
    const Text16 smiley = {0xD83D, 0xDE00};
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

TEST_F(ResultDelivery, KeysAndClipboardCarryTheComposedText) {
    SetAffixes(Units("<"), Units(">"));
    SetData(Units("123"));
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    EXPECT_EQ(vexa::DeliverResult(State()), 1);
    State().settings.resultType = RESULT_TYPE_CLIPBOARD;
    EXPECT_EQ(vexa::DeliverResult(State()), 1);
    EXPECT_EQ(desktop.Ops(), (std::vector<DesktopOp>{DesktopOp::TypeText, DesktopOp::Clipboard}));
    EXPECT_EQ(desktop.Texts(DesktopOp::TypeText), std::vector<Text16>{Units("<123>")});
    EXPECT_EQ(desktop.clipboardText, Units("<123>"));
}

TEST_F(ResultDelivery, ClipboardThatCannotTakeTheTextFails) {
    State().settings.resultType = RESULT_TYPE_CLIPBOARD;
    desktop.clipboardFails = true;
    SetData(Units("123"));
    EXPECT_EQ(vexa::DeliverResult(State()), 0);
}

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
        desktop.calls.clear();
        State().settings.resultType = row.type;
        State().settings.resultTarget = reinterpret_cast<VEXA_HWND>(row.target);
        EXPECT_EQ(vexa::DeliverResult(State()), 1);
        EXPECT_EQ(desktop.Ops(), row.expected);
        if (!row.expected.empty()) {
            EXPECT_EQ(desktop.calls[0].value, row.target);
        }
    }
}

}  // namespace
