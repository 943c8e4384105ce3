// vexa-engine: the virtual scan engine as a program. Prints the path the
// application opens, then plays the engine until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VexaDecodeApi.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::sim::Fault;
using vexa::sim::FaultScope;

constexpr int kUsageError = 2;

struct Arguments {
    vexa::sim::Options options;
    std::vector<vexa::sim::Barcode> queue;
    std::vector<std::pair<Fault, FaultScope>> faults;
    bool help = false;
    bool version = false;
};

void PrintHelp(std::FILE* out) {
    std::fprintf(out,
                 "usage: vexa-engine [options]\n"
                 "\n"
                 "Plays a bar-code scan engine on a new pseudo-terminal (or a serial device)\n"
                 "and prints the path to open as its first line, e.g. VEXA_COM3=/dev/pts/5.\n"
                 "Logs every packet as hex on standard error. Runs until SIGINT or SIGTERM.\n"
                 "After a vanish it comes back on a new pseudo-terminal and prints a new\n"
                 "VEXA_COM3= line.\n"
                 "\n"
                 "options:\n"
                 "  --device PATH        use this serial device instead of a pseudo-terminal\n"
                 "  --link PATH          keep a symbolic link to the terminal at PATH\n"
                 "  --baud N             line speed for the byte pacing (default 9600)\n"
                 "  --no-pace            write bytes as soon as they are due\n"
                 "  --barcode CODE       queue a bar code for the next start decode (repeatable);\n"
                 "                       CODE is 'Symbology Name:data' or '0xNN:data', \\xNN in\n"
                 "                       the data for any byte, e.g. 'Code 128:HELLO-42'\n"
                 "  --default CODE       the bar code when the queue is empty (Code 128:HELLO-42)\n"
                 "  --delay MS           from the start-decode acknowledgement to the decode\n"
                 "                       (default 200)\n"
                 "  --fault NAME[:always]  misbehave once (or always), see below (repeatable)\n"
                 "  --late-ack MS        delay of late-ack (default 300)\n"
                 "  --split-pieces N     pieces of split (default 3)\n"
                 "  --split-gap MS       gap between the pieces of split (default 150)\n"
                 "  --vanish-linger MS   from the last byte of vanish to the hang-up (default 20)\n"
                 "  --garbage-bytes N    bytes of garbage (default 8)\n"
                 "  --seed N             seed of the garbage bytes (default 1)\n"
                 "  --own-terminal       become a session leader owning the terminal as its\n"
                 "                       controlling terminal, ignoring SIGHUP (for Wine)\n"
                 "  --quiet              no packet log\n"
                 "  --version            print the version and exit\n"
                 "  --help               this text\n"
                 "\n"
                 "faults (a command fault acts on the next command answered, a scan fault on\n"
                 "the next decode):\n");
    for (const vexa::sim::FaultInfo& info : vexa::sim::FaultTable()) {
        std::fprintf(out, "  %-18s %s: %s\n", info.name, info.actsOnScan ? "scan" : "command", info.description);
    }
    std::fprintf(out,
                 "\n"
                 "exit status: 0 after SIGINT/SIGTERM, 1 when the line cannot be opened,\n"
                 "2 for bad usage.\n");
}

bool UsageError(const std::string& message) {
    std::fprintf(stderr, "vexa-engine: %s (see --help)\n", message.c_str());
    return false;
}

bool ParseNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseFault(const std::string& text, Arguments* arguments) {
    std::string name = text;
    FaultScope scope = FaultScope::Once;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        if (text.substr(colon + 1) != "always") return UsageError("fault scope must be ':always'");
        name = text.substr(0, colon);
        scope = FaultScope::Always;
    }
    const std::optional<Fault> fault = vexa::sim::FaultFromName(name);
    if (!fault) return UsageError("unknown fault '" + name + "'");
    arguments->faults.emplace_back(*fault, scope);
    return true;
}

bool Parse(int argc, char** argv, Arguments* arguments) {
    vexa::sim::Options& options = arguments->options;
    options.logToStderr = true;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() -> const char* { return argv[++i]; };
        auto number = [&](long low, long high, long* out) {
            if (!hasValue) return UsageError(flag + " needs a value");
            const char* text = value();
            if (!ParseNumber(text, low, high, out)) return UsageError(flag + ": bad number '" + text + "'");
            return true;
        };
        long n = 0;
        std::string error;
        if (flag == "--help" || flag == "-h") {
            arguments->help = true;
        } else if (flag == "--version") {
            arguments->version = true;
        } else if (flag == "--quiet") {
            options.logToStderr = false;
        } else if (flag == "--no-pace") {
            options.pace = false;
        } else if (flag == "--own-terminal") {
            options.ownTerminal = true;
        } else if (flag == "--device" || flag == "--link") {
            if (!hasValue) return UsageError(flag + " needs a path");
            (flag == "--device" ? options.device : options.linkPath) = value();
        } else if (flag == "--barcode" || flag == "--default") {
            if (!hasValue) return UsageError(flag + " needs a bar code");
            const std::optional<vexa::sim::Barcode> barcode = vexa::sim::ParseBarcode(value(), &error);
            if (!barcode) return UsageError(flag + ": " + error);
            if (flag == "--barcode") {
                arguments->queue.push_back(*barcode);
            } else {
                options.defaultBarcode = *barcode;
            }
        } else if (flag == "--fault") {
            if (!hasValue) return UsageError("--fault needs a name");
            if (!ParseFault(value(), arguments)) return false;
        } else if (flag == "--baud") {
            if (!number(50, 4000000, &n)) return false;
            options.baud = static_cast<int>(n);
        } else if (flag == "--delay") {
            if (!number(0, 600000, &n)) return false;
            options.defaultDelay = vexa::sim::Milliseconds{n};
        } else if (flag == "--late-ack") {
            if (!number(0, 600000, &n)) return false;
            options.faults.lateAck = vexa::sim::Milliseconds{n};
        } else if (flag == "--split-pieces") {
            if (!number(1, 255, &n)) return false;
            options.faults.splitPieces = static_cast<int>(n);
        } else if (flag == "--split-gap") {
            if (!number(0, 600000, &n)) return false;
            options.faults.splitGap = vexa::sim::Milliseconds{n};
        } else if (flag == "--vanish-linger") {
            if (!number(0, 600000, &n)) return false;
            options.faults.vanishLinger = vexa::sim::Milliseconds{n};
        } else if (flag == "--garbage-bytes") {
            if (!number(0, 4096, &n)) return false;
            options.faults.garbageBytes = static_cast<int>(n);
        } else if (flag == "--seed") {
            if (!number(0, 0x7FFFFFFF, &n)) return false;
            options.faults.seed = static_cast<uint32_t>(n);
        } else {
            return UsageError("unknown option '" + flag + "'");
        }
    }
    return true;
}

void AnnouncePath(const vexa::sim::VirtualEngine& engine, const vexa::sim::Options& options) {
    if (!options.device.empty()) return;  // the application uses the device's other end
    std::printf("VEXA_COM3=%s\n", engine.Path().c_str());
    std::fflush(stdout);
}

// setsid fails for a process-group leader (a job started by an interactive
// shell): then a child becomes the leader, and this process only passes the
// stop signals on and returns the child's status.
bool BecomeSessionLeader(int* exitStatus) {
    if (setsid() >= 0 || getsid(0) == getpid()) return true;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("vexa-engine: fork");
        *exitStatus = 1;
        return false;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        if (setsid() < 0) {
            std::perror("vexa-engine: setsid");
            _exit(1);
        }
        return true;
    }
    for (;;) {
        int received = 0;
        sigwait(&signals, &received);
        if (received != SIGCHLD) {
            kill(child, received);
            continue;
        }
        int status = 0;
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
    if (arguments.help) {
        PrintHelp(stdout);
        return 0;
    }
    if (arguments.version) {
        std::printf("vexa-engine %s\n", VEXA_DECODE_API_VERSION_STRING);
        return 0;
    }
    if (arguments.options.ownTerminal) {
        int exitStatus = 0;
        if (!BecomeSessionLeader(&exitStatus)) return exitStatus;
        signal(SIGHUP, SIG_IGN);
    }

    // Blocked before the engine's thread starts, so only sigtimedwait sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    vexa::sim::VirtualEngine engine(arguments.options);
    for (const vexa::sim::Barcode& barcode : arguments.queue) engine.QueueBarcode(barcode);
    for (const auto& [fault, scope] : arguments.faults) engine.InjectFault(fault, scope);
    std::string error;
    if (!engine.Start(&error)) {
        std::fprintf(stderr, "vexa-engine: %s\n", error.c_str());
        return 1;
    }
    AnnouncePath(engine, arguments.options);

    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        const int received = sigtimedwait(&stops, nullptr, &tick);
        if (received == SIGINT || received == SIGTERM) break;
        if (!engine.State().vanished) continue;
        if (engine.Reopen(&error)) {
            AnnouncePath(engine, arguments.options);
        } else {
            std::fprintf(stderr, "vexa-engine: cannot come back: %s\n", error.c_str());
        }
    }
    engine.Stop();
    return 0;
}
