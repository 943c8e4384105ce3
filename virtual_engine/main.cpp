// vexa-engine: the virtual scan engine as a program. Prints the path the
// application opens, then plays the engine until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VexaDecodeApi.h"
#include "platform/posix/PosixSerialLine.h"
#include "command_line/OptionTable.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::sim::Fault;
using vexa::sim::FaultScope;

// Turns the command line into engine options, a queue of bar codes and a list of faults, then runs
// one VirtualEngine until a stop signal arrives. Parse and PrintHelp both work from the table in
// OptionRows, whose setters write into Arguments. The bar codes and faults are handed over before
// Start, and the path is announced only once Start has succeeded. After that the main loop waits
// for signals in short ticks, and between them reopens a vanished engine and announces a changed
// path. The session change, with its possible fork, has to come before Start, because fork copies
// only the calling thread.
constexpr int kUsageError = 2;
constexpr size_t kHelpColumn = 25;

// What the setters fill in. The queue and the faults stand beside the options because they reach
// the engine through calls of their own after it is constructed, in the order given on the command
// line.
struct Arguments {
    vexa::sim::Options options;
    std::vector<vexa::sim::Barcode> queue;
    std::vector<std::pair<Fault, FaultScope>> faults;
    bool help = false;
    bool version = false;
};

// What follows an option on the command line, named as the help shows it.
struct ValueKind {
    // The null name goes with the rows whose setter is a Flag, which ignores its text; every other
    // row names a value.
    static constexpr const char* None = nullptr;
    static constexpr const char* Path = "PATH";
    static constexpr const char* Count = "N";
    static constexpr const char* Milliseconds = "MS";
    static constexpr const char* Barcode = "CODE";
    static constexpr const char* Fault = "NAME[:always]";
    static constexpr const char* Arrival = "MODEL";
};

using Setter = vexa::command_line::Setter<Arguments>;
using OptionRow = vexa::command_line::Row<Arguments>;

// A setter for a number from `low` to `high`, handed to `apply`.
Setter Number(long low, long high, std::function<void(Arguments*, long)> apply) {
    // Captures by copy, since the setter is kept in the static option table long after Number has
    // returned. The bounds are cast to unsigned, so `low` must not be negative: -1 would become a
    // huge lower limit.
    return [=](const std::string& text, Arguments* arguments, std::string* error) {
        uint64_t value = 0;
        if (!vexa::command_line::ParseNumber(text, static_cast<uint64_t>(low), static_cast<uint64_t>(high), &value)) {
            *error = "takes " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + text + "'";
            return false;
        }
        // The value is within the bounds by now, so it fits a long again and `apply` needs no
        // check of its own.
        apply(arguments, static_cast<long>(value));
        return true;
    };
}

// A setter for an option without a value: it ignores the text and cannot fail.
Setter Flag(std::function<void(Arguments*)> apply) {
    return [=](const std::string&, Arguments* arguments, std::string*) {
        apply(arguments);
        return true;
    };
}

// A setter for a bar code. When the text does not parse, `apply` is not called, so the arguments
// stay as they were, and the reason is left to ParseBarcode, which is given `error`.
Setter BarcodeTo(std::function<void(Arguments*, const vexa::sim::Barcode&)> apply) {
    return [=](const std::string& text, Arguments* arguments, std::string* error) {
        const std::optional<vexa::sim::Barcode> barcode = vexa::sim::ParseBarcode(text, error);
        if (barcode) apply(arguments, *barcode);
        return barcode.has_value();
    };
}

bool AddFault(const std::string& text, Arguments* arguments, std::string* error) {
    // Without a colon, find returns npos and substr then takes the whole text as the name. So
    // "late-ack" means once and "late-ack:always" means always, while "late-ack:" and
    // "late-ack:once" are refused, because what follows the colon must be exactly "always".
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    if (colon != std::string::npos && text.substr(colon + 1) != "always") {
        *error = "a fault's scope can only be ':always'";
        return false;
    }
    const std::optional<Fault> fault = vexa::sim::FaultFromName(name);
    if (!fault) {
        *error = "unknown fault '" + name + "'";
        return false;
    }
    // Appends without looking for an earlier entry, so a repeated --fault is passed to the engine
    // again, in command-line order.
    arguments->faults.emplace_back(*fault, colon == std::string::npos ? FaultScope::Once : FaultScope::Always);
    return true;
}

// The line speeds a terminal can be set to, "1200, 2400, ... or 230400".
std::string LineSpeeds() {
    std::string list;
    const int count = vexa::platform::BaudRateCount();
    for (int i = 0; i < count; ++i) {
        // The separator goes before each entry but the first, and the last one gets " or ": three
        // speeds read "a, b or c", and a single one stands alone.
        if (i > 0) list += i + 1 < count ? ", " : " or ";
        list += std::to_string(vexa::platform::BaudRate(i));
    }
    return list;
}

// "one: each byte as soon as ...; tens: ...", from the arrival table.
std::string ArrivalHelp() {
    std::string text;
    for (const vexa::sim::ArrivalInfo& info : vexa::sim::ArrivalTable()) {
        if (!text.empty()) text += "; ";
        text += std::string(info.name) + ": " + info.standsFor;
    }
    return text;
}

std::string Default(long value) { return " (default " + std::to_string(value) + ")"; }
// Plain ints such as splitPieces still pick the overload for long, because a chrono duration does
// not convert implicitly from a number.
std::string Default(vexa::sim::Milliseconds value) { return Default(static_cast<long>(value.count())); }

// Joins name and data with a colon, the shape in which --barcode and --default take a bar code.
std::string BarcodeText(const vexa::sim::Barcode& barcode) {
    return vexa::sim::NameForCodeType(barcode.codeType) + ":" + std::string(barcode.data.begin(), barcode.data.end());
}

// The rows are built on the first call and shared from then on. They hold no state of a run: a
// setter reaches the arguments only through the pointer it is given.
const std::vector<OptionRow>& OptionRows() {
    using vexa::sim::Milliseconds;
    // A fresh Options supplies the defaults quoted in the help, so they follow the values in the
    // code and do not change with what the user passes.
    const vexa::sim::Options defaults;
    const vexa::sim::FaultSettings& faults = defaults.faults;
    static const std::vector<OptionRow> rows = {
        {"--device", ValueKind::Path, "use this serial device instead of a pseudo-terminal",
         [](const std::string& v, Arguments* a, std::string*) {
             // Only stored here; the line is opened by Start. A non-empty device also keeps
             // AnnouncePath silent.
             a->options.device = v;
             return true;
         }},
        {"--link", ValueKind::Path,
         "publish the line through a symbolic link at PATH, as a by-id name: it points at the terminal, goes at "
         "a vanish and points at the new terminal when the engine comes back",
         [](const std::string& v, Arguments* a, std::string*) {
             a->options.linkPath = v;
             return true;
         }},
        {"--return-after", ValueKind::Milliseconds,
         "after a vanish, come back this long after the hang-up, as an adapter plugged in again (default: at once)",
         Number(0, 600000, [](Arguments* a, long n) { a->options.returnAfter = Milliseconds{n}; })},
        {"--baud", ValueKind::Count, "line speed, of the terminal and the byte pacing: " + LineSpeeds() + Default(defaults.baud),
         [](const std::string& v, Arguments* a, std::string* error) {
             uint64_t baud = 0;
             speed_t speed;
             // The limit of INT_MAX lets the casts to int keep the value. SpeedForBaud is asked
             // only after the number has parsed, and only for whether the terminal has such a
             // speed; the `speed` it fills in is not used here.
             if (!vexa::command_line::ParseNumber(v, 1, INT_MAX, &baud) ||
                 !vexa::platform::SpeedForBaud(static_cast<int>(baud), &speed)) {
                 *error = "takes " + LineSpeeds() + ", not '" + v + "'";
                 return false;
             }
             a->options.baud = static_cast<int>(baud);
             return true;
         }},
        {"--no-pace", ValueKind::None, "write bytes as soon as they are due",
         Flag([](Arguments* a) { a->options.pace = false; })},
        {"--arrival", ValueKind::Arrival,
         "how the host's receiver hands bytes over, each still at its byte time: " + ArrivalHelp() + " (default " +
             vexa::sim::InfoOf(defaults.arrival).name + ")",
         [](const std::string& v, Arguments* a, std::string* error) {
             // An unknown name comes back empty, and the refusal then lists the accepted names.
             const std::optional<vexa::sim::Arrival> arrival = vexa::sim::ArrivalFromName(v);
             if (!arrival) {
                 *error = "takes " + vexa::sim::ArrivalNames() + ", not '" + v + "'";
                 return false;
             }
             a->options.arrival = *arrival;
             return true;
         }},
        {"--barcode", ValueKind::Barcode,
         "queue a bar code for the next start decode (repeatable); CODE is 'Symbology Name:data' or "
         "'0xNN:data', \\xNN in the data for any byte, e.g. 'Code 128:HELLO-42'; at most " +
             std::to_string(vexa::sim::kLongestBarcodeData) + " data bytes",
         BarcodeTo([](Arguments* a, const vexa::sim::Barcode& b) { a->queue.push_back(b); })},
        {"--default", ValueKind::Barcode,
         "the bar code when the queue is empty (default " + BarcodeText(defaults.defaultBarcode) + ")",
         BarcodeTo([](Arguments* a, const vexa::sim::Barcode& b) { a->options.defaultBarcode = b; })},
        {"--delay", ValueKind::Milliseconds,
         "from the start-decode acknowledgement to the decode" + Default(defaults.defaultDelay),
         Number(0, 600000, [](Arguments* a, long n) { a->options.defaultDelay = Milliseconds{n}; })},
        {"--part-size", ValueKind::Count,
         "data bytes in each part of a decode longer than one packet" + Default(static_cast<long>(defaults.partSize)),
         Number(1, vexa::kLongestDecodeData,
                [](Arguments* a, long n) { a->options.partSize = static_cast<size_t>(n); })},
        {"--continuous", ValueKind::None,
         "send a scan's packets back to back, each still to be answered; without it each waits for the host's "
         "answer before the next goes out",
         Flag([](Arguments* a) { a->options.continuous = true; })},
        {"--response-timeout", ValueKind::Milliseconds,
         "send a packet the host has not answered (acknowledged or refused) again after this, twice, then give it "
         "up as a transmit error" + Default(defaults.responseTimeout),
         Number(1, 600000, [](Arguments* a, long n) { a->options.responseTimeout = Milliseconds{n}; })},
        {"--events", ValueKind::None, "send a decode event (F6 01) just before each decode, in packet mode",
         Flag([](Arguments* a) { a->options.events = true; })},
        {"--sleep-after", ValueKind::Milliseconds,
         "go to low power after this much silence with nothing to do (and at least a second after waking); a "
         "byte wakes the engine, and what comes in the 10 ms after that byte is lost (default: never sleep)",
         Number(1, 600000, [](Arguments* a, long n) { a->options.sleepAfter = Milliseconds{n}; })},
        {"--fault", ValueKind::Fault, "misbehave once (or always), see below (repeatable)", AddFault},
        {"--late-ack", ValueKind::Milliseconds, "delay of late-ack" + Default(faults.lateAck),
         Number(0, 600000, [](Arguments* a, long n) { a->options.faults.lateAck = Milliseconds{n}; })},
        {"--split-pieces", ValueKind::Count, "pieces of split" + Default(faults.splitPieces),
         Number(1, 255, [](Arguments* a, long n) { a->options.faults.splitPieces = static_cast<int>(n); })},
        {"--split-gap", ValueKind::Milliseconds, "gap between the pieces of split" + Default(faults.splitGap),
         Number(0, 600000, [](Arguments* a, long n) { a->options.faults.splitGap = Milliseconds{n}; })},
        {"--vanish-linger", ValueKind::Milliseconds,
         "from the last byte of vanish to the hang-up" + Default(faults.vanishLinger),
         Number(0, 600000, [](Arguments* a, long n) { a->options.faults.vanishLinger = Milliseconds{n}; })},
        {"--garbage-bytes", ValueKind::Count, "bytes of garbage" + Default(faults.garbageBytes),
         Number(0, 4096, [](Arguments* a, long n) { a->options.faults.garbageBytes = static_cast<int>(n); })},
        {"--wrong-baud-bytes", ValueKind::Count,
         "random bytes the host reads of each packet under wrong-baud" + Default(faults.wrongBaudBytes),
         Number(0, 4096, [](Arguments* a, long n) { a->options.faults.wrongBaudBytes = static_cast<int>(n); })},
        {"--stop-after-parts", ValueKind::Count,
         "parts of a decode sent before stop-after-parts falls silent" + Default(faults.stopAfterParts),
         Number(1, 255, [](Arguments* a, long n) { a->options.faults.stopAfterParts = static_cast<int>(n); })},
        {"--lost-ack-part", ValueKind::Count,
         "the part whose acknowledgement lost-ack loses, 0 the last" + Default(faults.lostAckPart),
         Number(0, 16, [](Arguments* a, long n) { a->options.faults.lostAckPart = static_cast<int>(n); })},
        {"--noise-bytes", ValueKind::Count, "bytes of noise" + Default(faults.noiseBytes),
         Number(1, 4096, [](Arguments* a, long n) { a->options.faults.noiseBytes = static_cast<int>(n); })},
        {"--noise-gap", ValueKind::Milliseconds, "silence on either side of noise" + Default(faults.noiseGap),
         Number(0, 600000, [](Arguments* a, long n) { a->options.faults.noiseGap = Milliseconds{n}; })},
        {"--seed", ValueKind::Count, "seed of the random bytes" + Default(static_cast<long>(faults.seed)),
         Number(0, 0x7FFFFFFF, [](Arguments* a, long n) { a->options.faults.seed = static_cast<uint32_t>(n); })},
        {"--own-terminal", ValueKind::None,
         "become a session leader owning the terminal as its controlling terminal, ignoring SIGHUP (for Wine)",
         Flag([](Arguments* a) { a->options.ownTerminal = true; })},
        {"--quiet", ValueKind::None, "no packet log", Flag([](Arguments* a) { a->options.logToStderr = false; })},
        {"--version", ValueKind::None, "print the version and exit",
         Flag([](Arguments* a) { a->version = true; })},
        {"--help", ValueKind::None, "this text", Flag([](Arguments* a) { a->help = true; })},
    };
    return rows;
}

// The settings are those parsed from the same command line. With "--split-pieces 5 --help", the
// fault descriptions are made from settings holding 5, while the option rows go on quoting the
// built-in default.
void PrintHelp(std::FILE* out, const vexa::sim::FaultSettings& settings) {
    std::string text =
        "usage: vexa-engine [options]\n"
        "\n"
        "Plays a bar-code scan engine on a new pseudo-terminal (or a serial device)\n"
        "and prints the path to open as its first line, e.g. VEXA_COM3=/dev/pts/5.\n"
        "Logs every packet as hex on standard error. Runs until SIGINT or SIGTERM.\n"
        "After a vanish it comes back on a new pseudo-terminal (at once, or after\n"
        "--return-after) and prints a new VEXA_COM3= line.\n"
        "\n"
        "options:\n";
    text += vexa::command_line::HelpRows(OptionRows(), kHelpColumn);
    text +=
        "\n"
        "faults (a command fault acts on the next command answered, a scan fault on\n"
        "the next decode; :always keeps it armed until the engine stops):\n";
    for (const vexa::sim::FaultInfo& info : vexa::sim::FaultTable()) {
        text += vexa::command_line::HelpRow(info.name,
                                       std::string(info.ActsOn()) + ": " + vexa::sim::DescribeFault(info, settings),
                                       kHelpColumn);
    }
    text +=
        "\n"
        "exit status: 0 after SIGINT/SIGTERM, 1 when the line cannot be opened,\n"
        "2 for bad usage.\n";
    std::fputs(text.c_str(), out);
}

// "--name value" or "--name=value"; a refusal said on standard error.
bool Parse(int argc, char** argv, Arguments* arguments) {
    // Say puts the option, the value's name or the setter's reason in place of the words in
    // braces.
    static constexpr vexa::command_line::Wording kWording = {
        "unknown option '{option}'",
        "{option} needs {value-name}",
        "{option} takes no value",
        "{option}: {why}",
    };
    // Must come before the parsing: the program logs unless told otherwise, and --quiet then sets
    // this back to false.
    arguments->options.logToStderr = true;
    vexa::command_line::Problem problem;
    if (vexa::command_line::Parse(argc, argv, OptionRows(), arguments, &problem)) return true;
    std::fprintf(stderr, "vexa-engine: %s (see --help)\n", vexa::command_line::Say(problem, kWording).c_str());
    return false;
}

void AnnouncePath(const vexa::sim::VirtualEngine& engine, const vexa::sim::Options& options) {
    if (!options.device.empty()) return;  // the application uses the device's other end
    std::printf("VEXA_COM3=%s\n", engine.Path().c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush a program waiting
    // to read the path would not get it while the engine runs.
    std::fflush(stdout);
}

// setsid fails for a process-group leader (a job started by an interactive
// shell): then a child becomes the leader, and this process only passes the
// stop signals on and returns the child's status.
bool BecomeSessionLeader(int* exitStatus) {
    // A process that already leads its session cannot call setsid successfully either, but it has
    // what is wanted, so no child is needed.
    if (setsid() >= 0 || getsid(0) == getpid()) return true;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    // Blocked before the fork, so that a stop signal, or the SIGCHLD of a child that ends at once,
    // stays pending until sigwait takes it. Unblocked, SIGCHLD would be discarded by default and
    // the parent could wait for ever.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("vexa-engine: fork");
        *exitStatus = 1;
        return false;
    }
    if (child == 0) {
        // The child inherits the blocked mask and has to undo it. It is not a process-group
        // leader, as its parent is, so setsid can succeed here.
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        if (setsid() < 0) {
            std::perror("vexa-engine: setsid");
            // _exit leaves out the exit handlers and the flushing of stdio buffers that the child
            // has copied from its parent.
            _exit(1);
        }
        // Only the child goes on to run the engine; the parent stays in the loop below until the
        // child has ended.
        return true;
    }
    for (;;) {
        int received = 0;
        sigwait(&signals, &received);
        if (received != SIGCHLD) {
            // Passes on the same signal and keeps waiting, so the parent does not exit before the
            // child has finished its own shutdown.
            kill(child, received);
            continue;
        }
        int status = 0;
        // SIGCHLD also comes when a child is stopped or continued. With WNOHANG waitpid then
        // returns 0 instead of blocking, and the loop goes on passing signals. Once the child has
        // ended, its exit status is taken over, for example 0 after a normal stop; death by a
        // signal counts as 1.
        if (waitpid(child, &status, WNOHANG) == child) {
            *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            return false;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!Parse(argc, argv, &arguments)) return kUsageError;
    // Version is looked at before help, so it wins when both are given. Neither one opens a line.
    if (arguments.version) {
        std::printf("vexa-engine %s\n", VEXA_DECODE_API_VERSION_STRING);
        return 0;
    }
    if (arguments.help) {
        PrintHelp(stdout, arguments.options.faults);
        return 0;
    }
    if (arguments.options.ownTerminal) {
        int exitStatus = 0;
        // False means that this is the parent after its child has ended, or that the fork failed;
        // either way there is no engine to run in this process.
        if (!BecomeSessionLeader(&exitStatus)) return exitStatus;
        // When a controlling terminal hangs up, the kernel sends SIGHUP to the session leader, and
        // the default action would end the program.
        signal(SIGHUP, SIG_IGN);
    }

    // Blocked before the engine's thread starts, so only sigtimedwait sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // A new thread inherits the mask of the thread that creates it, which is why this has to
    // precede Start.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Otherwise announcing a path to a reader that has closed its pipe would end the program; now
    // the write merely fails.
    signal(SIGPIPE, SIG_IGN);

    vexa::sim::VirtualEngine engine(arguments.options);
    // Bar codes and faults go in before Start, so they are in place for the first command the host
    // sends.
    for (const vexa::sim::Barcode& barcode : arguments.queue) engine.QueueBarcode(barcode);
    for (const auto& [fault, scope] : arguments.faults) engine.InjectFault(fault, scope);
    std::string error;
    if (!engine.Start(&error)) {
        std::fprintf(stderr, "vexa-engine: %s\n", error.c_str());
        return 1;
    }
    AnnouncePath(engine, arguments.options);

    // 100 ms. When it runs out, sigtimedwait returns -1 and the checks in the loop run, so a
    // vanish or a new path is noticed about that soon, while a stop signal ends the wait at once.
    const timespec tick{0, 100 * 1000 * 1000};
    // The path last printed, kept so that each change is announced once and not at every tick.
    std::string announced = engine.Path();
    for (;;) {
        // Anything but the two stop signals, a time-out included, falls through. The loop then
        // calls Reopen itself only without --return-after. A value of 0 there still counts as
        // given and leaves the return to the engine.
        const int received = sigtimedwait(&stops, nullptr, &tick);
        if (received == SIGINT || received == SIGTERM) break;
        // With --return-after the engine comes back on its own.
        if (engine.State().vanished && !arguments.options.returnAfter && !engine.Reopen(&error)) {
            // The loop carries on after a failure, so Reopen is tried again at the next tick for
            // as long as the engine is vanished.
            std::fprintf(stderr, "vexa-engine: cannot come back: %s\n", error.c_str());
        }
        // A path is announced only when it is new and the engine is back, so that the host is not
        // sent to a line that is gone.
        if (engine.Path() == announced || engine.State().vanished) continue;
        announced = engine.Path();
        AnnouncePath(engine, arguments.options);
    }
    // Reached only through a stop signal; a failed return does not end the program.
    engine.Stop();
    return 0;
}
