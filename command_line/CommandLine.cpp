// The command line through getopt_long, held to what the programs have
// always taken: options in order, whole names, nothing but options.
#include "CommandLine.h"

#include <getopt.h>

#include <cstring>

namespace vexa::command_line {

namespace {

// getopt_long hands back a long option as its index plus this, clear of
// every short option's character.
constexpr int kFirstLong = 0x100;
// In order: non-options come back as 1 ("-"); a missing value comes back
// as ':', not '?' (":"); -h.
constexpr char kShortOptions[] = "-:h";

// The word up to its '=' when it is a long option with a value.
std::string OptionOf(const std::string& word) {
    const size_t equals = word.find('=');
    if (word.rfind("--", 0) != 0 || equals == std::string::npos) return word;
    return word.substr(0, equals);
}

int HelpIndex(const std::vector<Spelling>& spellings) {
    for (size_t i = 0; i < spellings.size(); ++i) {
        if (std::strcmp(spellings[i].name, "--help") == 0) return static_cast<int>(i);
    }
    return -1;
}

bool Refuse(Problem* problem, Problem::Kind kind, const std::string& word) {
    problem->kind = kind;
    problem->argument = word;
    problem->option = OptionOf(word);
    return false;
}

}  // namespace

std::string Say(const Problem& problem, const Wording& wording) {
    const char* const forms[] = {wording.unknown, wording.needsValue, wording.takesNoValue, wording.refusedValue};
    const struct {
        const char* token;
        const std::string& value;
    } fields[] = {
        {"{argument}", problem.argument}, {"{option}", problem.option}, {"{value-name}", problem.valueName},
        {"{value}", problem.value},       {"{why}", problem.why},
    };
    std::string text = forms[problem.kind];
    for (const auto& field : fields) {
        const std::string token = field.token;
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + field.value.size())) {
            text.replace(at, token.size(), field.value);
        }
    }
    return text;
}

bool ReadCommandLine(int argc, char** argv, const std::vector<Spelling>& spellings,
                     const std::function<Step(size_t index, const std::string& value, std::string* why)>& take,
                     Problem* problem) {
    std::vector<option> longOptions;
    for (size_t i = 0; i < spellings.size(); ++i) {
        longOptions.push_back({spellings[i].name + 2, spellings[i].value != nullptr ? required_argument : no_argument,
                               nullptr, kFirstLong + static_cast<int>(i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0;  // glibc starts afresh, for a program that reads more than one command line
    for (;;) {
        // With "-" nothing is moved about: the word read is argv[at].
        const int at = optind == 0 ? 1 : optind;
        const int found = getopt_long(argc, argv, kShortOptions, longOptions.data(), nullptr);
        const std::string word = at < argc ? argv[at] : "";
        if (found == -1) return at >= argc || Refuse(problem, Problem::kUnknown, word);  // at "--"
        // The option meant; a value missing or given where none is taken
        // comes back with it in optopt.
        const bool valueWrong = found == ':' || (found == '?' && optopt >= kFirstLong);
        int index = valueWrong ? optopt - kFirstLong : found - kFirstLong;
        if (found == 'h') index = HelpIndex(spellings);
        // Unknown, ambiguous, abbreviated, a cluster of short options, or no
        // option at all.
        if (index < 0 || index >= static_cast<int>(spellings.size()) ||
            OptionOf(word) != (found == 'h' ? "-h" : spellings[static_cast<size_t>(index)].name)) {
            return Refuse(problem, Problem::kUnknown, word);
        }
        const Spelling& spelling = spellings[static_cast<size_t>(index)];
        if (valueWrong) {
            Refuse(problem, found == ':' ? Problem::kNeedsValue : Problem::kTakesNoValue, word);
            problem->option = spelling.name;
            if (spelling.value != nullptr) problem->valueName = spelling.value;
            return false;
        }
        const std::string value = optarg != nullptr ? optarg : "";
        std::string why;
        const Step step = take(static_cast<size_t>(index), value, &why);
        if (step == Step::kStop) return true;
        if (step == Step::kRefused) {
            Refuse(problem, Problem::kRefusedValue, word);
            problem->option = spelling.name;
            problem->value = value;
            problem->why = why.empty() ? "bad value '" + value + "'" : why;
            return false;
        }
    }
}

bool ParseNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t* value) {
    if (text.empty()) return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (number > (UINT64_MAX - digit) / 10) return false;
        number = number * 10 + digit;
    }
    if (number < low || number > high) return false;
    *value = number;
    return true;
}

}  // namespace vexa::command_line
