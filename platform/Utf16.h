// UTF-16 code units, as every text of the interface is made of: the halves
// of a surrogate pair and their conversion to UTF-8. At the bottom of the
// library, because the platform needs them too (clipboard text as UTF-8).
#pragma once

#include <stddef.h>

namespace vexa {

inline bool IsHighSurrogate(unsigned long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(unsigned long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of a high and a low half.
inline unsigned long JoinSurrogates(unsigned long high, unsigned long low) {
    return 0x10000UL + ((high - 0xD800UL) << 10) + (low - 0xDC00UL);
}

enum { kLongestUtf8Sequence = 4 };

// Writes the UTF-8 form of `point` (at most 0x10FFFF) to `out` and returns
// its length, 1 to 4.
inline size_t EncodeUtf8(unsigned long point, char* out) {
    if (point < 0x80) {
        out[0] = static_cast<char>(point);
        return 1;
    }
    if (point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (point >> 6));
        out[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (point >> 12));
        out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (point >> 18));
    out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (point & 0x3F));
    return 4;
}

}  // namespace vexa
