// vexa-scan's options: one table of rows, each with its name, the value it
// takes, its help text and what it sets; --help is printed from the same
// table.
#include "Options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "ExitStatus.h"
#include "PortCommands.h"
#include "ResultTypes.h"
#include "VexaDecodeApi.h"
#include "command_line/OptionTable.h"
#include "virtual_engine/EngineOptions.h"

namespace vexa::scan_tool {

namespace {

// The upper bound for both --repeat and --scans; it is small enough that ParseScans can cast the
// parsed 64-bit count to int without losing anything.
constexpr int kMostScans = 100000;
// One minute. The --delay row uses it in its help text, its check and its error message, so the
// three stay in step, and the cast to uint32_t there cannot truncate.
constexpr uint64_t kLongestDelayMs = 60000;

// The speeds the library opens its line at (Vexa_Decode_SetBaudRate): a
// scan's --baud is one of them, while --probe tries any the line knows.
constexpr int kLibrarySpeeds[] = {9600, 19200, 38400, 57600, 115200};

// An exact match against the table: 19200 passes, while 14400, which lies between two entries,
// does not. ParseOptions asks this for a scan alone, so a probe may still use other speeds.
bool IsLibrarySpeed(int baud) {
    for (int speed : kLibrarySpeeds) {
        if (speed == baud) return true;
    }
    return false;
}

// Builds the list from the table itself, so the help text and the refusal in ParseOptions follow
// when a speed is added or removed.
std::string LibrarySpeedList() {
    std::string text;
    const size_t count = sizeof kLibrarySpeeds / sizeof kLibrarySpeeds[0];
    for (size_t i = 0; i < count; ++i) {
        // Picks the separator before entry i by looking one ahead. With five speeds, i = 1 to 3
        // put ", " first, and at i = 4 the test 5 < 5 fails and gives " or ", so the text reads
        // "9600, 19200, 38400, 57600 or 115200".
        if (i > 0) text += i + 1 < count ? ", " : " or ";
        text += std::to_string(kLibrarySpeeds[i]);
    }
    return text;
}

using OptionRow = command_line::Row<Options>;
using Setter = command_line::Setter<Options>;

using command_line::ParseNumber;

// Tries the names first and then a plain number. A number is not checked against the known result
// types, so --result-type can pass on a value that --deliver, which takes names alone, would
// refuse.
bool ParseResultType(const std::string& text, uint32_t* type) {
    if (ResultTypeForName(text, type)) return true;
    uint64_t number = 0;
    // The upper bound is the largest 32-bit value, which is what makes the narrowing cast below
    // lossless.
    if (!ParseNumber(text, 0, 0xFFFFFFFFu, &number)) return false;
    *type = static_cast<uint32_t>(number);
    return true;
}

// The escapes --prefix and --suffix understand, and what each stands for.
struct Escape {
    // The character typed after the backslash.
    char letter;
    // The single character that replaces the backslash and the letter.
    char stands;
};
// ResolveEscapes looks letters up here, but its error text and the help of --prefix spell the
// escapes out, so a new row needs those two changed as well.
constexpr Escape kEscapes[] = {{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'\\', '\\'}};

// Serves both --repeat and --scans; `name` lets the error quote the spelling that was typed. Both
// write the same field, so the later one wins. Zero is refused because Options::scans uses 0 for
// "not given", and ParseOptions relies on that when it checks --forever.
bool ParseScans(const std::string& name, const std::string& v, Options* o, std::string* error) {
    uint64_t count = 0;
    if (!ParseNumber(v, 1, kMostScans, &count)) {
        *error = name + " takes a number from 1 to " + std::to_string(kMostScans) + ", not '" + v + "'";
        return false;
    }
    o->scans = static_cast<int>(count);
    return true;
}

// Resolves into a local string and assigns `affix` on success alone, so a refused text leaves it
// as it was. Text that resolves to nothing still sets the optional, which keeps "given but empty"
// apart from "not given".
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

// ParseOptions uses this to notice options that conflict with --device, --list-ports and --probe.
// A new row that plays the virtual engine has to be added to kEngineOptions too, or those
// conflicts go unnoticed.
bool IsEngineOption(std::string_view name) {
    for (std::string_view engineOption : kEngineOptions) {
        if (name == engineOption) return true;
    }
    return false;
}

// What a refusal adds for a symbology `name` that is no name on the list
// (nor 0xNN): where the list is; nothing for any other.
std::string ListHint(const std::string& name) {
    // rfind with position 0 can match at the very start alone, so it is a prefix test. A malformed
    // number such as 0xZZ therefore gets no hint, since the list of names would not help there.
    if (sim::CodeTypeForName(name) || name.rfind("0x", 0) == 0) return "";
    return " (see vexa-scan --list-symbologies)";
}

// A symbology as --barcode names it, by name or as 0xNN; false (and why,
// with a pointer to the list for a name that is not there).
bool ParseSymbology(const std::string& name, uint8_t* codeType, std::string* error) {
    // Adding the colon turns the bare name into a 'NAME:DATA' text without data, so ParseBarcode
    // does the lookup and the names and 0xNN forms match those of --barcode.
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
    // The first colon splits the text, so REST may hold more of them: 'Code 128:a:b.txt' gives the
    // name "Code 128" and the file "a:b.txt". REST is not checked here; it may be empty, and the
    // caller judges it.
    const size_t colon = v.find(':');
    if (colon == std::string::npos) {
        *error = option + " takes 'NAME:" + (option == "--barcode-file" ? "FILE" : "N") + "', not '" + v + "'";
        return false;
    }
    // The reason goes into its own string first, because the final message puts the option and the
    // whole value in front of it.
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
    // O_NOCTTY keeps a terminal device named as the file from becoming the controlling terminal,
    // and O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // The one extra byte tells a file that fits exactly from one that is too long: if it gets
    // filled, there was more than a bar code can hold.
    data->resize(sim::kLongestBarcodeData + 1);
    size_t got = 0;
    // Starting at -1 when open failed lets one check after the loop report both a failed open and
    // a failed read.
    ssize_t n = fd < 0 ? -1 : 0;
    // Ends when the buffer is full, at end of file (n is 0) or on an error. A read may return
    // fewer bytes than asked for, as from a pipe, so each one continues at offset `got`.
    while (fd >= 0 && got < data->size() && (n = read(fd, data->data() + got, data->size() - got)) != 0) {
        // A signal that interrupts the read before any data came is no failure; the same read is
        // made again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<size_t>(n);
    }
    // Saved before close, which may change errno. The value has a meaning just when n is negative,
    // the one case that uses it.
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
    // Drops the unused tail of the buffer. An empty file ends up as empty data and is accepted
    // here, whereas --barcode-length refuses 0.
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
        // Pads the name to 18 columns so that the descriptions line up: a name of 5 characters
        // gets 13 spaces. One of 18 or more gets a single space, because the unsigned subtraction
        // would otherwise wrap round for a longer name.
        text += "  " + name + std::string(name.size() < 18 ? 18 - name.size() : 1, ' ');
        text += sim::DescribeFault(info, settings);
        text += "\n";
    }
    return text;
}

// Makes a setter that captures the action by value, so it stays valid after this call returns.
// Each such option overwrites the last: --list-ports followed by --probe probes.
Setter SetAction(Action action) {
    return [action](const std::string&, Options* o, std::string*) {
        o->action = action;
        return true;
    };
}

// Takes a pointer to member, so one function serves each plain switch. The setter can turn a flag
// on but not off, and giving the option twice changes nothing.
Setter SetFlag(bool Options::*flag) {
    return [flag](const std::string&, Options* o, std::string*) {
        o->*flag = true;
        return true;
    };
}

// Stores the value as typed, without resolving escapes, unlike --prefix and --suffix. When the
// option is repeated, the last value stays.
Setter SetText(std::optional<std::string> Options::*field) {
    return [field](const std::string& v, Options* o, std::string*) {
        o->*field = v;
        return true;
    };
}

// Built on the first call and kept, since many help texts are put together at run time from limits
// and defaults. A row holds the name, the value's placeholder (nullptr for a switch), the help,
// the setter and, for --fault, a function that adds help lines. A setter that refuses a value
// returns false and puts the reason in `error`.
const command_line::Rows<Options>& OptionTable() {
    static const command_line::Rows<Options> rows = {
        {"--device", "PATH",
         "scan with this serial device instead of the virtual engine, best by its stable name under "
         "/dev/serial/by-id/ (see --list-ports); repeatable with --list-ports and --probe",
         [](const std::string& v, Options* o, std::string* error) {
             // `device` ends up as the last path given and `devices` as all of them in order;
             // ParseOptions later refuses more than one unless ports are being listed or probed.
             o->device = v;
             o->devices.push_back(v);
             // An empty path has to be refused, because an empty `device` means the virtual engine
             // and the run would quietly use that instead.
             if (v.empty()) *error = "--device needs a path";
             return !v.empty();
         }},
        {"--baud", "N[,N...]",
         "the line's speed for a scan: " + LibrarySpeedList() +
             " (default 9600), which the engine must already be at; with --probe, one or more speeds it tries in "
             "turn",
         [](const std::string& v, Options* o, std::string* error) { return ParseProbeSpeeds(v, &o->bauds, error); }},
        {"--barcode", "'NAME:DATA'",
         "a bar code for the virtual engine, e.g.\n'Code 128:HELLO-42' or '0x1C:text'; \\xNN in DATA is the byte "
         "NN. Repeatable: each scan takes the next one (then HELLO-42, Code 128)",
         [](const std::string& v, Options* o, std::string* error) {
             std::string reason;
             std::optional<sim::Barcode> barcode = sim::ParseBarcode(v, &reason);
             if (!barcode) {
                 *error = "--barcode '" + v + "': " + reason;
                 // The hint concerns the name before the colon. Without a colon there is no name
                 // to look up, and the reason from ParseBarcode stands alone.
                 const size_t colon = v.find(':');
                 if (colon != std::string::npos) *error += ListHint(v.substr(0, colon));
                 return false;
             }
             // --barcode-file and --barcode-length append to this same list, so the bar codes are
             // taken in command-line order whichever option gave them.
             o->barcodes.push_back(*barcode);
             return true;
         }},
        {"--barcode-file", "'NAME:FILE'",
         "a bar code whose data is FILE's bytes as they are, up to " + std::to_string(sim::kLongestBarcodeData) +
             " (more than " + std::to_string(kLongestDecodeData) +
             " go out in parts); takes its turn among the --barcode ones",
         [](const std::string& v, Options* o, std::string* error) {
             sim::Barcode barcode;
             std::string path;
             // Fills in the symbology and the path; the read that follows supplies the data. The
             // file is thus read while options are parsed, and an unreadable one ends the run as
             // bad usage before a scan starts.
             if (!SplitSymbology("--barcode-file", v, &barcode, &path, error)) return false;
             if (!ReadBarcodeFile(path, &barcode.data, error)) return false;
             o->barcodes.push_back(barcode);
             return true;
         }},
        {"--barcode-length", "'NAME:N'",
         "a bar code of N bytes (1 to " + std::to_string(sim::kLongestBarcodeData) +
             ") of 0-9 and A-Z over and over; takes its turn among the --barcode ones",
         [](const std::string& v, Options* o, std::string* error) {
             sim::Barcode barcode;
             std::string count;
             if (!SplitSymbology("--barcode-length", v, &barcode, &count, error)) return false;
             uint64_t length = 0;
             // The range is checked before GeneratedData allocates that many bytes, so a huge N is
             // refused instead of exhausting memory.
             if (!ParseNumber(count, 1, sim::kLongestBarcodeData, &length)) {
                 *error = "--barcode-length takes 1 to " + std::to_string(sim::kLongestBarcodeData) + " bytes, not '" +
                          count + "'";
                 return false;
             }
             barcode.data = GeneratedData(static_cast<size_t>(length));
             o->barcodes.push_back(barcode);
             return true;
         }},
        {"--repeat", "N", "scans to make (default: one per --barcode, at least 1); a failed scan goes on to the next",
         [](const std::string& v, Options* o, std::string* error) { return ParseScans("--repeat", v, o, error); }},
        {"--scans", "N", "the same as --repeat",
         [](const std::string& v, Options* o, std::string* error) { return ParseScans("--scans", v, o, error); }},
        {"--forever", nullptr,
         "scan again and again until SIGINT (Ctrl-C) or SIGTERM, which end the run after the scan in progress; "
         "a device that goes away is reopened by its name once it is back (tried after 1 s, then every 2, 4 ... "
         "up to 30 s); a scan the engine did not take (refused, unanswered) is asked for again after 1 s",
         SetFlag(&Options::forever)},
        {"--timeout", "MS", "scan time-out, 100 to 9999 ms (library default 9900)",
         [](const std::string& v, Options* o, std::string* error) {
             // Parsed as 64 bits and narrowed once the range check has passed. The field stays
             // unset when the option is absent, which is told apart from any number given.
             uint64_t ms = 0;
             if (!ParseNumber(v, 100, 9999, &ms)) {
                 *error = "--timeout takes 100 to 9999 (milliseconds), not '" + v + "'";
                 return false;
             }
             o->timeoutMs = static_cast<uint32_t>(ms);
             return true;
         }},
        {"--deliver", "HOW",
         "keyboard (typed into the focused window), clipboard or message (the default: the library notifies "
         "vexa-scan, which prints the decode); keys, the older name of keyboard, still works",
         [](const std::string& v, Options* o, std::string* error) {
             // Writes the same field as --result-type, so of the two options the later one
             // decides.
             if (ResultTypeForName(v, &o->resultType)) return true;
             *error = "--deliver takes " + ResultTypeNames() + ", not '" + v + "'";
             return false;
         }},
        {"--result-type", "TYPE", "the result type itself: message, keyboard, clipboard or a number",
         [](const std::string& v, Options* o, std::string* error) {
             if (ParseResultType(v, &o->resultType)) return true;
             *error = "--result-type takes message, keyboard, clipboard or a number, not '" + v + "'";
             return false;
         }},
        {"--encoding", "HOW",
         "how the decode's bytes become text, as delivered and printed: utf-8 (the default: the characters the "
         "bar code encoded, a byte of no valid sequence kept as the character of its value) or bytes (each byte "
         "one character, U+0000 to U+00FF)",
         [](const std::string& v, Options* o, std::string* error) {
             if (EncodingForName(v, &o->encoding)) return true;
             *error = "--encoding takes " + EncodingNames() + ", not '" + v + "'";
             return false;
         }},
        {"--prefix", "TEXT",
         "text delivered before the data; \\r, \\n, \\t and \\\\ stand for CR (Enter), LF, TAB and a backslash",
         [](const std::string& v, Options* o, std::string* error) {
             return ParseAffix("--prefix", v, &o->prefix, error);
         }},
        {"--suffix", "TEXT",
         "text delivered after the data, escapes as for --prefix; '\\r' ends each decode with Enter",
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
             // Reached with "on" or "off" alone, so a false here means off was asked for; an
             // absent option leaves the optional unset.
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
             // Faults are kept in the order given, and a name given twice makes two entries.
             o->faults.push_back(*fault);
             return true;
         },
         FaultLines},
        {"--delay", "MS",
         "the virtual engine's delay before each decode, 0 to " + std::to_string(kLongestDelayMs) + " ms (default " +
             std::to_string(sim::Options{}.defaultDelay.count()) + ")",
         [](const std::string& v, Options* o, std::string* error) {
             uint64_t ms = 0;
             // Zero is a valid delay and is stored as such, distinct from the unset optional that
             // stands for no --delay.
             if (!ParseNumber(v, 0, kLongestDelayMs, &ms)) {
                 *error = "--delay takes 0 to " + std::to_string(kLongestDelayMs) + " (milliseconds), not '" + v + "'";
                 return false;
             }
             o->delayMs = static_cast<uint32_t>(ms);
             return true;
         }},
        {"--part-size", "N",
         "the virtual engine sends a decode in parts of at most N bytes, 1 to " + std::to_string(kLongestDecodeData) +
             " (default " + std::to_string(kLongestDecodeData) + ")",
         [](const std::string& v, Options* o, std::string* error) {
             uint64_t size = 0;
             // The lower bound of 1 matters: parts of zero bytes could not carry a decode forward.
             if (!ParseNumber(v, 1, kLongestDecodeData, &size)) {
                 *error = "--part-size takes 1 to " + std::to_string(kLongestDecodeData) + ", not '" + v + "'";
                 return false;
             }
             o->partSize = static_cast<size_t>(size);
             return true;
         }},
        {"--continuous", nullptr,
         "the parts of a decode go out back to back, none waiting for the library's acknowledgement",
         SetFlag(&Options::continuous)},
        {"--json", nullptr,
         "one JSON object per scan on standard output: a decode (with its bytes in hex) or "
         "{\"scan\":N,\"error\":\"...\"}; a failure outside a scan is {\"error\":\"...\",\"message\":\"...\"}",
         SetFlag(&Options::json)},
        {"--quiet", nullptr,
         "say nothing of a scan that timed out (a --forever wedge with nothing in front of the engine); other "
         "failures still say why",
         SetFlag(&Options::quiet)},
        {"--show-settings", nullptr,
         "print the library's settings, read back through its getters, on standard error before the first scan",
         SetFlag(&Options::showSettings)},
        {"--log", nullptr,
         "every packet on the line on standard error: the virtual engine's log, or with --device the library's "
         "wire trace; with --forever also each attempt to reopen a device that went away",
         SetFlag(&Options::log)},
        {"--list-ports", nullptr,
         "list the serial ports (or the --device ones): by-id names, USB vendor and product ids, description",
         SetAction(Action::kListPorts)},
        {"--probe", nullptr,
         "say which serial port (or --device) answers as an engine: writes the wake-up byte and request revision "
         "to each",
         SetAction(Action::kProbe)},
        {"--list-symbologies", nullptr, "list the symbologies: identifier, code letter, name",
         SetAction(Action::kListSymbologies)},
        {"--version", nullptr, "print the version and exit", SetAction(Action::kVersion)},
        {"--help", nullptr, "this text", SetAction(Action::kHelp)},
    };
    return rows;
}

}  // namespace

// Copies ordinary characters and replaces each escape by one character. On failure `resolved`
// holds what came before the bad backslash, so callers must not use it then.
bool ResolveEscapes(const std::string& text, std::string* resolved, std::string* error) {
    resolved->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *resolved += text[i];
            continue;
        }
        const Escape* escape = nullptr;
        // Guards the look at the next character. A backslash at the very end skips the search,
        // leaves `escape` null and is refused like an unknown letter.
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
        // Skips the letter just used. Without this, the second backslash of a doubled one would
        // start an escape of its own: two backslashes and an n must give a backslash and an n, not
        // a line feed.
        ++i;
    }
    return true;
}

sim::Bytes GeneratedData(size_t length) {
    sim::Bytes data(length);
    // The array's size counts its terminating zero, so 1 is taken off and the pattern repeats
    // every 36 bytes. For a length of 40, bytes 0 to 35 are 0-9 and A-Z, and bytes 36 to 39 are
    // 0123.
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(kPattern[i % (sizeof kPattern - 1)]);
    return data;
}

// Works in two passes: the table's setters check each value by itself, then the checks below look
// at combinations. Those have to wait until the reading is done, since options may come in any
// order. On kBadUsage `options` may be partly filled in.
Parsed ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    static constexpr command_line::Wording kWording = {
        "unknown option '{argument}'",
        "{option} needs a value",
        "{option} takes no value",
        "{why}",
    };
    // Captures the pointer, so each call sees the action as it stands then: in the callback while
    // reading, and again afterwards.
    const auto answersAtOnce = [options] {
        return options->action == Action::kHelp || options->action == Action::kVersion;
    };
    command_line::Problem problem;
    const bool read = command_line::Parse(argc, argv, OptionTable(), options, &problem, [&](const OptionRow& row) {
        // Keeps the first engine option for the refusals below to quote; later ones leave it
        // alone. Given --delay and then --fault, the message names --delay.
        if (IsEngineOption(row.name) && options->engineOption.empty()) options->engineOption = row.name;
        return !answersAtOnce();
    });
    if (!read) {
        *error = command_line::Say(problem, kWording);
        return Parsed::kBadUsage;
    }
    // Comes before the combination checks, so --help prints the text even after options that
    // conflict. A bad value or unknown option before it has already been refused above.
    if (answersAtOnce()) return Parsed::kRun;
    if (!options->device.empty() && !options->engineOption.empty()) {
        *error = options->engineOption + " plays the virtual engine; it cannot go with --device";
        return Parsed::kBadUsage;
    }
    // These two actions look at real ports, so they take several --device options but no engine
    // option. The check above comes first and words its refusal around --device when that was
    // given too.
    const bool findingPorts = options->action == Action::kListPorts || options->action == Action::kProbe;
    if (findingPorts && !options->engineOption.empty()) {
        *error = options->engineOption + " plays the virtual engine; it cannot go with --list-ports or --probe";
        return Parsed::kBadUsage;
    }
    if (!findingPorts && options->devices.size() > 1) {
        *error = "a scan takes one --device (several go with --list-ports or --probe)";
        return Parsed::kBadUsage;
    }
    // Stricter than the device check: --list-ports may take several devices, but more than one
    // speed is for --probe alone.
    if (options->action != Action::kProbe && options->bauds.size() > 1) {
        *error = "a scan takes one --baud (several go with --probe)";
        return Parsed::kBadUsage;
    }
    // The empty test must come first, as bauds[0] does not exist without --baud. The previous
    // check leaves a scan at most one speed, so looking at the first is enough: --baud 14400 is
    // refused here but passes with --probe.
    if (options->action == Action::kScan && !options->bauds.empty() && !IsLibrarySpeed(options->bauds[0])) {
        *error = "a scan's --baud takes " + LibrarySpeedList() + " (the speeds the library opens), not '" +
                 std::to_string(options->bauds[0]) + "'";
        return Parsed::kBadUsage;
    }
    // A count above 0 means --repeat or --scans was given, since ParseScans accepts nothing below
    // 1.
    if (options->forever && options->scans > 0) {
        *error = "--forever and --repeat cannot go together";
        return Parsed::kBadUsage;
    }
    return Parsed::kRun;
}

std::string Usage() {
    // The column handed to HelpRows for laying out the option rows; the fault names in FaultLines
    // are padded separately.
    constexpr size_t kHelpColumn = 24;
    std::string text =
        "Usage: vexa-scan [options]\n"
        "Scans bar codes through the VexaDecodeApi library and prints each decode.\n"
        "Without --device it starts the virtual engine on a pseudo-terminal.\n"
        "\n";
    text += command_line::HelpRows(OptionTable(), kHelpColumn);
    text +=
        "\n"
        "Exit status (after several scans that did not all decode, that of the\n"
        "last one that failed):\n";
    // Taken from the outcome table, so a changed exit status shows here without an edit to this
    // text.
    text += ExitStatusLines();
    return text;
}

}  // namespace vexa::scan_tool
