// The UTF-8 rule, against the table the bindings' tests read too.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Units.h"
#include "state/Utf8Decoding.h"

namespace {

using vexa::testing::Text16;

// tests/support/text-cases.txt, built in.
const char kTextCases[] =
#include "TextCases.inc"
    ;

struct TextCase {
    std::string legend;
    Text16 bytes;  // one unit a byte, as the record holds them
    Text16 units;
};

Text16 Hex(const std::string& field) {
    std::istringstream words(field);
    Text16 units;
    unsigned value = 0;
    while (words >> std::hex >> value) units += static_cast<VEXA_WCHAR>(value);
    return units;
}

std::vector<TextCase> ReadCases() {
    std::vector<TextCase> cases;
    std::istringstream lines(kTextCases);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find('|');
        const size_t second = line.find('|', first + 1);
        EXPECT_NE(second, std::string::npos) << "not a case: " << line;
        if (second == std::string::npos) continue;
        cases.push_back({line.substr(0, first), Hex(line.substr(first + 1, second - first - 1)),
                         Hex(line.substr(second + 1))});
    }
    return cases;
}

Text16 Decoded(const Text16& bytes) {
    std::vector<VEXA_WCHAR> units(bytes.size() + 1, 0x7777);
    const size_t count = vexa::DecodeUtf8(bytes.data(), bytes.size(), units.data());
    EXPECT_LE(count, bytes.size()) << "more units than bytes";
    EXPECT_EQ(units[count], 0x7777) << "wrote past its units";
    return Text16(units.data(), count);
}

TEST(Utf8Decoding, EveryCaseOfTheSharedTable) {
    const std::vector<TextCase> cases = ReadCases();
    ASSERT_GE(cases.size(), 30u);
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_EQ(Decoded(c.bytes), c.units);
    }
}

// The delivery decodes into the text it composes, over the bytes' copy.
TEST(Utf8Decoding, InPlaceGivesTheSameUnits) {
    for (const TextCase& c : ReadCases()) {
        SCOPED_TRACE(c.legend);
        Text16 text = c.bytes;
        text.resize(vexa::DecodeUtf8(text.data(), text.size(), text.data()));
        EXPECT_EQ(text, c.units);
    }
}

// Units above 0xFF are no bytes of UTF-8: each stays as it is and cuts a
// sequence it falls in.
TEST(Utf8Decoding, UnitsAboveAByteStayAsTheyAre) {
    EXPECT_EQ(Decoded(Text16{0x0141, 0xC3, 0xA9}), (Text16{0x0141, 0x00E9}));
    EXPECT_EQ(Decoded(Text16{0xC3, 0x01A9}), (Text16{0x00C3, 0x01A9}));
}

}  // namespace
