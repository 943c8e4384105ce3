// A program's options as one table of rows: each row's name, the value it
// takes, its help and what it sets. The command line is read and --help is
// written from the same table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HelpText.h"

namespace vexa::command_line {

// Takes an option's value ("" for an option that takes none) into the
// program's target; false, and why, for a value it refuses.
template <typename Target>
using Setter = std::function<bool(const std::string& value, Target* target, std::string* error)>;

template <typename Target>
struct Row {
    const char* name;   // "--device"
    const char* value;  // what the help calls its value ("PATH"); nullptr: it takes none
    std::string help;   // wrapped; a line end in it starts a new line
    Setter<Target> set;
    // Lines set under the row's help as they are, not wrapped; nullptr: none.
    std::string (*more)() = nullptr;

    // What sees a row once its setter has taken the value; false stops the
    // reading there.
    using Taken = std::function<bool(const Row& row)>;
};

template <typename Target>
using Rows = std::vector<Row<Target>>;

// Reads argv[1..] into `target` through each row's setter, in the order
// given, each row then shown to `taken` when there is one. False, and
// `problem` says why, for a command line refused.
template <typename Target>
bool Parse(int argc, char** argv, const Rows<Target>& rows, Target* target, Problem* problem,
           const typename Row<Target>::Taken& taken = nullptr) {
    std::vector<Spelling> spellings;
    for (const Row<Target>& row : rows) spellings.push_back({row.name, row.value});
    return ReadCommandLine(
        argc, argv, spellings,
        [&](size_t index, const std::string& value, std::string* why) {
            const Row<Target>& row = rows[index];
            if (!row.set(value, target, why)) return Step::kRefused;
            return taken && !taken(row) ? Step::kStop : Step::kGoOn;
        },
        problem);
}

// The rows as --help shows them: "--name VALUE" and the help from `column`
// on, each row's further lines under it.
template <typename Target>
std::string HelpRows(const Rows<Target>& rows, size_t column) {
    std::string text;
    for (const Row<Target>& row : rows) {
        text += HelpRow(std::string(row.name) + (row.value != nullptr ? std::string(" ") + row.value : ""), row.help,
                        column);
        if (row.more != nullptr) text += Indented(row.more(), column);
    }
    return text;
}

}  // namespace vexa::command_line
