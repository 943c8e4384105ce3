// Runs a program written against the library (an example, the .NET
// binding's check) as its user would, and collects what it prints.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexa::testing {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// argv[0] is the program. `environment` is set in the child on top of this
// process's; every descriptor not marked close-on-exec is inherited. A
// program still running after a generous bound is killed.
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace vexa::testing
