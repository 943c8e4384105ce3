// Texts in fixed fields: stored cut to the field, never between the halves
// of a pair, and fetched without their terminator.
#include <gtest/gtest.h>

#include "ScopedTestPlatform.h"
#include "Units.h"
#include "state/TextFields.h"

namespace {

using vexa::testing::Text16;
using vexa::testing::Units;

// One row of the table: capacity counts the terminator, and must stay below 8 because the test
// reads field[capacity] in an 8-unit array.
struct StoreCase {
    const char* legend;
    Text16 input;
    size_t capacity;
    Text16 stored;
};

TEST(TextFields, StoreCutsToCapacityLessOneAndNeverSplitsAPair) {
    const VEXA_WCHAR high = 0xD83D;  // first half of U+1F600
    const VEXA_WCHAR low = 0xDE00;
    // With capacity 4, three units fit: a, b, high, low would end on the high half, so that is
    // dropped too and two units are stored. A low half in last place stays, with or without its
    // partner.
    const StoreCase cases[] = {
        {"fits", Units("abc"), 4, Units("abc")},
        {"one too long", Units("abcd"), 4, Units("abc")},
        {"empty", Text16(), 4, Text16()},
        {"capacity one keeps nothing", Units("a"), 1, Text16()},
        {"pair fits", Text16{'a', high, low}, 4, Text16{'a', high, low}},
        {"pair would be cut", Text16{'a', 'b', high, low}, 4, Text16{'a', 'b'}},
        {"pair cut after its end", Text16{'a', high, low, 'b'}, 4, Text16{'a', high, low}},
        {"lone low half is kept", Text16{'a', 'b', low, 'c'}, 4, Text16{'a', 'b', low}},
    };
    for (const StoreCase& c : cases) {
        VEXA_WCHAR field[8];
        for (VEXA_WCHAR& unit : field) unit = 0x7777;
        const size_t copied = vexa::StoreText(field, c.capacity, c.input.c_str());
        // Reads up to the terminator, so it also shows that StoreText wrote one over the fill.
        EXPECT_EQ(Text16(field), c.stored) << c.legend;
        EXPECT_EQ(copied, c.stored.size()) << c.legend;
        EXPECT_EQ(field[c.capacity], 0x7777) << c.legend << ": wrote past the field";
    }
}

TEST(TextFields, FetchWritesNoTerminator) {
    // The z behind the terminator shows that fetching stops at the zero, not at the capacity of 4.
    VEXA_WCHAR field[4] = {'x', 'y', 0, 'z'};
    VEXA_WCHAR buffer[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    VEXA_ULONG length = 99;
    vexa::FetchText(field, 4, buffer, &length);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[1], 'y');
    EXPECT_EQ(buffer[2], 0x7777);
}

}  // namespace
