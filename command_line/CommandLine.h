// Reading a program's command line with getopt_long: each option in the
// order given, "--name value" or "--name=value", and why a command line was
// refused, in the program's own words. Numbers as options take them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa::command_line {

// An option as the command line spells it.
struct Spelling {
    const char* name;   // "--device"
    const char* value;  // what its help calls its value ("PATH"); nullptr: it takes none
};

// Why a command line was refused.
struct Problem {
    enum Kind { kUnknown, kNeedsValue, kTakesNoValue, kRefusedValue };
    Kind kind = kUnknown;
    std::string argument;   // the word as written: "--json=yes"
    std::string option;     // the option it names: "--json" (an unknown word up to its '=')
    std::string valueName;  // kNeedsValue: what the option takes, as its help names it ("MS")
    std::string value;      // kRefusedValue: the value given
    std::string why;        // kRefusedValue: what refused it said
};

// What each kind of problem says, with {argument}, {option}, {value-name},
// {value} and {why} filled in.
struct Wording {
    const char* unknown;
    const char* needsValue;
    const char* takesNoValue;
    const char* refusedValue;
};
std::string Say(const Problem& problem, const Wording& wording);

// What is done after an option has been taken.
enum class Step { kGoOn, kStop, kRefused };

// Hands each option of argv[1..] in turn to `take` (its index in
// `spellings` and its value, "" for none); `take` may stop the reading or
// refuse the value, saying why in its last argument. An option is named
// whole, never by an abbreviation; -h stands for --help when there is one;
// a word that is no option (a lone "--" too) is an unknown option. False,
// and `problem` says why, at the first word that is refused.
bool ReadCommandLine(int argc, char** argv, const std::vector<Spelling>& spellings,
                     const std::function<Step(size_t index, const std::string& value, std::string* why)>& take,
                     Problem* problem);

// A number of decimal digits only (no sign, no blanks) from `low` to `high`.
bool ParseNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t* value);

}  // namespace vexa::command_line
