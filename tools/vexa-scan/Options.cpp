// Parsing of vexa-scan's options: "--name value" or "--name=value".
#include "Options.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

#include "VexaDecodeApi.h"

namespace vexa::scan_tool {

namespace {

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

struct ResultTypeName {
    const char* name;
    uint32_t type;
};
constexpr ResultTypeName kResultTypes[] = {
    {"message", RESULT_TYPE_MESSAGE},
    {"keyboard", RESULT_TYPE_KEYBOARD},
    {"clipboard", RESULT_TYPE_CLIPBOARD},
};

bool ParseResultType(const std::string& text, uint32_t* type) {
    for (const ResultTypeName& entry : kResultTypes) {
        if (text == entry.name) {
            *type = entry.type;
            return true;
        }
    }
    uint64_t number = 0;
    if (!ParseUnsigned(text, 0xFFFFFFFFu, &number)) return false;
    *type = static_cast<uint32_t>(number);
    return true;
}

using Setter = std::function<bool(const std::string& value, Options*, std::string* error)>;

struct ValueOption {
    const char* name;
    Setter set;
};

const std::vector<ValueOption>& ValueOptions() {
    static const std::vector<ValueOption> options = {
        {"--device", [](const std::string& v, Options* o, std::string*) {
             o->device = v;
             return !v.empty();
         }},
        {"--timeout", [](const std::string& v, Options* o, std::string* error) {
             uint64_t ms = 0;
             if (!ParseUnsigned(v, 9999, &ms) || ms < 100) {
                 *error = "--timeout takes 100 to 9999 (milliseconds), not '" + v + "'";
                 return false;
             }
             o->timeoutMs = static_cast<uint32_t>(ms);
             return true;
         }},
        {"--prefix", [](const std::string& v, Options* o, std::string*) {
             o->prefix = v;
             return true;
         }},
        {"--suffix", [](const std::string& v, Options* o, std::string*) {
             o->suffix = v;
             return true;
         }},
        {"--result-type", [](const std::string& v, Options* o, std::string* error) {
             if (ParseResultType(v, &o->resultType)) return true;
             *error = "--result-type takes message, keyboard, clipboard or a number, not '" + v + "'";
             return false;
         }},
        {"--success-sound", [](const std::string& v, Options* o, std::string*) {
             o->successSound = v;
             return true;
         }},
        {"--fail-sound", [](const std::string& v, Options* o, std::string*) {
             o->failSound = v;
             return true;
         }},
        {"--beep", [](const std::string& v, Options* o, std::string* error) {
             if (v != "on" && v != "off") {
                 *error = "--beep takes on or off, not '" + v + "'";
                 return false;
             }
             o->beep = v == "on";
             return true;
         }},
        {"--scans", [](const std::string& v, Options* o, std::string* error) {
             uint64_t count = 0;
             if (!ParseUnsigned(v, 100000, &count) || count == 0) {
                 *error = "--scans takes a number from 1 to 100000, not '" + v + "'";
                 return false;
             }
             o->scans = static_cast<int>(count);
             return true;
         }},
        {"--barcode", [](const std::string& v, Options* o, std::string* error) {
             std::string reason;
             std::optional<sim::Barcode> barcode = sim::ParseBarcode(v, &reason);
             if (!barcode) {
                 *error = "--barcode '" + v + "': " + reason;
                 return false;
             }
             o->barcodes.push_back(*barcode);
             return true;
         }},
        {"--fault", [](const std::string& v, Options* o, std::string* error) {
             std::optional<sim::Fault> fault = sim::FaultFromName(v);
             if (!fault) {
                 *error = "--fault: unknown fault '" + v + "' (see --help)";
                 return false;
             }
             o->faults.push_back(*fault);
             return true;
         }},
    };
    return options;
}

const ValueOption* FindValueOption(std::string_view name) {
    for (const ValueOption& option : ValueOptions()) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

}  // namespace

Parsed ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") return Parsed::kHelp;
        if (argument == "--json") {
            options->json = true;
            continue;
        }
        if (argument == "--log") {
            options->log = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        const size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const ValueOption* option = FindValueOption(name);
        if (option == nullptr) {
            *error = "unknown option '" + argument + "'";
            return Parsed::kBadUsage;
        }
        if (!value) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return Parsed::kBadUsage;
            }
            value = argv[++i];
        }
        if (!option->set(*value, options, error)) {
            if (error->empty()) *error = name + ": bad value '" + *value + "'";
            return Parsed::kBadUsage;
        }
    }
    if (!options->device.empty() && (!options->barcodes.empty() || !options->faults.empty())) {
        *error = "--barcode and --fault play the virtual engine; they cannot go with --device";
        return Parsed::kBadUsage;
    }
    return Parsed::kRun;
}

std::string Usage() {
    std::string text =
        "Usage: vexa-scan [options]\n"
        "Scans bar codes through the VexaDecodeApi library and prints each decode.\n"
        "Without --device it starts the virtual engine on a pseudo-terminal.\n"
        "\n"
        "  --device PATH         use this serial device instead of the virtual engine\n"
        "  --barcode 'NAME:DATA' a bar code for the virtual engine, e.g. 'Code 128:HELLO-42'\n"
        "                        or '0x1C:text'; \\xNN in DATA is the byte NN. Repeatable:\n"
        "                        each scan takes the next one (then HELLO-42, Code 128)\n"
        "  --scans N             scans to make (default: one per --barcode, at least 1)\n"
        "  --timeout MS          scan time-out, 100 to 9999 ms (library default 9900)\n"
        "  --prefix TEXT         text delivered before the data\n"
        "  --suffix TEXT         text delivered after the data\n"
        "  --result-type TYPE    message (default), keyboard, clipboard or a number\n"
        "  --success-sound FILE  sound file played after a decode\n"
        "  --fail-sound FILE     sound file played when a scan times out\n"
        "  --beep on|off         play the sound files (library default on)\n"
        "  --fault NAME          make the virtual engine misbehave once (repeatable):\n";
    for (const sim::FaultInfo& info : sim::FaultTable()) {
        text += "                          ";
        text += info.name;
        text += std::string(18 > std::string(info.name).size() ? 18 - std::string(info.name).size() : 1, ' ');
        text += info.description;
        text += "\n";
    }
    text +=
        "  --json                one JSON object per decode on standard output\n"
        "  --log                 the virtual engine logs every packet on standard error\n"
        "  --help                this text\n"
        "\n"
        "Exit status: 0 when every scan decoded, 1 when one did not, 2 on bad usage.\n";
    return text;
}

}  // namespace vexa::scan_tool
