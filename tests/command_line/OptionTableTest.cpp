// The option table: command lines read into a small target, every way one
// is refused in a program's words, numbers, and the help's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line/OptionTable.h"

namespace vexa::command_line {
namespace {

// What the test rows write into. Because taken gathers one record per option, a single string
// comparison checks the names, the values and their order at once.
struct Target {
    std::string taken;  // "name=value;" for each option, in order
    bool help = false;
};

// Builds a setter that accepts any value and appends it to taken. The closure keeps only the
// pointer, so name must outlive the rows; the rows pass string literals. An option without a value
// records an empty one, as "json=;".
Setter<Target> Take(const char* name) {
    return [name](const std::string& value, Target* target, std::string*) {
        target->taken += std::string(name) + "=" + value + ";";
        return true;
    };
}

const Rows<Target>& TestRows() {
    // Built on the first call and shared after that. The order counts, since the help test expects
    // --device and then --delay at the top. --delay is also the beginning of --delay-more, so the
    // two show that names are matched whole.
    static const Rows<Target> rows = {
        {"--device", "PATH", "the device", Take("device")},
        {"--delay", "MS", "a delay",
         [](const std::string& value, Target* target, std::string* error) {
             uint64_t ms = 0;
             // A refusal leaves the target alone and puts its reason in error, which Say places at
             // {why}: 601 gives "--delay '601': takes 0 to 600, not '601'".
             if (!ParseNumber(value, 0, 600, &ms)) {
                 *error = "takes 0 to 600, not '" + value + "'";
                 return false;
             }
             target->taken += "delay=" + std::to_string(ms) + ";";
             return true;
         }},
        {"--delay-more", "MS", "a longer one", Take("delay-more")},
        {"--json", nullptr, "as JSON", Take("json")},
        {"--help", nullptr, "this text",
         [](const std::string&, Target* target, std::string*) {
             target->help = true;
             return true;
         }},
    };
    return rows;
}

// {argument} is the word as it was given and {option} the part before any "=", so --frob=1 reads
// "unknown '--frob=1' (--frob)".
constexpr Wording kWords = {"unknown '{argument}' ({option})", "{option} needs {value-name}", "{option} takes none",
                            "{option} '{value}': {why}"};

struct Reading {
    bool read;
    std::string taken;  // or what the problem says
};

// Runs Parse on words as main would receive them. The program name goes in before the pointers are
// taken, because inserting moves the strings. Without a taken function the whole line is read.
Reading Read(std::vector<std::string> words, const std::function<bool(const Row<Target>&)>& taken = nullptr) {
    words.insert(words.begin(), "program");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The closing null that argv has in main. It is not counted, since argc comes from words.
    argv.push_back(nullptr);
    Target target;
    Problem problem;
    const bool read = Parse(static_cast<int>(words.size()), argv.data(), TestRows(), &target, &problem, taken);
    // "help;" is added last wherever --help stood. After a refusal the options already taken are
    // dropped and only the problem's text is returned.
    return {read, read ? target.taken + (target.help ? "help;" : "") : Say(problem, kWords)};
}

TEST(OptionTable, ReadsEachOptionInOrderOrSaysWhyNot) {
    // An option that needs a value takes the next word even if it begins with dashes, so "--device
    // --json" gives "device=--json;". A repeated option is set again each time.
    const struct {
        std::vector<std::string> words;
        bool read;
        const char* result;
    } rows[] = {
        {{}, true, ""},
        {{"--device", "/dev/x", "--json"}, true, "device=/dev/x;json=;"},
        {{"--device=/dev/x", "--device", "--json"}, true, "device=/dev/x;device=--json;"},
        {{"--device="}, true, "device=;"},
        {{"--delay", "5", "--delay-more", "6"}, true, "delay=5;delay-more=6;"},
        {{"-h"}, true, "help;"},
        // Refused, in the program's words.
        {{"--frob"}, false, "unknown '--frob' (--frob)"},
        {{"--frob=1"}, false, "unknown '--frob=1' (--frob)"},
        {{"--dev", "x"}, false, "unknown '--dev' (--dev)"},      // no abbreviations
        {{"--del", "5"}, false, "unknown '--del' (--del)"},      // nor ambiguous ones
        {{"--json", "file"}, false, "unknown 'file' (file)"},  // no operands
        {{"--"}, false, "unknown '--' (--)"},
        {{"-"}, false, "unknown '-' (-)"},
        {{"-x"}, false, "unknown '-x' (-x)"},
        {{"-hh"}, false, "unknown '-hh' (-hh)"},
        {{"--device"}, false, "--device needs PATH"},
        {{"--json=yes"}, false, "--json takes none"},
        {{"--delay", "601"}, false, "--delay '601': takes 0 to 600, not '601'"},
        {{"--delay=-1"}, false, "--delay '-1': takes 0 to 600, not '-1'"},
        {{"--json", "--help", "--frob"}, false, "unknown '--frob' (--frob)"},
    };
    for (const auto& row : rows) {
        const Reading run = Read(row.words);
        EXPECT_EQ(run.read, row.read) << run.taken;
        EXPECT_EQ(run.taken, row.result);
    }
}

TEST(OptionTable, StopsWhereTheProgramSays) {
    // False for --help ends the reading after that row's setter has run: "help;" is in the result,
    // while --frob, refused in the test above, is never reached.
    const auto untilHelp = [](const Row<Target>& row) { return std::string(row.name) != "--help"; };
    const Reading run = Read({"--json", "--help", "--frob"}, untilHelp);
    EXPECT_TRUE(run.read);
    EXPECT_EQ(run.taken, "json=;help;");
}

TEST(OptionTable, NumbersAreDigitsWithinTheirRange) {
    const struct {
        const char* text;
        bool read;
        uint64_t value;
    } rows[] = {
        {"0", true, 0},          {"600", true, 600},      {"007", true, 7},        {"601", false, 0},
        {"", false, 0},          {"-1", false, 0},        {"+5", false, 0},        {" 5", false, 0},
        {"5 ", false, 0},        {"0x10", false, 0},      {"1e3", false, 0},
        {"99999999999999999999999", false, 0},  // past what any number holds
    };
    for (const auto& row : rows) {
        // Starts at 0 for each row, and refused rows expect 0, so the 601 row also shows that an
        // out-of-range number is not handed out.
        uint64_t value = 0;
        EXPECT_EQ(ParseNumber(row.text, 0, 600, &value), row.read) << row.text;
        EXPECT_EQ(value, row.value) << row.text;
    }
    uint64_t value = 0;
    EXPECT_FALSE(ParseNumber("0", 1, 5, &value));
    // The largest 64-bit value with itself as the limit: the overflow check must not refuse the
    // last number that fits.
    EXPECT_TRUE(ParseNumber("18446744073709551615", 0, UINT64_MAX, &value));
    EXPECT_EQ(value, UINT64_MAX);
}

TEST(OptionTable, HelpWrapsEachRowInItsColumn) {
    // Two spaces and the six characters of --json make 8, so four more spaces reach column 12.
    EXPECT_EQ(HelpRow("--json", "as JSON", 12), "  --json    as JSON\n");
    // Too wide for the column: the help goes below.
    EXPECT_EQ(HelpRow("--device PATH", "the device", 12), "  --device PATH\n            the device\n");
    // Wrapped between words within the width; a line end starts a line.
    EXPECT_EQ(HelpRow("-x", "one two three four\nfive", 6, 16),
              "  -x  one two\n      three four\n      five\n");
    EXPECT_EQ(Indented("a\nb", 3), "   a\n   b\n");
    // rfind from position 0 can match only at the start, so this compares the first two rows and
    // leaves the others free. "  --device PATH" is 15 wide, which just leaves one space before
    // column 16.
    EXPECT_EQ(HelpRows(TestRows(), 16).rfind("  --device PATH the device\n  --delay MS    a delay\n", 0), 0u);
}

}  // namespace
}  // namespace vexa::command_line
