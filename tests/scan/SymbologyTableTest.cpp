/*
 * Checks the symbology table directly, through its two lookups, and through the exported calls.
 * ExpectSymbologyAnswers holds one set of expectations, which the last test runs before Init,
 * after Init and after DeInit, so an answer that depends on the library's state fails in one of
 * the runs.
 */
#include <gtest/gtest.h>

#include "api/Text.h"
#include "platform/TestPlatform.h"
#include "scan/SymbologyTable.h"

namespace {

using vexa::platform::Text16;

TEST(SymbologyTable, IdentifierIsRowPositionAndEngineTypesAreUnique) {
    for (size_t row = 0; row < vexa::kSymbologyCount; ++row) {
        EXPECT_EQ(vexa::SymbologyTable[row].id, row);
        EXPECT_LT(vexa::TextLength(vexa::SymbologyTable[row].name, 260), vexa::kLongestSymbologyName);
        // Starting at row + 1 compares each pair of rows once and never a row with itself.
        for (size_t other = row + 1; other < vexa::kSymbologyCount; ++other) {
            EXPECT_NE(vexa::SymbologyTable[row].engineType, vexa::SymbologyTable[other].engineType);
        }
    }
}

TEST(SymbologyTable, FindsByEngineTypeNotByIdentifier) {
    const vexa::SymbologyEntry* entry = vexa::FindByEngineType(0x10);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Text16(entry->name), Text16(VEXA_TEXT("UPC-E1")));
    // Engine type 0x10 is 16, yet the entry found has id 2, so a lookup that took its argument for
    // an identifier would fail here.
    EXPECT_EQ(entry->id, 2u);
    EXPECT_EQ(vexa::FindByEngineType(0x99), nullptr);
    EXPECT_EQ(vexa::FindById(47), nullptr);
    EXPECT_EQ(vexa::FindByEngineType(0x2D)->codeIdChar, 'z');
}

// The symbology functions need no initialised library.
void ExpectSymbologyAnswers() {
    VEXA_WCHAR name[64];
    for (VEXA_WCHAR& unit : name) unit = 0x5A5A;
    EXPECT_EQ(Vexa_Decode_SymGetName(0, name), 1);
    EXPECT_EQ(Text16(name), Text16(VEXA_TEXT("UPC-A")));
    EXPECT_EQ(Vexa_Decode_SymGetName(46, name), 1);
    EXPECT_EQ(Text16(name), Text16(VEXA_TEXT("UPU FICS Postal")));
    EXPECT_EQ(Vexa_Decode_SymGetName(45, name), 1);
    EXPECT_EQ(Text16(name), Text16(VEXA_TEXT("USPS 4CB/One Code/Intelligent Mail")));
    // Filled again because the buffer still holds the name of 45; only then does name[0] show that
    // the refused identifier 47 wrote nothing there.
    for (VEXA_WCHAR& unit : name) unit = 0x5A5A;
    EXPECT_EQ(Vexa_Decode_SymGetName(47, name), 0);
    EXPECT_EQ(name[0], 0x5A5A);
    int enable = 42;
    EXPECT_EQ(Vexa_Decode_SymGetEnable(0, &enable), 0);
    EXPECT_EQ(enable, 42);
    EXPECT_EQ(Vexa_Decode_SymSetEnable(0, 1), 0);
}

TEST(SymbologyFunctions, AnswerAlikeBeforeInitAfterInitAndAfterDeInit) {
    vexa::platform::ScopedTestPlatform os;
    os->AcknowledgeCommands(true);
    ExpectSymbologyAnswers();
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ExpectSymbologyAnswers();
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    ExpectSymbologyAnswers();
}

}  // namespace
