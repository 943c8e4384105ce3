// The exchanged record and the interface types on this platform's data model.
#include <cstddef>
#include <type_traits>

#include <gtest/gtest.h>

#include "VexaDecodeApi.h"

namespace {

// Programs built apart agree on the record only through these offsets, so moving or resizing a
// field breaks binary compatibility even where everything still compiles.
TEST(Header, RecordLayoutIsFixed) {
    EXPECT_EQ(sizeof(DECODE_RESULT), 8856u);
    EXPECT_EQ(offsetof(DECODE_RESULT, Data), 0u);
    EXPECT_EQ(offsetof(DECODE_RESULT, SymbologyName), 520u);
    EXPECT_EQ(offsetof(DECODE_RESULT, CodeIdChar), 1040u);
    EXPECT_EQ(offsetof(DECODE_RESULT, SymbologyId), 1044u);
    EXPECT_EQ(offsetof(DECODE_RESULT, DataLength), 1048u);
    // The 3900 two-byte units take 7800 bytes, so RawData ends at 1052 + 7800 = 8852, where
    // Reserved starts without a gap.
    EXPECT_EQ(offsetof(DECODE_RESULT, RawData), 1052u);
    EXPECT_EQ(offsetof(DECODE_RESULT, Reserved), 8852u);
    // Checked apart from the size: 8856 is a multiple of 8 as well as of 4, so sizeof alone need
    // not reveal a stricter alignment.
    EXPECT_EQ(alignof(DECODE_RESULT), 4u);
}

TEST(Header, FieldsHoldTheirCapacities) {
    const DECODE_RESULT record{};
    EXPECT_EQ(sizeof record.Data / sizeof record.Data[0], 260u);
    EXPECT_EQ(VEXA_DECODE_DATA_UNITS, 260);
    EXPECT_EQ(sizeof record.SymbologyName / sizeof record.SymbologyName[0], 260u);
    EXPECT_EQ(VEXA_DECODE_SYMBOLOGY_NAME_UNITS, 260);
    EXPECT_EQ(sizeof record.RawData / sizeof record.RawData[0], 3900u);
    EXPECT_EQ(VEXA_DECODE_RAW_DATA_UNITS, 3900);
}

// DataLength counts one more than the bytes; what a reader takes from it
// never runs past RawData, whatever the record holds.
TEST(Header, DataBytesComeFromDataLength) {
    const struct {
        VEXA_INT32 dataLength;
        int bytes;
    } rows[] = {
        {-5, 0}, {0, 0}, {1, 0}, {2, 1}, {9, 8}, {3901, 3900}, {3902, 3900}, {0x7FFFFFFF, 3900},
    };
    // Lengths below 1 must give 0, not a negative count; 3901 is the largest that fits, and from
    // 3902 on the result stays at 3900.
    for (const auto& row : rows) {
        DECODE_RESULT record{};
        record.DataLength = row.dataLength;
        EXPECT_EQ(VEXA_DECODE_DATA_BYTES(record), row.bytes) << row.dataLength;
    }
    // An empty payload is stored as 1, yet a zeroed record, with DataLength 0, also reads as no
    // bytes.
    EXPECT_EQ(VEXA_DECODE_DATA_LENGTH(0), 1);
    EXPECT_EQ(VEXA_DECODE_DATA_LENGTH(3900), 3901);
}

TEST(Header, InterfaceTypesHaveTheirWidths) {
    // wchar_t is four bytes on Linux, so it cannot stand in for this type there.
    EXPECT_EQ(sizeof(VEXA_WCHAR), 2u);
    EXPECT_TRUE(std::is_unsigned<VEXA_WCHAR>::value);
    EXPECT_EQ(sizeof(VEXA_ULONG), 4u);
    EXPECT_TRUE(std::is_unsigned<VEXA_ULONG>::value);
    EXPECT_EQ(sizeof(VEXA_HWND), sizeof(void*));
    // Callers compile these values in, so renumbering one breaks applications already built.
    EXPECT_EQ(DECODE_NOTIFY_MSG, 0x7B77);
    EXPECT_EQ(RESULT_TYPE_MESSAGE, 0);
    EXPECT_EQ(RESULT_TYPE_KEYBOARD, 1);
    EXPECT_EQ(RESULT_TYPE_CLIPBOARD, 2);
    EXPECT_EQ(VEXA_TEXT_BYTES, 0);
    EXPECT_EQ(VEXA_TEXT_UTF8, 1);
    EXPECT_EQ(VEXA_PORT_NAME_UNITS, 1023);
}

TEST(Header, VersionMacroOrdersVersions) {
    EXPECT_EQ(VEXA_DECODE_API_VERSION, VEXA_DECODE_API_MAKE_VERSION(1, 2, 0));
    EXPECT_STREQ(VEXA_DECODE_API_VERSION_STRING, "1.2.0");
    // The major number must outweigh minor and patch together, or callers' minimum-version
    // comparisons fail.
    EXPECT_LT(VEXA_DECODE_API_MAKE_VERSION(1, 9, 9), VEXA_DECODE_API_MAKE_VERSION(2, 0, 0));
}

}  // namespace
