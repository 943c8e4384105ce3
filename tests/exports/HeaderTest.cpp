// The exchanged record and the interface types on this platform's data model.
#include <cstddef>
#include <type_traits>

#include <gtest/gtest.h>

#include "VexaDecodeApi.h"

namespace {

TEST(Header, RecordLayoutIsFixed) {
    EXPECT_EQ(sizeof(DECODE_RESULT), 8856u);
    EXPECT_EQ(offsetof(DECODE_RESULT, Data), 0u);
    EXPECT_EQ(offsetof(DECODE_RESULT, SymbologyName), 520u);
    EXPECT_EQ(offsetof(DECODE_RESULT, CodeIdChar), 1040u);
    EXPECT_EQ(offsetof(DECODE_RESULT, SymbologyId), 1044u);
    EXPECT_EQ(offsetof(DECODE_RESULT, DataLength), 1048u);
    EXPECT_EQ(offsetof(DECODE_RESULT, RawData), 1052u);
    EXPECT_EQ(offsetof(DECODE_RESULT, Reserved), 8852u);
    EXPECT_EQ(alignof(DECODE_RESULT), 4u);
}

TEST(Header, InterfaceTypesHaveTheirWidths) {
    EXPECT_EQ(sizeof(VEXA_WCHAR), 2u);
    EXPECT_TRUE(std::is_unsigned<VEXA_WCHAR>::value);
    EXPECT_EQ(sizeof(VEXA_ULONG), 4u);
    EXPECT_TRUE(std::is_unsigned<VEXA_ULONG>::value);
    EXPECT_EQ(sizeof(VEXA_HWND), sizeof(void*));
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
    EXPECT_LT(VEXA_DECODE_API_MAKE_VERSION(1, 9, 9), VEXA_DECODE_API_MAKE_VERSION(2, 0, 0));
}

}  // namespace
