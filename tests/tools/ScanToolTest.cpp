// The vexa-scan program, run as a user runs it: its output, exit status and
// countdown, against the virtual engine it starts on a pseudo-terminal.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Packets.h"
#include "ProgramRun.h"
#include "ScratchFolder.h"
#include "VexaDecodeApi.h"
#include "protocol/SymbologyTable.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using ToolRun = vexa::testing::ProgramRun;

// Runs `program` with `arguments`; with `terminal`, its standard error is a
// pseudo-terminal. `watch` sees the output as it comes and may signal the
// program. No display reaches it (ProgramSetting's default).
ToolRun RunProgram(const char* program, const std::vector<std::string>& arguments, bool terminal = false,
                   const std::function<void(pid_t, const ToolRun&)>& watch = {}) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    vexa::testing::ProgramSetting setting;
    setting.errorOnTerminal = terminal;
    setting.watch = watch;
    return vexa::testing::RunProgram(argv, setting);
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
    "{\"scan\":%d,\"data\":\"HELLO-42\",\"bytes\":\"48454c4c4f2d3432\",\"symbology\":\"Code 128\","
    "\"symbologyId\":8,\"codeLetter\":\"D\",\"length\":8,\"dataLength\":9}\n";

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
              "{\"scan\":1,\"data\":\"say \\\"hi\\\"\\\\\\u0001\xC3\xA9\",\"bytes\":\"73617920226869225c01e9\","
              "\"symbology\":\"QR Code\",\"symbologyId\":36,\"codeLetter\":\"P\",\"length\":11,\"dataLength\":12}\n"
              // The second scan takes the engine's default bar code.
              + HelloJson(2));
}

// The record keeps no code type: a decode of a code type the library does
// not know keeps the symbology of the decode before it, and before any
// known decode there is none. Identifier 0 is UPC-A's, so "none" is null.
TEST(ScanTool, AnUnknownCodeTypeHasNoSymbologyOfItsOwn) {
    const ToolRun json = RunTool({"--json", "--barcode", "0xFE:abc"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"scan\":1,\"data\":\"abc\",\"bytes\":\"616263\",\"symbology\":null,\"symbologyId\":null,\"codeLetter\":null,"
              "\"length\":3,\"dataLength\":4}\n");
    const ToolRun text = RunTool({"--barcode", "0xFE:abc"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "abc  [unknown symbology, 3 bytes]\n");
    const ToolRun after = RunTool({"--barcode", "Code 39:A", "--barcode", "0xFE:B"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "A  [Code 39, id 5, code letter B, 1 byte]\nB  [Code 39, id 5, code letter B, 1 byte]\n");
}

// Keys and the clipboard need a desktop (tests/desktop has them): here a
// result type that delivers nothing stands for every delivery but the
// message, and DeliveryAndEscapesReachTheLibrary checks the type set.
TEST(ScanTool, OtherResultTypesAndSettings) {
    const ToolRun run = RunTool({"--result-type", "7", "--timeout", "2000", "--beep", "off", "--success-sound",
                                 "ok.wav", "--fail-sound", "fail.wav", "--barcode", "0x08:012345", "--show-settings"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "012345  [UPC-A, id 0, code letter A, 6 bytes]\n");
    // The port is the pseudo-terminal of the engine vexa-scan started.
    const std::string settings = LineStarting(run.err, "settings: ");
    EXPECT_EQ(settings.substr(0, settings.find(", port \"/dev/pts/")),
              "settings: deliver nothing (result type 7), time-out 2000 ms, prefix \"\", suffix \"\", "
              "success sound \"ok.wav\", fail sound \"fail.wav\", beep off");
    EXPECT_EQ(settings.substr(settings.rfind("\", speed ")), "\", speed 9600 baud, encoding utf-8") << settings;
    const ToolRun message = RunTool({"--deliver", "message", "--barcode", "Code 39:A-1"});
    EXPECT_EQ(message.status, 0) << message.err;
    EXPECT_EQ(message.out, "A-1  [Code 39, id 5, code letter B, 3 bytes]\n");
}

// Each way a scan fails, from the library's errno: its message, its exit
// status and, with --json, its error word in the stream.
TEST(ScanTool, AFailedScanSaysWhyAndExitsWithItsOwnStatus) {
    struct Row {
        std::vector<std::string> arguments;
        int status;
        const char* message;
        const char* error;
    };
    const Row rows[] = {
        {{"--fault", "refusal-d0"}, 6, "scan 1: engine refused the scan (disabled?)", "refused"},
        {{"--fault", "no-ack"}, 6, "scan 1: no engine answered", "no answer"},
        {{"--fault", "bad-checksum"}, 7, "scan 1: malformed reply", "malformed"},
        {{"--fault", "stop-after-parts", "--barcode", "Code 128:" + std::string(600, 'X')},
         7,
         "scan 1: malformed reply",
         "malformed"},
        {{"--timeout", "300", "--delay", "1500"}, 8, "scan 1: no decode within 300 ms", "timeout"},
        // Bytes came, none a valid reply: the speed in use is named.
        {{"--fault", "wrong-baud"},
         12,
         "scan 1: bytes came, but none formed a valid reply; check that the engine is at 9600 8N1 or give --baud; "
         "--log shows the bytes",
         "no valid reply"},
        {{"--fault", "wrong-baud", "--baud", "38400"},
         12,
         "scan 1: bytes came, but none formed a valid reply; check that the engine is at 38400 8N1 or give "
         "--baud; --log shows the bytes",
         "no valid reply"},
        // Gone, the device cannot scan again: a second scan is not tried.
        {{"--fault", "vanish", "--timeout", "500", "--repeat", "2"}, 11, "scan 1: device gone (unplugged?)",
         "device gone"},
        // No display reaches the tool: there is nowhere to type, nor a
        // clipboard.
        {{"--deliver", "keys"},
         9,
         "scan 1: could not type the decode: key strokes need an X display (XWayland on Wayland), and DISPLAY is "
         "not set; choose another result type: --deliver message, or --deliver clipboard on a desktop",
         "not delivered"},
        {{"--deliver", "clipboard"},
         9,
         "scan 1: could not copy the decode: no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set); choose "
         "another result type: --deliver message",
         "not delivered"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const std::string said = std::string("vexa-scan: ") + row.message + "\n";
        const ToolRun plain = RunTool(row.arguments);
        EXPECT_EQ(plain.status, row.status) << plain.err;
        EXPECT_EQ(plain.out, "");
        EXPECT_EQ(plain.err, said);
        std::vector<std::string> arguments = row.arguments;
        arguments.push_back("--json");
        const ToolRun json = RunTool(arguments);
        EXPECT_EQ(json.status, row.status) << json.err;
        EXPECT_EQ(json.out, std::string("{\"scan\":1,\"error\":\"") + row.error + "\"}\n");
        EXPECT_EQ(json.err, said);
    }
}

// Several scans that failed: the status is the last one's.
TEST(ScanTool, AfterSeveralFailedScansTheLastOneGivesTheStatus) {
    const ToolRun run = RunTool({"--json", "--repeat", "2", "--fault", "refusal-d0", "--timeout", "300", "--delay",
                                 "1500"});
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_EQ(run.out, "{\"scan\":1,\"error\":\"refused\"}\n{\"scan\":2,\"error\":\"timeout\"}\n");
    EXPECT_EQ(run.err,
              "vexa-scan: scan 1: engine refused the scan (disabled?)\n"
              "vexa-scan: scan 2: no decode within 300 ms\n");
}

// --quiet: a wedge left running with nothing in front of the engine writes
// no line per time-out; every other failure still says why, and the JSON
// stream still has a line for every scan.
TEST(ScanTool, QuietSaysNothingOfATimeOut) {
    const ToolRun run = RunTool({"--quiet", "--json", "--repeat", "3", "--fault", "refusal-d0", "--timeout", "300",
                                 "--delay", "1500"});
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_EQ(run.out, "{\"scan\":1,\"error\":\"refused\"}\n{\"scan\":2,\"error\":\"timeout\"}\n"
                       "{\"scan\":3,\"error\":\"timeout\"}\n");
    EXPECT_EQ(run.err, "vexa-scan: scan 1: engine refused the scan (disabled?)\n");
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
        {{"--deliver", "fax"}, "--deliver takes keyboard, clipboard or message, not 'fax'"},
        {{"--suffix", "a\\q"}, "--suffix: a backslash starts \\r, \\n, \\t or \\\\"},
        {{"--prefix", "end\\"}, "--prefix: a backslash starts"},
        {{"--forever", "--repeat", "2"}, "--forever and --repeat cannot go together"},
        {{"--repeat", "0"}, "--repeat takes a number from 1 to 100000"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--barcode", "no colon"}, "--barcode 'no colon'"},
        {{"--fault", "gremlins"}, "unknown fault 'gremlins'"},
        {{"--device", "/dev/null", "--barcode", "UPC-A:1"},
         "--barcode plays the virtual engine; it cannot go with --device"},
        {{"--device", "/dev/null", "--delay", "0"}, "--delay plays the virtual engine; it cannot go with --device"},
        {{"--device", "/dev/null", "--continuous"},
         "--continuous plays the virtual engine; it cannot go with --device"},
        {{"--barcode-length", "Code 128:3901"}, "--barcode-length takes 1 to 3900 bytes, not '3901'"},
        {{"--barcode-length", "Code 128:0"}, "--barcode-length takes 1 to 3900 bytes, not '0'"},
        {{"--barcode-length", "1000"}, "--barcode-length takes 'NAME:N', not '1000'"},
        {{"--barcode-length", "Nope:10"}, "unknown symbology 'Nope' (see vexa-scan --list-symbologies)"},
        {{"--barcode-file", "Code 128:/nonexistent/data"},
         "--barcode-file: cannot read /nonexistent/data: No such file or directory"},
        {{"--barcode-file", "Code 128:/dev/zero"}, "--barcode-file: /dev/zero holds more than 3900 bytes"},
        {{"--part-size", "251"}, "--part-size takes 1 to 250, not '251'"},
        {{"--part-size", "0"}, "--part-size takes 1 to 250, not '0'"},
        {{"--delay", "60001"}, "--delay takes 0 to 60000 (milliseconds), not '60001'"},
        {{"--prefix", "\xFF"}, "--prefix is not UTF-8 text"},
        {{"--encoding", "latin1"}, "--encoding takes bytes or utf-8, not 'latin1'"},
        {{"--baud", "1200"}, "a scan's --baud takes 9600, 19200, 38400, 57600 or 115200 (the speeds the library "
                             "opens), not '1200'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        const ToolRun run = RunTool(row.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    }
}

TEST(ScanTool, HelpNamesTheDeliveriesAsTheResultTypes) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  --deliver HOW         keyboard (typed into the focused window), clipboard or\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("keys, the older name of\n                        keyboard, still works"), std::string::npos)
        << run.out;
}

TEST(ScanTool, HelpListsTheOptionsAndFaults) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"--barcode", "--device", "--json", "--timeout", "--result-type", "--deliver HOW",
                             "--repeat N", "--forever", "--list-symbologies", "--version", "split", "vanish"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
    // The exit statuses, from the table the messages come from.
    EXPECT_NE(run.out.find("\nExit status (after several scans that did not all decode, that of the\n"
                           "last one that failed):\n"
                           "  0   every scan decoded\n"
                           "  1   another failure (the virtual engine could not start, a scan\n"
                           "      failed for a reason the library did not give)\n"
                           "  2   bad usage\n"
                           "  3   the device could not be opened\n"
                           "  4   the port is busy: another program has it\n"
                           "  5   no engine answered, at the start or to a setting\n"
                           "  6   the engine refused the scan (or did not answer it)\n"
                           "  7   the line sent something malformed\n"
                           "  8   no decode within the scan time-out\n"
                           "  9   a decode could not be delivered (no display, no clipboard program, a\n"
                                   "      character on no key)\n"
                           "  10  decoded, but no notification arrived\n"
                           "  11  the device went away (unplugged?)\n"
                           "  12  bytes came, but none formed a valid reply (the engine at another speed?)\n"
                           "  13  the engine refused a command: it denied it, or does not know it\n"),
              std::string::npos)
        << run.out;
    // Each fault as it acts in the virtual engine vexa-scan starts: with the
    // engine's own settings, which vexa-scan leaves as they are.
    const vexa::sim::FaultSettings settings = vexa::sim::Options{}.faults;
    for (const vexa::sim::FaultInfo& info : vexa::sim::FaultTable()) {
        const std::string name = std::string("  ") + info.name + " ";
        const std::string line = LineStarting(run.out, name);
        const size_t text = line.find_first_not_of(' ', name.size());
        ASSERT_NE(text, std::string::npos) << name;
        EXPECT_EQ(line.substr(text), vexa::sim::DescribeFault(info, settings)) << name;
    }
    EXPECT_NE(run.out.find("  late-ack          the next command's reply comes late (300 ms)\n"), std::string::npos);
    // Each row's help text starts in one column, its further lines under it.
    EXPECT_NE(run.out.find("\n  --forever             scan again and again until SIGINT (Ctrl-C) or SIGTERM,\n"
                           "                        which end the run after the scan in progress; a device\n"
                           "                        that goes away is reopened by its name once it is back\n"
                           "                        (tried after 1 s, then every 2, 4 ... up to 30 s); a\n"
                           "                        scan the engine did not take (refused, unanswered) is\n"
                           "                        asked for again after 1 s\n"),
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
    EXPECT_EQ(run.status, 7);  // one scan did not decode; the others went on
    EXPECT_EQ(run.out, "{\"scan\":1,\"error\":\"malformed\"}\n" + HelloJson(2) + HelloJson(3));
    EXPECT_EQ(run.err, "vexa-scan: scan 1: malformed reply\n");
}

TEST(ScanTool, DeliveryAndEscapesReachTheLibrary) {
    struct Row {
        std::vector<std::string> arguments;
        const char* settings;
    };
    const Row rows[] = {
        {{}, "settings: deliver message (result type 0), time-out 9900 ms, prefix \"\", suffix \"\""},
        {{"--deliver", "keyboard", "--suffix", "\\r"},
         "settings: deliver keyboard (result type 1), time-out 9900 ms, prefix \"\", suffix \"\\r\""},
        // The first name of keyboard, which units already installed give.
        {{"--deliver", "keys"}, "settings: deliver keyboard (result type 1)"},
        {{"--result-type", "keyboard"}, "settings: deliver keyboard (result type 1)"},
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
    EXPECT_EQ(run.status, 7);  // as usual: the status of the scan that did not decode
    ASSERT_GE(CountLines(run.out), 2u) << run.out;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
              "{\"scan\":1,\"error\":\"malformed\"}\n" + HelloJson(2));
}

// A stop while the tool waits to write a decode to a reader that has
// stopped reading ends the write, and the run with it: standard output is
// a pipe already full. The stop is asked for again and again from the
// countdown's first line on (the handler is in place by then), so that one
// arrives while the write waits.
TEST(ScanTool, AStopEndsAWriteThatWaitsForAReader) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (write(ends[1], filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);  // the tool's writes wait
    vexa::testing::ProgramSetting setting;
    setting.standardOutput = ends[1];
    setting.errorOnTerminal = true;
    int stops = 0;
    setting.watch = [&](pid_t child, const ToolRun& sofar) {
        if (sofar.err.find(" s left") == std::string::npos) return;
        kill(child, SIGTERM);
        ++stops;
    };
    const ToolRun run = vexa::testing::RunProgram({VEXA_SCAN_PROGRAM}, setting);
    close(ends[0]);
    close(ends[1]);
    EXPECT_GT(stops, 0) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;  // it ended by itself, the library closed
}

// A pseudo-terminal of the test's own, with nobody on the other side.
struct SilentTerminal {
    int master = -1;
    int slave = -1;
    std::string path;
    SilentTerminal() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~SilentTerminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

// Why the device gave no engine: its message, its exit status and, with
// --json, an error object on standard output.
TEST(ScanTool, ADeviceWithoutAnEngineSaysWhy) {
    SilentTerminal nobody;
    ASSERT_FALSE(nobody.path.empty());
    SilentTerminal held;
    ASSERT_FALSE(held.path.empty());
    // As another serial program holds a port.
    ASSERT_EQ(flock(held.slave, LOCK_EX | LOCK_NB), 0);
    // Longer than the library keeps: refused, not cut to another device.
    const std::string tooLong = std::string(VEXA_PORT_NAME_UNITS, '/') + nobody.path;
    struct Row {
        std::string path;
        int status;
        std::string message;
        const char* error;
    };
    const Row rows[] = {
        {"/nonexistent/tty", 3, "cannot open /nonexistent/tty: No such file or directory", "cannot open"},
        {tooLong, 3,
         "cannot open " + tooLong + ": the name is too long (the library keeps at most " +
             std::to_string(VEXA_PORT_NAME_UNITS) + " units)",
         "name too long"},
        {held.path, 4, held.path + ": port busy (another program has it)", "port busy"},
        {nobody.path, 5,
         "no engine answered on " + nobody.path +
             ": nothing came back (is the engine on this port, and powered? vexa-scan --probe looks for it)",
         "no engine"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message.substr(0, 80));
        for (bool json : {false, true}) {
            std::vector<std::string> arguments = {"--device", row.path};
            if (json) arguments.push_back("--json");
            const ToolRun run = RunTool(arguments);
            EXPECT_EQ(run.status, row.status) << run.err;
            EXPECT_EQ(run.out, json ? std::string("{\"error\":\"") + row.error + "\",\"message\":\"" + row.message +
                                          "\"}\n"
                                    : "");
            EXPECT_EQ(run.err, "vexa-scan: " + row.message + "\n");
        }
    }
}

// Every failure outside a scan has its error object, a usage found wrong
// after the command line was read too; the message is a JSON string
// whatever the path holds (a byte that is not UTF-8 stands for itself:
// such a path is no name the library takes).
TEST(ScanTool, JsonSaysWhyThereIsNoScan) {
    const ToolRun usage = RunTool({"--json", "--prefix", "\xFF"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "{\"error\":\"bad usage\",\"message\":\"--prefix is not UTF-8 text\"}\n");
    EXPECT_EQ(usage.err, "vexa-scan: --prefix is not UTF-8 text\n");
    const ToolRun odd = RunTool({"--json", "--device", "/nonexistent/\"q\"\\\t\xFF"});
    EXPECT_EQ(odd.status, 3);
    EXPECT_EQ(odd.out,
              "{\"error\":\"cannot open\",\"message\":\"cannot open /nonexistent/\\\"q\\\"\\\\\\t\xC3\xBF: "
              "the library takes a device's name as UTF-8 text, and this one is not\"}\n");
    // A command line that cannot be read says nothing on standard output:
    // whether --json was meant is not known.
    const ToolRun unread = RunTool({"--json", "--timeout", "5"});
    EXPECT_EQ(unread.status, 2);
    EXPECT_EQ(unread.out, "");
}

// With --device, --log is the library's wire trace on standard error;
// without it, nothing is traced.
TEST(ScanTool, LogOnADeviceIsTheLibrarysWireTrace) {
    vexa::sim::VirtualEngine engine;
    std::string error;
    ASSERT_TRUE(engine.Start(&error)) << error;
    const ToolRun traced = RunTool({"--device", engine.Path(), "--log"});
    EXPECT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(traced.out, kHelloLine);
    for (const char* line : {"] tx 04 E4 04 00 FF 14  start decode\n", "] rx 04 D0 00 00 FF 2C  acknowledgement\n",
                             "] rx 0D F3 00 00 03 48 45 4C 4C 4F 2D 34 32 FC F6  decode data\n",
                             "] tx 04 D0 04 00 FF 28  acknowledgement\n"}) {
        EXPECT_NE(traced.err.find(line), std::string::npos) << line << traced.err;
    }
    const ToolRun quiet = RunTool({"--device", engine.Path()});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, kHelloLine);
    EXPECT_EQ(quiet.err, "");
}

// A VEXA_TRACE that the library will not write to is said before the run,
// in one line, and the scan goes on without a trace; the file is left as it
// was. A file of the user's own, 0600, gets the trace and no word.
TEST(ScanTool, SaysWhyItWillNotTraceAndScansAllTheSame) {
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const auto file = [](const std::string& path, mode_t mode) {
        FILE* out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("earlier\n", out);
        std::fclose(out);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    const auto read = [](const std::string& path) {
        std::string text;
        if (FILE* in = std::fopen(path.c_str(), "r")) {
            for (int c; (c = std::fgetc(in)) != EOF;) text += static_cast<char>(c);
            std::fclose(in);
        }
        return text;
    };
    struct Row {
        std::string path;
        std::string reason;  // empty: traced
        bool keepsItsText;   // a file made with "earlier\n", still just that after
    };
    std::vector<Row> rows = {
        {folder.Path("ours"), "", false},
        {folder.Path("open"), "group or others can read or write it (chmod 600)", true},
        {folder.Path("link"), "it is a symbolic link", false},
        {folder.Path("fifo"), "it is not a regular file", false},
        {folder.Path("missing/trace"), "No such file or directory", false},
    };
    file(rows[0].path, 0600);
    file(rows[1].path, 0644);
    ASSERT_EQ(symlink(rows[0].path.c_str(), rows[2].path.c_str()), 0);
    ASSERT_EQ(mkfifo(rows[3].path.c_str(), 0600), 0);
    if (geteuid() == 0) {  // only root can give a file away
        rows.push_back({folder.Path("theirs"), "it is another user's", true});
        file(rows.back().path, 0600);
        ASSERT_EQ(chown(rows.back().path.c_str(), 4242, 4242), 0);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        vexa::testing::ProgramSetting setting;
        setting.environment = {{"VEXA_TRACE", row.path}};
        const ToolRun run = vexa::testing::RunProgram({VEXA_SCAN_PROGRAM}, setting);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, kHelloLine);
        if (row.reason.empty()) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.err, "vexa-scan: no wire trace to " + row.path + ": " + row.reason + "\n");
        if (row.keepsItsText) {
            EXPECT_EQ(read(row.path), "earlier\n");
        }
    }
    // The file of the user's own got one trace, none through the link to it.
    const std::string traced = read(rows[0].path);
    EXPECT_EQ(traced.rfind("earlier\n", 0), 0u) << traced;
    const std::string startDecode = "] tx 04 E4 04 00 FF 14  start decode\n";
    const size_t start = traced.find(startDecode);
    EXPECT_NE(start, std::string::npos) << traced;
    EXPECT_EQ(traced.find(startDecode, start + 1), std::string::npos) << traced;
}

// With the virtual engine, --log is the engine's log: the same packets
// from its side, and how a long decode went out in parts.
TEST(ScanTool, LogOfTheVirtualEngineShowsItsParts) {
    const ToolRun run = RunTool({"--log", "--barcode-length", "Code 128:1000", "--part-size", "100"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("] rx 04 E4 04 00 FF 14  start decode\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  decode part 1/10, Code 128\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  decode part 10/10, Code 128\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("] tx 04 E4 04 00 FF 14"), std::string::npos) << run.err;  // no library trace
}

// The printable pattern of --barcode-length, made here on its own.
std::string Pattern(size_t length) {
    const std::string cycle = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string data;
    while (data.size() < length) data += cycle;
    return data.substr(0, length);
}

// Decodes longer than one packet, assembled by the library, printed whole
// with their whole length, in both of the engine's ways of sending parts.
TEST(ScanTool, LongBarCodesDecodeWhole) {
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string file = folder.Path("barcode.bin");
    // Every printable byte but the backslash, which the line shows as it is.
    std::string longest;
    for (size_t i = 0; longest.size() < 3900; ++i) {
        const char c = static_cast<char>(0x20 + i % 0x5F);
        if (c != '\\') longest += c;
    }
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(longest.data(), 1, longest.size(), out), longest.size());
        std::fclose(out);
    }
    struct Row {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Row rows[] = {
        {{"--barcode-length", "Code 128:1000"}, Pattern(1000) + "  [Code 128, id 8, code letter D, 1000 bytes]\n"},
        {{"--barcode-length", "Code 128:1000", "--part-size", "64", "--continuous"},
         Pattern(1000) + "  [Code 128, id 8, code letter D, 1000 bytes]\n"},
        {{"--barcode-file", "QR Code:" + file}, longest + "  [QR Code, id 36, code letter P, 3900 bytes]\n"},
        // The engine and the library both at the faster speed.
        {{"--baud", "115200", "--barcode-file", "QR Code:" + file},
         longest + "  [QR Code, id 36, code letter P, 3900 bytes]\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
        const ToolRun run = RunTool(row.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, row.line);
        EXPECT_EQ(run.err, "");
    }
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

// Each byte as the character of its value, in UTF-8: what the bytes
// encoding shows.
std::string EachByteAsACharacter(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// The decode's text as the bar code encoded it (the library's UTF-8 rule:
// a byte of no valid sequence stays the character of its value), or each
// byte a character; printed, in JSON and delivered alike, the bytes field
// the same either way.
TEST(ScanTool, PrintsTheTextAsTheBarCodeEncodedIt) {
    const std::string bytes = "https://example.org/\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF";
    const std::string asUtf8 = "https://example.org/\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xBF";
    const std::string hex = "68747470733a2f2f6578616d706c652e6f72672fc3bc20e282ac20f09f988020ff";
    const std::string tail = "  [QR Code, id 36, code letter P, 33 bytes]\n";
    struct Row {
        std::vector<std::string> arguments;
        std::string line;
        std::string data;  // in JSON
        const char* encoding;
    };
    const Row rows[] = {
        {{}, asUtf8 + tail, asUtf8, "utf-8"},
        {{"--encoding", "utf-8"}, asUtf8 + tail, asUtf8, "utf-8"},
        // The C1 controls among the bytes are shown as the terminal cannot.
        {{"--encoding", "bytes"},
         "https://example.org/\xC3\x83\xC2\xBC \xC3\xA2\\x82\xC2\xAC \xC3\xB0\\x9F\\x98\\x80 \xC3\xBF" + tail,
         EachByteAsACharacter(bytes), "bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoding);
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"--barcode", "QR Code:https://example.org/\xC3\xBC \xE2\x82\xAC "
                                                        "\\xF0\\x9F\\x98\\x80 \\xFF", "--show-settings"});
        const ToolRun plain = RunTool(arguments);
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, row.line);
        const std::string settings = LineStarting(plain.err, "settings: ");
        EXPECT_EQ(settings.substr(settings.rfind(", ")), std::string(", encoding ") + row.encoding);
        arguments.push_back("--json");
        const ToolRun json = RunTool(arguments);
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.out.substr(0, json.out.find(",\"symbology\"")),
                  "{\"scan\":1,\"data\":\"" + row.data + "\",\"bytes\":\"" + hex + "\"");
    }
}

// --device and --baud reach the library through its setters, and come back
// through its getters: a link to the engine's terminal (as a by-id name
// is), at 115200 baud. The environment's VEXA_COM3 plays no part.
TEST(ScanTool, TheDeviceAndItsSpeedGoThroughTheLibrary) {
    vexa::sim::Options engineOptions;
    engineOptions.baud = 115200;
    vexa::sim::VirtualEngine engine(engineOptions);
    std::string error;
    ASSERT_TRUE(engine.Start(&error)) << error;
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string link = folder.Path("usb-Vexa_Engine_0001-if00");
    ASSERT_EQ(symlink(engine.Path().c_str(), link.c_str()), 0);
    vexa::testing::ProgramSetting setting;
    setting.environment = {{"VEXA_COM3", "/nonexistent/tty"}};
    const ToolRun run = vexa::testing::RunProgram(
        {VEXA_SCAN_PROGRAM, "--device", link, "--baud", "115200", "--encoding", "bytes", "--show-settings"}, setting);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHelloLine);
    const std::string settings = LineStarting(run.err, "settings: ");
    EXPECT_EQ(settings.substr(settings.find(", port ")),
              ", port \"" + link + "\", speed 115200 baud, encoding bytes");
}

// An engine of the test's own on a pseudo-terminal, for what the virtual
// engine does not play: it acknowledges the host's first `acknowledged`
// packets and refuses every later one with `cause`.
class RefusingEngine {
public:
    RefusingEngine(size_t acknowledged, uint8_t cause) : acknowledged_(acknowledged), cause_(cause) {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        path_ = name;
        thread_ = std::thread([this] { Answer(); });
    }
    ~RefusingEngine() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    RefusingEngine(const RefusingEngine&) = delete;
    RefusingEngine& operator=(const RefusingEngine&) = delete;

    const std::string& Path() const { return path_; }

private:
    // Frames what the host writes (its wake-up bytes left out) and answers
    // each whole packet at once.
    void Answer() {
        using namespace vexa;
        using namespace vexa::packets;
        Bytes held;
        size_t answered = 0;
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            uint8_t bytes[512];
            const ssize_t got = read(master_, bytes, sizeof bytes);
            if (got <= 0) continue;
            held.insert(held.end(), bytes, bytes + got);
            for (;;) {
                while (!held.empty() && held[0] == kWakeUp) held.erase(held.begin());
                if (held.empty() || held.size() < static_cast<size_t>(held[0]) + kChecksumBytes) break;
                held.erase(held.begin(), held.begin() + held[0] + kChecksumBytes);
                const Bytes answer =
                    answered++ < acknowledged_ ? Ack() : EnginePacket(kOpcodeNegativeAcknowledge, {cause_});
                if (write(master_, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
            }
        }
    }

    size_t acknowledged_;
    uint8_t cause_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A command the engine refuses for a reason of its own, at the start, to a
// setting, or as a scan's start decode: its message, status and JSON.
TEST(ScanTool, ACommandTheEngineRefusesSaysWhy) {
    struct Row {
        size_t acknowledged;  // the packets taken before the refusals start
        uint8_t cause;
        std::vector<std::string> arguments;
        int status;
        std::string message;  // {path}: the device
        bool ofAScan;
    };
    const Row rows[] = {
        // Init's own command.
        {0, vexa::kNakDenied, {}, 13, "{path}: engine refused the command (denied)", false},
        {0, vexa::kNakBadContext, {}, 13, "{path}: engine refused the command (unknown to the engine)", false},
        // Init's scan time-out is best effort; the one --timeout asks for is not.
        {1, vexa::kNakDenied, {"--timeout", "2000"}, 13, "engine refused the scan time-out (denied)", false},
        {1, vexa::kNakBadContext, {}, 13, "scan 1: engine refused the command (unknown to the engine)", true},
        // A disabled engine denies start decode.
        {1, vexa::kNakDenied, {}, 6, "scan 1: engine refused the scan (disabled?)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        for (bool json : {false, true}) {
            RefusingEngine engine(row.acknowledged, row.cause);
            ASSERT_FALSE(engine.Path().empty());
            std::vector<std::string> arguments = {"--device", engine.Path()};
            arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
            if (json) arguments.push_back("--json");
            const ToolRun run = RunTool(arguments);
            std::string message = row.message;
            if (message.rfind("{path}", 0) == 0) message.replace(0, 6, engine.Path());
            EXPECT_EQ(run.status, row.status) << run.err;
            EXPECT_EQ(run.err, "vexa-scan: " + message + "\n");
            const std::string word = row.status == 13 ? "command refused" : "refused";
            const std::string object = row.ofAScan ? "{\"scan\":1,\"error\":\"" + word + "\"}\n"
                                                   : "{\"error\":\"" + word + "\",\"message\":\"" + message + "\"}\n";
            EXPECT_EQ(run.out, json ? object : "");
        }
    }
}

// Permission denied on the open says which group owns the device and how
// to join it. Root opens anything, so there the tool runs as nobody, whom
// the terminal's mode (0620, its group tty) keeps out.
TEST(ScanTool, PermissionDeniedSaysWhichGroupToJoin) {
    SilentTerminal device;
    ASSERT_FALSE(device.path.empty());
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv runs the tool as nobody";
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        ASSERT_EQ(chmod(device.path.c_str(), 0), 0);
    }
    struct stat status {};
    ASSERT_EQ(stat(device.path.c_str(), &status), 0);
    const group* owner = getgrgid(status.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string name = owner->gr_name;
    argv.insert(argv.end(), {VEXA_SCAN_PROGRAM, "--device", device.path, "--json"});
    const ToolRun run = vexa::testing::RunProgram(argv);
    const std::string message = "cannot open " + device.path + ": permission denied; the device belongs to group '" +
                                name + "': join it (sudo usermod -aG " + name + " $USER), then log in again";
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err, "vexa-scan: " + message + "\n");
    EXPECT_EQ(run.out, "{\"error\":\"permission denied\",\"message\":\"" + message + "\"}\n");
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The lines vexa-scan says of its own on standard error, without the
// library's wire trace that --log adds.
std::vector<std::string> ToolLines(const std::string& err) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < err.size();) {
        const size_t end = std::min(err.find('\n', at), err.size());
        const std::string line = err.substr(at, end - at);
        if (line.rfind("vexa-scan: ", 0) == 0) lines.push_back(line.substr(11));
        at = end + 1;
    }
    return lines;
}

// A name of the test's own for the engine's terminal, as udev keeps a
// /dev/serial/by-id/ name: gone while the device is, made anew (in one
// step) to wherever the device comes back.
class DeviceLink {
public:
    explicit DeviceLink(std::string path) : path_(std::move(path)) {}
    ~DeviceLink() { Remove(); }
    bool PointAt(const std::string& target) const {
        const std::string made = path_ + ".new";
        unlink(made.c_str());
        return symlink(target.c_str(), made.c_str()) == 0 && rename(made.c_str(), path_.c_str()) == 0;
    }
    void Remove() const { unlink(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The wedge that survives unplugging: the engine hangs up during scan 1,
// its name leads nowhere for a while, then to the engine back on a new
// terminal. vexa-scan says so once, tries again with growing pauses (a
// handful of attempts, not a spin), says once that it is back, and scans:
// a decode, then time-outs, of which --quiet says nothing.
TEST(ScanTool, ForeverReopensADeviceThatWentAwayOnceItIsBack) {
    vexa::sim::VirtualEngine engine;
    std::string error;
    ASSERT_TRUE(engine.Start(&error)) << error;
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const DeviceLink link(folder.Path("usb-Vexa_Engine_0001-if00"));
    ASSERT_TRUE(link.PointAt(engine.Path()));
    engine.InjectFault(vexa::sim::Fault::Vanish, vexa::sim::FaultScope::Once);
    std::optional<vexa::sim::Barcode> back = vexa::sim::ParseBarcode("Code 128:BACK");
    ASSERT_TRUE(back);
    back->delay = vexa::sim::Milliseconds{0};
    enum class Phase { kScanning, kGone, kBack, kStopped } phase = Phase::kScanning;
    const ToolRun run = RunTool(
        {"--device", link.Path(), "--forever", "--quiet", "--json", "--log", "--timeout", "500"}, false,
        [&](pid_t child, const ToolRun& sofar) {
            if (phase == Phase::kScanning && sofar.err.find("vexa-scan: reopening ") != std::string::npos) {
                link.Remove();
                phase = Phase::kGone;
            } else if (phase == Phase::kGone && Count(sofar.err, "vexa-scan: reopen attempt ") >= 2) {
                // Back as after power-on, its next decode at once, every
                // later one too late for the scan.
                engine.Reopen();
                engine.QueueBarcode(*back);
                engine.SetDefaultDelay(vexa::sim::Milliseconds{60000});
                link.PointAt(engine.Path());
                phase = Phase::kBack;
            } else if (phase == Phase::kBack && Count(sofar.out, "\"error\":\"timeout\"") >= 2) {
                kill(child, SIGTERM);
                phase = Phase::kStopped;
            }
        });
    EXPECT_EQ(phase, Phase::kStopped) << run.err;
    EXPECT_EQ(run.status, 8) << run.err;  // the last scan that failed: a time-out
    EXPECT_EQ(run.out.substr(0, run.out.find("\"bytes\"")),
              "{\"scan\":1,\"error\":\"device gone\"}\n{\"scan\":2,\"data\":\"BACK\",");
    std::vector<std::string> said = ToolLines(run.err);
    ASSERT_GE(said.size(), 3u) << run.err;
    EXPECT_EQ(said[0], "scan 1: device gone (unplugged?)");
    EXPECT_EQ(said[1],
              "reopening " + link.Path() + " once it is back (tried after 1 s, then every 2, 4 ... up to 30 s)");
    EXPECT_EQ(said.back(), link.Path() + " is back; scanning again");
    const std::vector<std::string> attempts(said.begin() + 2, said.end() - 1);
    EXPECT_GE(attempts.size(), 2u);
    EXPECT_LE(attempts.size(), 5u) << run.err;
    for (size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_EQ(attempts[i], "reopen attempt " + std::to_string(i + 1) + ": cannot open " + link.Path() +
                                   ": No such file or directory");
    }
}

// SIGTERM while the device is away ends the wait: the status is the device's.
TEST(ScanTool, AStopEndsTheWaitForADeviceThatWentAway) {
    vexa::sim::VirtualEngine engine;
    std::string error;
    ASSERT_TRUE(engine.Start(&error)) << error;
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const DeviceLink link(folder.Path("usb-Vexa_Engine_0001-if00"));
    ASSERT_TRUE(link.PointAt(engine.Path()));
    engine.InjectFault(vexa::sim::Fault::Vanish, vexa::sim::FaultScope::Once);
    bool sent = false;
    const ToolRun run = RunTool({"--device", link.Path(), "--forever", "--json", "--log", "--timeout", "500"}, false,
                                [&](pid_t child, const ToolRun& sofar) {
                                    if (!sent && sofar.err.find("vexa-scan: reopen attempt 1: ") != std::string::npos) {
                                        kill(child, SIGTERM);
                                        sent = true;
                                    }
                                });
    EXPECT_TRUE(sent) << run.err;
    EXPECT_EQ(run.status, 11) << run.err;
    EXPECT_EQ(run.out, "{\"scan\":1,\"error\":\"device gone\"}\n");
    EXPECT_EQ(run.err.find("is back; scanning again"), std::string::npos) << run.err;
}

// The virtual engine vexa-scan starts comes back as a device plugged in
// again does, on a terminal of a new name: the wedge can be tried without
// hardware.
TEST(ScanTool, ForeverBringsTheVirtualEngineBackAfterAVanish) {
    bool sent = false;
    const ToolRun run = RunTool({"--forever", "--json", "--fault", "vanish", "--timeout", "500"}, false,
                                [&](pid_t child, const ToolRun& sofar) {
                                    if (!sent && CountLines(sofar.out) >= 2) {
                                        kill(child, SIGTERM);
                                        sent = true;
                                    }
                                });
    EXPECT_TRUE(sent) << run.err;
    EXPECT_EQ(run.status, 11) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
              "{\"scan\":1,\"error\":\"device gone\"}\n" + HelloJson(2));
    const std::vector<std::string> said = ToolLines(run.err);
    ASSERT_EQ(said.size(), 3u) << run.err;
    EXPECT_EQ(said[0], "scan 1: device gone (unplugged?)");
    EXPECT_EQ(said[1].rfind("reopening /dev/pts/", 0), 0u) << said[1];
    EXPECT_NE(said[2].find(" is back; scanning again"), std::string::npos) << said[2];
}

}  // namespace
