// Texts of the interface's 16-bit units in tests, and the decode record as
// an application reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VexaDecodeApi.h"

namespace vexa::testing {

using Text16 = std::basic_string<VEXA_WCHAR>;

// An empty port name: the link and the backends open port 3 as the platform
// names it.
inline constexpr VEXA_WCHAR kNoPortName[] = {0};

// ASCII widened unit by unit.
inline Text16 Units(const std::string& ascii) { return Text16(ascii.begin(), ascii.end()); }
// Decoded bytes widened one to a unit, as the record holds them.
inline Text16 Units(const std::vector<uint8_t>& bytes) { return Text16(bytes.begin(), bytes.end()); }

// Units narrowed to bytes, up to the terminator; for ASCII results.
inline std::string Narrow(const VEXA_WCHAR* units) {
    std::string text;
    for (; *units != 0; ++units) text += static_cast<char>(*units);
    return text;
}

// The record through Vexa_Decode_GetResult, which must succeed.
inline DECODE_RESULT Result() {
    DECODE_RESULT result;
    EXPECT_EQ(Vexa_Decode_GetResult(&result), 1);
    return result;
}

}  // namespace vexa::testing
