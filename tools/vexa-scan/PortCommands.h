// vexa-scan --list-ports and --probe: the serial ports of this system (or
// the paths given with --device), and which of them answers as an engine.
#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace vexa::scan_tool {

// --baud's value for --probe: one speed or several, "9600,115200"; false
// (and why) for a speed the line cannot be set to.
bool ParseProbeSpeeds(const std::string& text, std::vector<int>* bauds, std::string* error);

// Each prints its report on standard output and returns the exit status.
int ListPorts(const Options& options);
int ProbePorts(const Options& options);

}  // namespace vexa::scan_tool
