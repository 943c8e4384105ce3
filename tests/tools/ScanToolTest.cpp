// The vexa-scan program, run as a user runs it: its output, exit status and
// countdown, against the virtual engine it starts on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "VexaDecodeApi.h"
#include "protocol/SymbologyTable.h"

namespace {

struct ToolRun {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Called with what has been read so far, after each read.
using Watch = std::function<void(const ToolRun& sofar)>;

// Reads both pipes until the child closes them, at most `limit`.
void Collect(int outFd, int errFd, ToolRun* run, std::chrono::seconds limit, const Watch& watch) {
    const auto end = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&run->out, &run->err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
                if (watch) watch(*run);
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Runs `program` with `arguments`; with `terminal`, its standard error is a
// pseudo-terminal (read back into `err`). `watch` sees the output as it
// comes and may signal the program. No display reaches it: nothing a test
// delivers as keys can land in a developer's window.
ToolRun RunProgram(const char* program, const std::vector<std::string>& arguments, bool terminal = false,
                   const std::function<void(pid_t, const ToolRun&)>& watch = {}) {
    ToolRun run;
    int out[2];
    int err[2] = {-1, -1};
    if (pipe(out) != 0) return run;
    if (terminal) {
        if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) return run;
    } else if (pipe(err) != 0) {
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Watch seen;
    if (watch) seen = [&](const ToolRun& sofar) { watch(child, sofar); };
    Collect(out[0], err[0], &run, std::chrono::seconds(60), seen);
    // Its pipes are closed: it is exiting, or stuck past the limit.
    int status = 0;
    pid_t done = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        usleep(10000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    } else if (done == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    close(out[0]);
    close(err[0]);
    return run;
}

ToolRun RunTool(const std::vector<std::string>& arguments, bool terminal = false,
                const std::function<void(pid_t, const ToolRun&)>& watch = {}) {
    return RunProgram(VEXA_SCAN_PROGRAM, arguments, terminal, watch);
}

size_t CountLines(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

// The line of standard error that starts with `start`, without its end.
std::string LineStarting(const std::string& text, const std::string& start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

const char kHelloLine[] = "HELLO-42  [Code 128, id 8, code letter D, 8 bytes]\n";
const char kHelloJson[] =
    "{\"scan\":%d,\"data\":\"HELLO-42\",\"symbology\":\"Code 128\",\"symbologyId\":8,"
    "\"codeLetter\":\"D\",\"length\":8,\"dataLength\":9}\n";

std::string HelloJson(int scan) {
    char line[256];
    std::snprintf(line, sizeof line, kHelloJson, scan);
    return line;
}

TEST(ScanTool, PrintsTheDecodeOfTheBarCode) {
    const ToolRun run = RunTool({"--barcode", "Code 128:HELLO-42"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "HELLO-42  [Code 128, id 8, code letter D, 8 bytes]\n");
    EXPECT_EQ(run.err, "");  // no countdown when standard error is no terminal
}

TEST(ScanTool, JsonPerDecodeEscapedProperly) {
    const ToolRun run = RunTool({"--json", "--scans", "2", "--barcode", "QR Code:say \"hi\"\\\\\\x01\\xE9",
                             "--prefix", "<", "--suffix", "\r\n"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"scan\":1,\"data\":\"say \\\"hi\\\"\\\\\\u0001\xC3\xA9\",\"symbology\":\"QR Code\","
              "\"symbologyId\":36,\"codeLetter\":\"P\",\"length\":11,\"dataLength\":12}\n"
              // The second scan takes the engine's default bar code.
              "{\"scan\":2,\"data\":\"HELLO-42\",\"symbology\":\"Code 128\",\"symbologyId\":8,"
              "\"codeLetter\":\"D\",\"length\":8,\"dataLength\":9}\n");
}

// Keys and the clipboard need a desktop (tests/desktop has them): here a
// result type that delivers nothing stands for every delivery but the
// message, and DeliveryAndEscapesReachTheLibrary checks the type set.
TEST(ScanTool, OtherResultTypesAndSettings) {
    const ToolRun run = RunTool({"--result-type", "7", "--timeout", "2000", "--beep", "off", "--success-sound",
                                 "ok.wav", "--fail-sound", "fail.wav", "--barcode", "0x08:012345", "--show-settings"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "012345  [UPC-A, id 0, code letter A, 6 bytes]\n");
    EXPECT_EQ(LineStarting(run.err, "settings: "),
              "settings: deliver nothing (result type 7), time-out 2000 ms, prefix \"\", suffix \"\", "
              "success sound \"ok.wav\", fail sound \"fail.wav\", beep off");
    const ToolRun message = RunTool({"--deliver", "message", "--barcode", "Code 39:A-1"});
    EXPECT_EQ(message.status, 0) << message.err;
    EXPECT_EQ(message.out, "A-1  [Code 39, id 5, code letter B, 3 bytes]\n");
}

TEST(ScanTool, ScanWithoutADecodeExitsWithOne) {
    const ToolRun run = RunTool({"--fault", "bad-checksum", "--timeout", "500"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("scan 1: no decode"), std::string::npos) << run.err;
}

TEST(ScanTool, BadUsageExitsWithTwoAndSaysWhy) {
    struct Row {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Row rows[] = {
        {{"--timeout", "50"}, "--timeout takes 100 to 9999"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"--result-type", "fancy"}, "--result-type takes"},
        {{"--beep", "maybe"}, "--beep takes on or off"},
        {{"--scans", "0"}, "--scans takes"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--barcode", "Nope:1"}, "unknown symbology 'Nope' (see vexa-scan --list-symbologies)"},
        {{"--deliver", "fax"}, "--deliver takes message, keys or clipboard, not 'fax'"},
        {{"--suffix", "a\\q"}, "--suffix: a backslash starts \\r, \\n, \\t or \\\\"},
        {{"--prefix", "end\\"}, "--prefix: a backslash starts"},
        {{"--forever", "--repeat", "2"}, "--forever and --repeat cannot go together"},
        {{"--repeat", "0"}, "--repeat takes a number from 1 to 100000"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--barcode", "no colon"}, "--barcode 'no colon'"},
        {{"--fault", "gremlins"}, "unknown fault 'gremlins'"},
        {{"--device", "/dev/null", "--barcode", "UPC-A:1"}, "cannot go with --device"},
        {{"--prefix", "\xFF"}, "--prefix is not UTF-8 text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        const ToolRun run = RunTool(row.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    }
}

TEST(ScanTool, HelpListsTheOptionsAndFaults) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"--barcode", "--device", "--json", "--timeout", "--result-type", "--deliver HOW",
                             "--repeat N", "--forever", "--list-symbologies", "--version", "split", "vanish"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
    // Each row's help text starts in one column, its further lines under it.
    EXPECT_NE(run.out.find("\n  --forever             scan again and again until SIGINT (Ctrl-C) or SIGTERM,\n"
                           "                        which end the run after the scan in progress\n"),
              std::string::npos)
        << run.out;
}

TEST(ScanTool, BothToolsTellTheirVersion) {
    const ToolRun scan = RunTool({"--version"});
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.out, std::string("vexa-scan ") + VEXA_DECODE_API_VERSION_STRING + "\n");
    const ToolRun engine = RunProgram(VEXA_ENGINE_PROGRAM, {"--version"});
    EXPECT_EQ(engine.status, 0);
    EXPECT_EQ(engine.out, std::string("vexa-engine ") + VEXA_DECODE_API_VERSION_STRING + "\n");
}

TEST(ScanTool, ListsEverySymbologyWithItsIdAndLetter) {
    const ToolRun run = RunTool({"--list-symbologies"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const vexa::SymbologyEntry& entry : vexa::SymbologyTable) {
        char line[64];
        std::snprintf(line, sizeof line, "%2u  %c  %s\n", static_cast<unsigned>(entry.id), entry.codeIdChar,
                      entry.name);
        expected += line;
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(CountLines(run.out), 47u);
    for (const char* line : {" 0  A  UPC-A\n", " 8  D  Code 128\n", "36  P  QR Code\n", "46  P  UPU FICS Postal\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
}

TEST(ScanTool, JsonStreamHasALineForEveryScanFailedOrNot) {
    const ToolRun run = RunTool({"--json", "--repeat", "3", "--fault", "bad-checksum", "--timeout", "500"});
    EXPECT_EQ(run.status, 1);  // one scan did not decode; the others went on
    EXPECT_EQ(run.out, "{\"scan\":1,\"error\":\"no decode\"}\n" + HelloJson(2) + HelloJson(3));
    EXPECT_NE(run.err.find("scan 1: no decode"), std::string::npos) << run.err;
}

TEST(ScanTool, DeliveryAndEscapesReachTheLibrary) {
    struct Row {
        std::vector<std::string> arguments;
        const char* settings;
    };
    const Row rows[] = {
        {{}, "settings: deliver message (result type 0), time-out 9900 ms, prefix \"\", suffix \"\""},
        {{"--deliver", "keys", "--suffix", "\\r"},
         "settings: deliver keys (result type 1), time-out 9900 ms, prefix \"\", suffix \"\\r\""},
        {{"--deliver", "clipboard", "--prefix", "\\t>\\\\", "--suffix", "\\r\\n"},
         "settings: deliver clipboard (result type 2), time-out 9900 ms, prefix \"\\t>\\\\\", suffix \"\\r\\n\""},
        {{"--deliver", "message", "--timeout", "700", "--suffix", "plain"},
         "settings: deliver message (result type 0), time-out 700 ms, prefix \"\", suffix \"plain\""},
        {{"--result-type", "7"}, "settings: deliver nothing (result type 7), time-out 9900 ms"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        std::vector<std::string> arguments = row.arguments;
        arguments.push_back("--show-settings");
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(LineStarting(run.err, "settings: ").rfind(row.settings, 0), 0u) << run.err;
    }
}

// SIGINT or SIGTERM while a scan of --forever is in progress: that scan
// finishes and is printed, no other starts, the library is closed, exit 0.
TEST(ScanTool, ForeverEndsCleanlyAfterTheScanInProgress) {
    for (int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop);
        bool sent = false;
        const ToolRun run = RunTool({"--forever"}, true, [&](pid_t child, const ToolRun& sofar) {
            // The countdown of scan 2 is up: that scan has started.
            if (!sent && sofar.err.find("scan 2: ") != std::string::npos) {
                kill(child, stop);
                sent = true;
            }
        });
        EXPECT_TRUE(sent) << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(kHelloLine) + kHelloLine);
        EXPECT_EQ(run.err.find("scan 3"), std::string::npos) << run.err;
    }
}

TEST(ScanTool, ForeverGoesOnAfterAFailedScan) {
    bool sent = false;
    const ToolRun run = RunTool({"--forever", "--json", "--timeout", "500", "--fault", "bad-checksum"}, false,
                                [&](pid_t child, const ToolRun& sofar) {
                                    if (!sent && CountLines(sofar.out) >= 2) {
                                        kill(child, SIGTERM);
                                        sent = true;
                                    }
                                });
    EXPECT_EQ(run.status, 1);  // as usual: a scan did not decode
    ASSERT_GE(CountLines(run.out), 2u) << run.out;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
              "{\"scan\":1,\"error\":\"no decode\"}\n" + HelloJson(2));
}

TEST(ScanTool, DeviceThatAnswersNothingExitsWithOne) {
    const ToolRun run = RunTool({"--device", "/nonexistent/tty"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no engine answered on /nonexistent/tty"), std::string::npos) << run.err;
}

TEST(ScanTool, CountdownOnATerminal) {
    const ToolRun run = RunTool({"--fault", "split", "--timeout", "3000"}, true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "HELLO-42  [Code 128, id 8, code letter D, 8 bytes]\n");
    EXPECT_NE(run.err.find("scanning: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" s left"), std::string::npos) << run.err;
    // The line is cleared when the scan returns.
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K");
}

}  // namespace
