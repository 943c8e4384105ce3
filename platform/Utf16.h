// UTF-16 code units, as every text of the interface is made of: the halves
// of a surrogate pair and their conversion to UTF-8. Header-only and at the
// bottom, because every layer needs them: the line (a port name as a UTF-8
// path), the fields of the state (pairs kept whole), the desktop (clipboard
// text, sound paths and key symbols as UTF-8 or code points).
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"

namespace vexa {

inline bool IsHighSurrogate(unsigned long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(unsigned long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of a high and a low half.
inline unsigned long JoinSurrogates(unsigned long high, unsigned long low) {
    return 0x10000UL + ((high - 0xD800UL) << 10) + (low - 0xDC00UL);
}

// The two halves of a code point beyond the Basic Multilingual Plane
// (0x10000 to 0x10FFFF).
inline VEXA_WCHAR HighSurrogateOf(unsigned long point) {
    return static_cast<VEXA_WCHAR>(0xD800UL + ((point - 0x10000UL) >> 10));
}
inline VEXA_WCHAR LowSurrogateOf(unsigned long point) {
    return static_cast<VEXA_WCHAR>(0xDC00UL + ((point - 0x10000UL) & 0x3FFUL));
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

// What a half of a pair standing alone reads as: it is no character, and
// UTF-8 has no form for it.
const unsigned long kReplacementCharacter = 0xFFFD;

// The character that starts at text[*at] (of `length` units), a pair joined;
// moves *at past it.
inline unsigned long NextCharacter(const VEXA_WCHAR* text, size_t length, size_t* at) {
    const unsigned long unit = text[(*at)++];
    if (IsHighSurrogate(unit) && *at < length && IsLowSurrogate(text[*at])) return JoinSurrogates(unit, text[(*at)++]);
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) return kReplacementCharacter;
    return unit;
}

// The UTF-8 form of `length` units, terminated, into `out` of `capacity`
// bytes; its length, or `capacity` when it does not fit whole (nothing is
// ever cut). A unit takes at most three bytes (a pair, two units, four).
inline size_t ToUtf8(const VEXA_WCHAR* text, size_t length, char* out, size_t capacity) {
    size_t used = 0;
    for (size_t at = 0; at < length;) {
        char sequence[kLongestUtf8Sequence];
        const size_t size = EncodeUtf8(NextCharacter(text, length, &at), sequence);
        if (capacity - used <= size) return capacity;
        for (size_t i = 0; i < size; ++i) out[used++] = sequence[i];
    }
    if (used == capacity) return capacity;
    out[used] = '\0';
    return used;
}

}  // namespace vexa
