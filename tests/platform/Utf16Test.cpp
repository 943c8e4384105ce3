// Texts of 16-bit units read as characters and written as UTF-8: pairs
// joined, a half standing alone read as U+FFFD, nothing ever cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Utf16.h"

namespace vexa {
namespace {

const VEXA_WCHAR* Units(const std::u16string& text) { return reinterpret_cast<const VEXA_WCHAR*>(text.data()); }

std::vector<unsigned long> Characters(const std::u16string& text) {
    std::vector<unsigned long> characters;
    for (size_t at = 0; at < text.size();) characters.push_back(NextCharacter(Units(text), text.size(), &at));
    return characters;
}

// "\xNN" in the expected UTF-8 is a byte.
std::string Utf8(const std::u16string& text, size_t capacity) {
    std::string out(capacity, '?');
    const size_t length = ToUtf8(Units(text), text.size(), out.data(), capacity);
    if (length == capacity) return "(does not fit)";
    EXPECT_EQ(out[length], '\0');
    return out.substr(0, length);
}

TEST(Utf16, CharactersAndTheirUtf8) {
    const struct {
        const char* legend;
        std::u16string text;
        std::vector<unsigned long> characters;
        std::string utf8;
    } rows[] = {
        {"ASCII", u"A-1\r", {'A', '-', '1', '\r'}, "A-1\r"},
        {"two and three bytes", u"\u00e9\u20ac", {0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
        {"a pair, four bytes", u"\U0001F600x", {0x1F600, 'x'}, "\xF0\x9F\x98\x80x"},
        {"the last character of the planes", u"\U0010FFFF", {0x10FFFF}, "\xF4\x8F\xBF\xBF"},
        {"a high half at the end", u"a\xD83D", {'a', 0xFFFD}, "a\xEF\xBF\xBD"},
        {"a high half before no low half", u"\xD83D" u"b", {0xFFFD, 'b'}, "\xEF\xBF\xBD" "b"},
        {"a low half first", u"\xDE00\xD83D\xDE00", {0xFFFD, 0x1F600}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"nothing", u"", {}, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Characters(row.text), row.characters) << row.legend;
        EXPECT_EQ(Utf8(row.text, 64), row.utf8) << row.legend;
    }
}

TEST(Utf16, Utf8FitsWithItsTerminatorOrNotAtAll) {
    // Five bytes: six with the terminator.
    EXPECT_EQ(Utf8(u"\u20ac\u00e9", 6), "\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(Utf8(u"\u20ac\u00e9", 5), "(does not fit)");
    EXPECT_EQ(Utf8(u"\u20ac\u00e9", 4), "(does not fit)");
    EXPECT_EQ(Utf8(u"", 1), "");
    EXPECT_EQ(Utf8(u"", 0), "(does not fit)");
    // Three bytes a unit at most: the longest text fits 3 * 4026 + 1 bytes.
    const std::u16string longest(4026, u'\uFFFF');
    EXPECT_EQ(Utf8(longest, 3 * 4026 + 1).size(), 3u * 4026);
    EXPECT_EQ(Utf8(longest, 3 * 4026), "(does not fit)");
}

}  // namespace
}  // namespace vexa
