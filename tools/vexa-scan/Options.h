// The command line of vexa-scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VexaDecodeApi.h"
#include "virtual_engine/Barcode.h"
#include "virtual_engine/Faults.h"

namespace vexa::scan_tool {

// What the run does besides scanning.
enum class Action { kScan, kHelp, kVersion, kListSymbologies, kListPorts, kProbe };

struct Options {
    Action action = Action::kScan;
    std::string device;  // empty: the virtual engine on a pseudo-terminal
    // Every --device, in order: the ports --list-ports and --probe report
    // (a scan takes one).
    std::vector<std::string> devices;
    std::vector<int> bauds;  // --baud: a scan's speed, or the speeds --probe tries (empty: 9600)
    // How the decode's bytes become text, delivered and printed.
    uint32_t encoding = VEXA_TEXT_UTF8;
    std::optional<uint32_t> timeoutMs;
    // Prefix and suffix as delivered, their \r \n \t \\ escapes resolved.
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
    std::optional<std::string> successSound;
    std::optional<std::string> failSound;
    std::optional<bool> beep;
    uint32_t resultType = 0;  // RESULT_TYPE_MESSAGE: nothing gets typed
    int scans = 0;            // 0: one per bar code, at least one
    bool forever = false;     // scan until SIGINT or SIGTERM, waiting for a device that goes away
    // For the virtual engine only: its bar codes in turn, its faults, its
    // delay before a decode, how a long decode goes out in parts.
    std::vector<sim::Barcode> barcodes;
    std::vector<sim::Fault> faults;
    std::optional<uint32_t> delayMs;
    std::optional<size_t> partSize;
    bool continuous = false;
    std::string engineOption;  // the first of them given, to refuse it with --device
    bool json = false;
    bool quiet = false;  // no message for a scan that timed out
    bool log = false;
    bool showSettings = false;
};

enum class Parsed { kRun, kBadUsage };

// Reads argv; on kBadUsage `error` says what is wrong. --help and --version
// answer at once, whatever follows them.
Parsed ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The --help text, made from the option table.
std::string Usage();

// The data of a bar code --barcode-length asks for: `length` bytes of a
// repeating printable pattern.
sim::Bytes GeneratedData(size_t length);

// Resolves the escapes of --prefix and --suffix: \r, \n, \t and \\; false
// (and why) for a backslash before anything else or at the end.
bool ResolveEscapes(const std::string& text, std::string* resolved, std::string* error);

}  // namespace vexa::scan_tool
