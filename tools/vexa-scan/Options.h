// The command line of vexa-scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "virtual_engine/VirtualEngine.h"

namespace vexa::scan_tool {

struct Options {
    std::string device;  // empty: the virtual engine on a pseudo-terminal
    std::optional<uint32_t> timeoutMs;
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
    std::optional<std::string> successSound;
    std::optional<std::string> failSound;
    std::optional<bool> beep;
    uint32_t resultType = 0;  // RESULT_TYPE_MESSAGE: nothing gets typed
    int scans = 0;            // 0: one per bar code, at least one
    std::vector<sim::Barcode> barcodes;
    std::vector<sim::Fault> faults;
    bool json = false;
    bool log = false;
};

enum class Parsed { kRun, kHelp, kBadUsage };

// Reads argv; on kBadUsage `error` says what is wrong.
Parsed ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The --help text.
std::string Usage();

}  // namespace vexa::scan_tool
