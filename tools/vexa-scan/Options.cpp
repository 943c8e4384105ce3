// vexa-scan's options: one table of rows, each with its name, the value it
// takes, its help text and what it sets; "--name value" or "--name=value".
// --help is printed from the same table.
#include "Options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "Output.h"
#include "PortCommands.h"
#include "VexaDecodeApi.h"
#include "virtual_engine/EngineOptions.h"

namespace vexa::scan_tool {

namespace {

constexpr int kMostScans = 100000;
constexpr uint64_t kLongestDelayMs = 60000;

bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > limit) return false;
    *value = result;
    return true;
}

// How a decode is delivered: the --deliver name, the --result-type name
// (the library's own word), the result type.
struct Delivery {
    const char* deliverName;
    const char* resultTypeName;
    uint32_t type;
};
constexpr Delivery kDeliveries[] = {
    {"message", "message", RESULT_TYPE_MESSAGE},
    {"keys", "keyboard", RESULT_TYPE_KEYBOARD},
    {"clipboard", "clipboard", RESULT_TYPE_CLIPBOARD},
};

bool ParseResultType(const std::string& text, uint32_t* type) {
    for (const Delivery& entry : kDeliveries) {
        if (text == entry.resultTypeName) {
            *type = entry.type;
            return true;
        }
    }
    uint64_t number = 0;
    if (!ParseUnsigned(text, 0xFFFFFFFFu, &number)) return false;
    *type = static_cast<uint32_t>(number);
    return true;
}

// The escapes --prefix and --suffix understand, and what each stands for.
struct Escape {
    char letter;
    char stands;
};
constexpr Escape kEscapes[] = {{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'\\', '\\'}};

bool ParseScans(const std::string& name, const std::string& v, Options* o, std::string* error) {
    uint64_t count = 0;
    if (!ParseUnsigned(v, kMostScans, &count) || count == 0) {
        *error = name + " takes a number from 1 to " + std::to_string(kMostScans) + ", not '" + v + "'";
        return false;
    }
    o->scans = static_cast<int>(count);
    return true;
}

bool ParseAffix(const std::string& name, const std::string& v, std::optional<std::string>* affix,
                std::string* error) {
    std::string resolved;
    std::string why;
    if (!ResolveEscapes(v, &resolved, &why)) {
        *error = name + ": " + why;
        return false;
    }
    *affix = resolved;
    return true;
}

// Numbers and letters, so that a decode cut short or shifted shows.
constexpr char kPattern[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The options that play the virtual engine, which --device replaces.
constexpr std::string_view kEngineOptions[] = {"--barcode", "--barcode-file", "--barcode-length", "--fault",
                                               "--delay",   "--part-size",    "--continuous"};

bool IsEngineOption(std::string_view name) {
    for (std::string_view engineOption : kEngineOptions) {
        if (name == engineOption) return true;
    }
    return false;
}

// What a refusal adds for a symbology `name` that is no name on the list
// (nor 0xNN): where the list is; nothing for any other.
std::string ListHint(const std::string& name) {
    if (sim::CodeTypeForName(name) || name.rfind("0x", 0) == 0) return "";
    return " (see vexa-scan --list-symbologies)";
}

// A symbology as --barcode names it, by name or as 0xNN; false (and why,
// with a pointer to the list for a name that is not there).
bool ParseSymbology(const std::string& name, uint8_t* codeType, std::string* error) {
    std::optional<sim::Barcode> empty = sim::ParseBarcode(name + ":", error);
    if (!empty) {
        *error += ListHint(name);
        return false;
    }
    *codeType = empty->codeType;
    return true;
}

// 'NAME:REST' of --barcode-file and --barcode-length: the bar code with
// that symbology and no data yet, and REST.
bool SplitSymbology(const std::string& option, const std::string& v, sim::Barcode* barcode, std::string* rest,
                    std::string* error) {
    const size_t colon = v.find(':');
    if (colon == std::string::npos) {
        *error = option + " takes 'NAME:" + (option == "--barcode-file" ? "FILE" : "N") + "', not '" + v + "'";
        return false;
    }
    std::string why;
    if (!ParseSymbology(v.substr(0, colon), &barcode->codeType, &why)) {
        *error = option + " '" + v + "': " + why;
        return false;
    }
    *rest = v.substr(colon + 1);
    return true;
}

// At most one byte more than a bar code holds is read: a longer file (or
// an endless one) is refused without reading it all.
bool ReadBarcodeFile(const std::string& path, sim::Bytes* data, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    data->resize(sim::kLongestBarcodeData + 1);
    size_t got = 0;
    ssize_t n = fd < 0 ? -1 : 0;
    while (fd >= 0 && got < data->size() && (n = read(fd, data->data() + got, data->size() - got)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<size_t>(n);
    }
    const int code = errno;
    if (fd >= 0) close(fd);
    if (n < 0) {
        *error = "--barcode-file: cannot read " + path + ": " + std::strerror(code);
        return false;
    }
    if (got > sim::kLongestBarcodeData) {
        *error = "--barcode-file: " + path + " holds more than " + std::to_string(sim::kLongestBarcodeData) +
                 " bytes (the most a result record holds)";
        return false;
    }
    data->resize(got);
    return true;
}

// Each fault with the settings it acts with: the virtual engine's defaults,
// as vexa-scan changes none of them.
std::string FaultLines() {
    const sim::FaultSettings settings = sim::Options{}.faults;
    std::string text;
    for (const sim::FaultInfo& info : sim::FaultTable()) {
        const std::string name = info.name;
        text += "  " + name + std::string(name.size() < 18 ? 18 - name.size() : 1, ' ');
        text += sim::DescribeFault(info, settings);
        text += "\n";
    }
    return text;
}

using Setter = std::function<bool(const std::string& value, Options*, std::string* error)>;

struct OptionRow {
    const char* name;
    const char* value;  // what --help calls its value; nullptr: takes none
    std::string help;   // lines after the first are indented under it
    Setter set;
    // Lines printed after the row in --help (the list of faults).
    std::string (*more)() = nullptr;
};

Setter SetAction(Action action) {
    return [action](const std::string&, Options* o, std::string*) {
        o->action = action;
        return true;
    };
}

Setter SetFlag(bool Options::*flag) {
    return [flag](const std::string&, Options* o, std::string*) {
        o->*flag = true;
        return true;
    };
}

Setter SetText(std::optional<std::string> Options::*field) {
    return [field](const std::string& v, Options* o, std::string*) {
        o->*field = v;
        return true;
    };
}

const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> rows = {
        {"--device", "PATH",
         "use this serial device instead of the virtual engine;\n"
         "repeatable with --list-ports and --probe",
         [](const std::string& v, Options* o, std::string* error) {
             o->device = v;
             o->devices.push_back(v);
             if (v.empty()) *error = "--device needs a path";
             return !v.empty();
         }},
        {"--barcode", "'NAME:DATA'",
         "a bar code for the virtual engine, e.g. 'Code 128:HELLO-42'\n"
         "or '0x1C:text'; \\xNN in DATA is the byte NN. Repeatable:\n"
         "each scan takes the next one (then HELLO-42, Code 128)",
         [](const std::string& v, Options* o, std::string* error) {
             std::string reason;
             std::optional<sim::Barcode> barcode = sim::ParseBarcode(v, &reason);
             if (!barcode) {
                 *error = "--barcode '" + v + "': " + reason;
                 const size_t colon = v.find(':');
                 if (colon != std::string::npos) *error += ListHint(v.substr(0, colon));
                 return false;
             }
             o->barcodes.push_back(*barcode);
             return true;
         }},
        {"--barcode-file", "'NAME:FILE'",
         "a bar code whose data is FILE's bytes as they are, up to " + std::to_string(sim::kLongestBarcodeData) +
             "\n(more than " + std::to_string(kLongestDecodeData) +
             " go out in parts); takes its turn among the\n--barcode ones",
         [](const std::string& v, Options* o, std::string* error) {
             sim::Barcode barcode;
             std::string path;
             if (!SplitSymbology("--barcode-file", v, &barcode, &path, error)) return false;
             if (!ReadBarcodeFile(path, &barcode.data, error)) return false;
             o->barcodes.push_back(barcode);
             return true;
         }},
        {"--barcode-length", "'NAME:N'",
         "a bar code of N bytes (1 to " + std::to_string(sim::kLongestBarcodeData) +
             ") of 0-9 and A-Z over and\nover; takes its turn among the --barcode ones",
         [](const std::string& v, Options* o, std::string* error) {
             sim::Barcode barcode;
             std::string count;
             if (!SplitSymbology("--barcode-length", v, &barcode, &count, error)) return false;
             uint64_t length = 0;
             if (!ParseUnsigned(count, sim::kLongestBarcodeData, &length) || length == 0) {
                 *error = "--barcode-length takes 1 to " + std::to_string(sim::kLongestBarcodeData) + " bytes, not '" +
                          count + "'";
                 return false;
             }
             barcode.data = GeneratedData(static_cast<size_t>(length));
             o->barcodes.push_back(barcode);
             return true;
         }},
        {"--repeat", "N", "scans to make (default: one per --barcode, at least 1);\na failed scan goes on to the next",
         [](const std::string& v, Options* o, std::string* error) { return ParseScans("--repeat", v, o, error); }},
        {"--scans", "N", "the same as --repeat",
         [](const std::string& v, Options* o, std::string* error) { return ParseScans("--scans", v, o, error); }},
        {"--forever", nullptr, "scan again and again until SIGINT (Ctrl-C) or SIGTERM,\nwhich end the run after the scan in progress",
         SetFlag(&Options::forever)},
        {"--timeout", "MS", "scan time-out, 100 to 9999 ms (library default 9900)",
         [](const std::string& v, Options* o, std::string* error) {
             uint64_t ms = 0;
             if (!ParseUnsigned(v, 9999, &ms) || ms < 100) {
                 *error = "--timeout takes 100 to 9999 (milliseconds), not '" + v + "'";
                 return false;
             }
             o->timeoutMs = static_cast<uint32_t>(ms);
             return true;
         }},
        {"--deliver", "HOW",
         "message (default: the library notifies vexa-scan, which\n"
         "prints the decode), keys (typed into the focused window)\n"
         "or clipboard",
         [](const std::string& v, Options* o, std::string* error) {
             for (const Delivery& entry : kDeliveries) {
                 if (v == entry.deliverName) {
                     o->resultType = entry.type;
                     return true;
                 }
             }
             *error = "--deliver takes message, keys or clipboard, not '" + v + "'";
             return false;
         }},
        {"--result-type", "TYPE", "the result type itself: message, keyboard, clipboard\nor a number",
         [](const std::string& v, Options* o, std::string* error) {
             if (ParseResultType(v, &o->resultType)) return true;
             *error = "--result-type takes message, keyboard, clipboard or a number, not '" + v + "'";
             return false;
         }},
        {"--prefix", "TEXT", "text delivered before the data; \\r, \\n, \\t and \\\\ stand\nfor CR (Enter), LF, TAB and a backslash",
         [](const std::string& v, Options* o, std::string* error) {
             return ParseAffix("--prefix", v, &o->prefix, error);
         }},
        {"--suffix", "TEXT", "text delivered after the data, escapes as for --prefix;\n'\\r' ends each decode with Enter",
         [](const std::string& v, Options* o, std::string* error) {
             return ParseAffix("--suffix", v, &o->suffix, error);
         }},
        {"--success-sound", "FILE", "sound file played after a decode", SetText(&Options::successSound)},
        {"--fail-sound", "FILE", "sound file played when a scan times out", SetText(&Options::failSound)},
        {"--beep", "on|off", "play the sound files (library default on)",
         [](const std::string& v, Options* o, std::string* error) {
             if (v != "on" && v != "off") {
                 *error = "--beep takes on or off, not '" + v + "'";
                 return false;
             }
             o->beep = v == "on";
             return true;
         }},
        {"--fault", "NAME", "make the virtual engine misbehave once (repeatable):",
         [](const std::string& v, Options* o, std::string* error) {
             std::optional<sim::Fault> fault = sim::FaultFromName(v);
             if (!fault) {
                 *error = "--fault: unknown fault '" + v + "' (see --help)";
                 return false;
             }
             o->faults.push_back(*fault);
             return true;
         },
         FaultLines},
        {"--delay", "MS",
         "the virtual engine's delay before each decode, 0 to " + std::to_string(kLongestDelayMs) + " ms\n(default " +
             std::to_string(sim::Options{}.defaultDelay.count()) + ")",
         [](const std::string& v, Options* o, std::string* error) {
             uint64_t ms = 0;
             if (!ParseUnsigned(v, kLongestDelayMs, &ms)) {
                 *error = "--delay takes 0 to " + std::to_string(kLongestDelayMs) + " (milliseconds), not '" + v + "'";
                 return false;
             }
             o->delayMs = static_cast<uint32_t>(ms);
             return true;
         }},
        {"--part-size", "N",
         "the virtual engine sends a decode in parts of at most N\nbytes, 1 to " +
             std::to_string(kLongestDecodeData) + " (default " + std::to_string(kLongestDecodeData) + ")",
         [](const std::string& v, Options* o, std::string* error) {
             uint64_t size = 0;
             if (!ParseUnsigned(v, kLongestDecodeData, &size) || size == 0) {
                 *error = "--part-size takes 1 to " + std::to_string(kLongestDecodeData) + ", not '" + v + "'";
                 return false;
             }
             o->partSize = static_cast<size_t>(size);
             return true;
         }},
        {"--continuous", nullptr,
         "the parts of a decode go out back to back, none waiting\nfor the library's acknowledgement",
         SetFlag(&Options::continuous)},
        {"--json", nullptr, "one JSON object per scan on standard output, a decode or\n{\"scan\":N,\"error\":\"...\"}",
         SetFlag(&Options::json)},
        {"--show-settings", nullptr, "print the library's settings, read back through its\ngetters, on standard error before the first scan",
         SetFlag(&Options::showSettings)},
        {"--log", nullptr,
         "every packet on the line on standard error: the virtual\n"
         "engine's log, or with --device the library's wire trace",
         SetFlag(&Options::log)},
        {"--list-ports", nullptr,
         "list the serial ports (or the --device ones): by-id names,\n"
         "USB vendor and product ids, description",
         SetAction(Action::kListPorts)},
        {"--probe", nullptr,
         "say which serial port (or --device) answers as an engine:\n"
         "writes the wake-up byte and request revision to each",
         SetAction(Action::kProbe)},
        {"--baud", "N[,N...]", "the speeds --probe tries on each port, in turn\n(default 9600)",
         [](const std::string& v, Options* o, std::string* error) { return ParseProbeSpeeds(v, &o->bauds, error); }},
        {"--list-symbologies", nullptr, "list the symbologies: identifier, code letter, name",
         SetAction(Action::kListSymbologies)},
        {"--version", nullptr, "print the version and exit", SetAction(Action::kVersion)},
        {"--help", nullptr, "this text", SetAction(Action::kHelp)},
    };
    return rows;
}

const OptionRow* FindOption(std::string_view name) {
    if (name == "-h") name = "--help";
    for (const OptionRow& row : OptionTable()) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

}  // namespace

bool ResolveEscapes(const std::string& text, std::string* resolved, std::string* error) {
    resolved->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *resolved += text[i];
            continue;
        }
        const Escape* escape = nullptr;
        if (i + 1 < text.size()) {
            for (const Escape& candidate : kEscapes) {
                if (text[i + 1] == candidate.letter) escape = &candidate;
            }
        }
        if (escape == nullptr) {
            *error = "a backslash starts \\r, \\n, \\t or \\\\ (write \\\\ for a backslash)";
            return false;
        }
        *resolved += escape->stands;
        ++i;
    }
    return true;
}

sim::Bytes GeneratedData(size_t length) {
    sim::Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(kPattern[i % (sizeof kPattern - 1)]);
    return data;
}

const char* DeliveryName(uint32_t resultType) {
    for (const Delivery& entry : kDeliveries) {
        if (entry.type == resultType) return entry.deliverName;
    }
    return nullptr;
}

Parsed ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string name = argument;
        std::optional<std::string> value;
        const size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const OptionRow* option = FindOption(name);
        if (option == nullptr) {
            *error = "unknown option '" + argument + "'";
            return Parsed::kBadUsage;
        }
        if (option->value == nullptr && value) {
            *error = name + " takes no value";
            return Parsed::kBadUsage;
        }
        if (option->value != nullptr && !value) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return Parsed::kBadUsage;
            }
            value = argv[++i];
        }
        if (IsEngineOption(name) && options->engineOption.empty()) options->engineOption = name;
        if (!option->set(value.value_or(""), options, error)) {
            if (error->empty()) *error = name + ": bad value '" + value.value_or("") + "'";
            return Parsed::kBadUsage;
        }
        // --help and --version answer at once, whatever follows.
        if (options->action == Action::kHelp || options->action == Action::kVersion) return Parsed::kRun;
    }
    if (!options->device.empty() && !options->engineOption.empty()) {
        *error = options->engineOption + " plays the virtual engine; it cannot go with --device";
        return Parsed::kBadUsage;
    }
    const bool findingPorts = options->action == Action::kListPorts || options->action == Action::kProbe;
    if (findingPorts && !options->engineOption.empty()) {
        *error = options->engineOption + " plays the virtual engine; it cannot go with --list-ports or --probe";
        return Parsed::kBadUsage;
    }
    if (!findingPorts && options->devices.size() > 1) {
        *error = "a scan takes one --device (several go with --list-ports or --probe)";
        return Parsed::kBadUsage;
    }
    if (options->action != Action::kProbe && !options->bauds.empty()) {
        *error = "--baud goes with --probe (a scan's line is at 9600 baud)";
        return Parsed::kBadUsage;
    }
    if (options->forever && options->scans > 0) {
        *error = "--forever and --repeat cannot go together";
        return Parsed::kBadUsage;
    }
    return Parsed::kRun;
}

std::string Usage() {
    constexpr size_t kHelpColumn = 24;
    const std::string indent(kHelpColumn, ' ');
    std::string text =
        "Usage: vexa-scan [options]\n"
        "Scans bar codes through the VexaDecodeApi library and prints each decode.\n"
        "Without --device it starts the virtual engine on a pseudo-terminal.\n"
        "\n";
    for (const OptionRow& row : OptionTable()) {
        std::string head = std::string("  ") + row.name;
        if (row.value != nullptr) head += std::string(" ") + row.value;
        head += head.size() < kHelpColumn ? std::string(kHelpColumn - head.size(), ' ') : "\n" + indent;
        text += head;
        for (char c : row.help) {
            text += c;
            if (c == '\n') text += indent;
        }
        text += "\n";
        if (row.more) {
            std::string more = row.more();
            for (size_t start = 0; start < more.size();) {
                const size_t end = more.find('\n', start);
                text += indent + more.substr(start, end - start + 1);
                start = end == std::string::npos ? more.size() : end + 1;
            }
        }
    }
    text +=
        "\n"
        "Exit status (after several scans that did not all decode, that of the\n"
        "last one that failed):\n";
    text += ExitStatusLines();
    return text;
}

}  // namespace vexa::scan_tool
