/*
 * Guards the symbology table's two keys: the identifier is the row's own position, the engine type
 * is unique, and a lookup by either gives null for a value it does not know.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/SymbologyTable.h"

namespace {

TEST(SymbologyTable, IdentifierIsRowPositionAndEngineTypesAreUnique) {
    for (size_t row = 0; row < static_cast<size_t>(vexa::kSymbologyCount); ++row) {
        EXPECT_EQ(vexa::SymbologyTable[row].id, row);
        EXPECT_LT(std::strlen(vexa::SymbologyTable[row].name), static_cast<size_t>(vexa::kLongestSymbologyName));
        for (size_t other = row + 1; other < static_cast<size_t>(vexa::kSymbologyCount); ++other) {
            EXPECT_NE(vexa::SymbologyTable[row].engineType, vexa::SymbologyTable[other].engineType);
        }
    }
}

TEST(SymbologyTable, FindsByEngineTypeNotByIdentifier) {
    // 0x10 is 16 while the row's identifier is 2, so a lookup by the wrong key fails here.
    const vexa::SymbologyEntry* entry = vexa::FindByEngineType(0x10);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->name), "UPC-E1");
    EXPECT_EQ(entry->id, 2u);
    EXPECT_EQ(vexa::FindByEngineType(0x99), nullptr);
    EXPECT_EQ(vexa::FindById(47), nullptr);
    EXPECT_EQ(vexa::FindByEngineType(0x2D)->codeIdChar, 'z');
}

}  // namespace
