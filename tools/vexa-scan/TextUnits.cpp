// UTF-8 both ways. Which bytes form a character is one table, Unicode's
// well-formed byte sequences: the strict reading of the options and the
// library's lenient reading of a decode share it.
#include "TextUnits.h"

#include <cstdint>

namespace vexa::scan_tool {

namespace {

// A lead byte from `lowest` to `highest`, its second byte within
// [secondLowest, secondHighest], every further one a continuation byte
// (80 to BF): a sequence of `length` bytes. The narrower second bytes keep
// out overlong forms, the surrogates and what lies beyond U+10FFFF.
struct SequenceForm {
    uint8_t lowest;
    uint8_t highest;
    uint8_t secondLowest;
    uint8_t secondHighest;
    int length;
};
constexpr SequenceForm kWellFormed[] = {
    {0x00, 0x7F, 0x00, 0x00, 1},
    {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// What a lead byte keeps of its bits, by the sequence's length.
constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};

// The length of the well-formed sequence at `at` in `bytes`, and its code
// point; 0 when none starts there. `Byte` reads one element as a byte, or
// -1 for an element that is none.
template <typename Text, typename Byte>
int SequenceAt(const Text& bytes, size_t at, Byte byteAt, char32_t* point) {
    const int lead = byteAt(bytes[at]);
    for (const SequenceForm& form : kWellFormed) {
        if (lead < form.lowest || lead > form.highest) continue;
        if (bytes.size() - at < static_cast<size_t>(form.length)) return 0;
        char32_t value = static_cast<char32_t>(lead) & kLeadBits[form.length];
        for (int k = 1; k < form.length; ++k) {
            const int next = byteAt(bytes[at + static_cast<size_t>(k)]);
            const int lowest = k == 1 ? form.secondLowest : 0x80;
            const int highest = k == 1 ? form.secondHighest : 0xBF;
            if (next < lowest || next > highest) return 0;
            value = (value << 6) | (static_cast<char32_t>(next) & 0x3F);
        }
        *point = value;
        return form.length;
    }
    return 0;
}

void AppendUnits(std::u16string* units, char32_t point) {
    if (point >= 0x10000) {
        units->push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
        units->push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
        units->push_back(static_cast<char16_t>(point));
    }
}

}  // namespace

bool ToUnits(std::string_view utf8, std::u16string* units) {
    const auto byteOf = [](char c) { return static_cast<int>(static_cast<unsigned char>(c)); };
    units->clear();
    for (size_t at = 0; at < utf8.size();) {
        char32_t point = 0;
        const int length = SequenceAt(utf8, at, byteOf, &point);
        if (length == 0) return false;
        AppendUnits(units, point);
        at += static_cast<size_t>(length);
    }
    return true;
}

std::u16string DecodeUtf8(std::u16string_view bytes) {
    const auto byteOf = [](char16_t unit) { return unit <= 0xFF ? static_cast<int>(unit) : -1; };
    std::u16string units;
    for (size_t at = 0; at < bytes.size();) {
        char32_t point = 0;
        const int length = SequenceAt(bytes, at, byteOf, &point);
        if (length == 0) {
            units.push_back(bytes[at]);
            ++at;
            continue;
        }
        AppendUnits(&units, point);
        at += static_cast<size_t>(length);
    }
    return units;
}

void AppendUtf8(std::string* out, char32_t point) {
    if (point < 0x80) {
        *out += static_cast<char>(point);
    } else if (point < 0x800) {
        *out += static_cast<char>(0xC0 | (point >> 6));
        *out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        *out += static_cast<char>(0xE0 | (point >> 12));
        *out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (point >> 18));
        *out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace vexa::scan_tool
