// vexa-scan's reading of a decode's bytes as UTF-8, against the one table
// of the library's rule, and the strict reading of its options against the
// same cases.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vexa-scan/TextUnits.h"

namespace {

using vexa::scan_tool::AppendUtf8;
using vexa::scan_tool::DecodeUtf8;
using vexa::scan_tool::IsHighSurrogate;
using vexa::scan_tool::IsLowSurrogate;
using vexa::scan_tool::JoinSurrogates;
using vexa::scan_tool::ToUnits;

struct TextCase {
    std::string legend;
    std::u16string bytes;  // one unit a byte, as the record holds them
    std::u16string units;
};

std::u16string Hex(const std::string& field) {
    std::istringstream words(field);
    std::u16string units;
    unsigned value = 0;
    while (words >> std::hex >> value) units += static_cast<char16_t>(value);
    return units;
}

// tests/support/text-cases.txt: legend | bytes | units.
std::vector<TextCase> ReadCases() {
    std::ifstream file(VEXA_TEXT_CASES);
    EXPECT_TRUE(file.is_open()) << VEXA_TEXT_CASES;
    std::vector<TextCase> cases;
    std::string line;
    while (std::getline(file, line)) {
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

// The units as UTF-8, a pair joined.
std::string Utf8Of(const std::u16string& units) {
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            AppendUtf8(&text, JoinSurrogates(units[i], units[i + 1]));
            ++i;
        } else {
            AppendUtf8(&text, units[i]);
        }
    }
    return text;
}

TEST(TextUnits, EveryCaseOfTheSharedTable) {
    const std::vector<TextCase> cases = ReadCases();
    ASSERT_GE(cases.size(), 30u);
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_EQ(DecodeUtf8(c.bytes), c.units);
    }
}

// The options are read strictly: the cases whose bytes are the UTF-8 of
// their units are taken, to the same units; every other is refused.
TEST(TextUnits, OptionsAreTakenOnlyAsValidUtf8) {
    for (const TextCase& c : ReadCases()) {
        SCOPED_TRACE(c.legend);
        const std::string bytes(c.bytes.begin(), c.bytes.end());
        const bool valid = Utf8Of(c.units) == bytes;
        std::u16string units;
        EXPECT_EQ(ToUnits(bytes, &units), valid);
        if (valid) {
            EXPECT_EQ(units, c.units);
        }
    }
}

// A unit above 0xFF is no byte of UTF-8: it stays, and cuts a sequence it
// falls in.
TEST(TextUnits, UnitsAboveAByteStayAsTheyAre) {
    EXPECT_EQ(DecodeUtf8(u"\u0141\u00C3\u00A9"), u"\u0141\u00E9");
    EXPECT_EQ(DecodeUtf8(u"\u00C3\u0141"), u"\u00C3\u0141");
}

}  // namespace
