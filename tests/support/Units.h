// Texts of the interface's 16-bit units in tests.
#pragma once

#include <string>

#include "VexaDecodeApi.h"

namespace vexa::testing {

using Text16 = std::basic_string<VEXA_WCHAR>;

// ASCII widened unit by unit.
inline Text16 Units(const std::string& ascii) { return Text16(ascii.begin(), ascii.end()); }

// Units narrowed to bytes, up to the terminator; for ASCII results.
inline std::string Narrow(const VEXA_WCHAR* units) {
    std::string text;
    for (; *units != 0; ++units) text += static_cast<char>(*units);
    return text;
}

}  // namespace vexa::testing
