// The strict UTF-8 rule read from the Unicode Standard's table of
// well-formed byte sequences (each byte's range by position), for the text
// fuzzer to hold the library's DecodeUtf8 against. It shares nothing with
// it: the library checks lead bytes, continuation bytes and the code
// point's range; this matches each sequence against the table's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::reference {

struct ByteRange {
    uint8_t low;
    uint8_t high;
};

// Every row of the table: the ranges of its first to last byte.
struct WellFormed {
    size_t length;
    ByteRange bytes[4];
};

inline constexpr WellFormed kWellFormed[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

// The units the rule makes of `bytes`: each well-formed sequence its
// UTF-16, each byte of none its own value.
inline std::vector<uint16_t> DecodeUtf8(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> units;
    for (size_t at = 0; at < bytes.size();) {
        size_t length = 0;
        for (const WellFormed& row : kWellFormed) {
            bool matches = bytes.size() - at >= row.length;
            for (size_t i = 0; matches && i < row.length; ++i) {
                matches = bytes[at + i] >= row.bytes[i].low && bytes[at + i] <= row.bytes[i].high;
            }
            if (matches) length = row.length;
        }
        if (length == 0) {
            units.push_back(bytes[at++]);
            continue;
        }
        // The lead byte keeps 7, 5, 4 or 3 bits; each other byte 6.
        static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        uint32_t point = bytes[at] & kLeadBits[length];
        for (size_t i = 1; i < length; ++i) point = point << 6 | (bytes[at + i] & 0x3F);
        at += length;
        if (point < 0x10000) {
            units.push_back(static_cast<uint16_t>(point));
        } else {
            units.push_back(static_cast<uint16_t>(0xD800 + ((point - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

}  // namespace vexa::reference
