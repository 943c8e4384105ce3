// The library's 16-bit text units and UTF-8, as vexa-scan converts between
// them: its options into the library's texts, a decode's bytes into the
// text it prints, a record's units into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vexa::scan_tool {

inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// The code point of a high and a low half.
inline char32_t JoinSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// UTF-8 to 16-bit units; false for bytes that are not UTF-8 (an overlong
// form, a surrogate, a sequence cut short).
bool ToUnits(std::string_view utf8, std::u16string* units);

// A decode's bytes (one unit each, as the record holds them) read as UTF-8
// by the library's rule for VEXA_TEXT_UTF8: each valid sequence becomes its
// units; every byte that is not part of one stays one unit of its value,
// and the byte after it is read afresh. A unit above 0xFF is no byte of
// UTF-8: it stays as it is.
std::u16string DecodeUtf8(std::u16string_view bytes);

// Appends the UTF-8 form of `point` (at most 0x10FFFF, no surrogate).
void AppendUtf8(std::string* out, char32_t point);

}  // namespace vexa::scan_tool
