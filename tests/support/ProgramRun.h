// Runs a program as its user would (a tool, an example, the .NET binding's
// check) and collects what it prints and how it exits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexa::testing {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when it did not exit by itself
    std::string out;
    std::string err;
};

struct ProgramSetting {
    // Set in the child on top of this process's environment, after `unset`.
    std::vector<std::pair<std::string, std::string>> environment;
    // By default no display and no trace reach the program: nothing a test
    // delivers as keys can land in a developer's window, and standard error
    // holds only what the program itself says.
    std::vector<std::string> unset{"DISPLAY", "WAYLAND_DISPLAY", "VEXA_TRACE"};
    // Standard error on a pseudo-terminal instead of a pipe, as a user's
    // shell has it (read back into `err`).
    bool errorOnTerminal = false;
    // Standard output to this descriptor of the test's (which stays open)
    // instead of a pipe read into `out`.
    int standardOutput = -1;
    // Sees the output after each read, and at least every 200 ms while the
    // program's output is open, and may signal the program.
    std::function<void(pid_t, const ProgramRun& sofar)> watch;
};

// argv[0] is the program, found on PATH. Every descriptor not marked
// close-on-exec is inherited. A program still running after a generous
// bound is killed.
ProgramRun RunProgram(const std::vector<std::string>& argv, const ProgramSetting& setting = {});

}  // namespace vexa::testing
