// The two commands that find the port: what the lister and the probe found,
// a line each, and the exit status it comes to.
#include "PortCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "ExitStatus.h"
#include "PortLine.h"
#include "PortList.h"
#include "PortProbe.h"
#include "PortReasons.h"
#include "platform/posix/PosixSerialLine.h"

namespace vexa::scan_tool {

namespace {

// The speed a scan's line is opened at.
constexpr int kDefaultProbeBaud = 9600;

// Relative paths are made absolute because DescribePort walks a path from the root: from /dev,
// "ttyUSB0" becomes "/dev/ttyUSB0". Dots and doubled slashes may stay in, as ResolveUnder deals
// with them.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

// The --device ones, as given, or every port the system has.
std::vector<SerialPort> PortsToReport(const Options& options) {
    if (options.devices.empty()) return ListSerialPorts("/");
    std::vector<SerialPort> ports;
    for (const std::string& path : options.devices) {
        SerialPort port = DescribePort("/", Absolute(path));
        // The resolver needed the absolute form; the report and the later open use the path as the
        // user typed it, while port.device keeps the resolved terminal.
        port.path = path;
        ports.push_back(port);
    }
    return ports;
}

// Flushed on each call so that a result shows at once even when standard output is a pipe, since
// the next probe may wait for its whole answer window.
void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void SayNoPorts() {
    std::fputs("vexa-scan: no serial ports found (a USB adapter shows up as /dev/ttyUSB0 or /dev/ttyACM0)\n", stderr);
}

std::string SpeedList() {
    std::string text;
    for (int i = 0; i < platform::BaudRateCount(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(platform::BaudRate(i));
    }
    return text;
}

// The port as --probe names it: with its stable name, when it has one.
std::string ProbeName(const SerialPort& port) {
    // byId is sorted, so the first name is the same from run to run. It is left out when the user
    // gave that very name as the path.
    if (port.byId.empty() || port.byId[0] == port.path) return port.path;
    return port.path + " (" + port.byId[0] + ")";
}

// kNoEngine also covers a port that opened but whose speeds were refused or whose line then
// failed; ProbePorts picks the exit status by that difference.
enum class Probed { kEngine, kNoEngine, kNotOpened };

// Speeds are tried in the order given, and the first one that an engine answers at ends the
// search. The PortLine is local, so each return closes it, which drops the lock and puts the
// settings back before the next port is tried.
Probed ProbePort(const SerialPort& port, const std::vector<int>& bauds) {
    const std::string name = ProbeName(port);
    if (port.problem != 0) {
        Print(name + ": " + PortFailureText(port.problem) + "\n");
        return Probed::kNotOpened;
    }
    // Nothing is written to what the kernel lists as no serial port.
    if (port.kind == PortKind::kUnknown) {
        Print(name + ": " + PortFailureText(ENOTTY) + "\n");
        return Probed::kNotOpened;
    }
    PortLine line;
    if (const int code = line.Open(port.path)) {
        Print(name + ": " + PortFailureText(code, code == EACCES ? GroupOf(port.path) : "") + "\n");
        return Probed::kNotOpened;
    }
    for (int baud : bauds) {
        const std::string at = name + " at " + std::to_string(baud) + " baud: ";
        if (const int code = line.SetSpeed(baud)) {
            Print(at + "cannot set the speed: " + PortFailureText(code) + "\n");
            // A refused speed rules out that speed alone; the next one may still be accepted.
            continue;
        }
        const ProbeAnswer answer = ProbeForEngine(line, baud);
        Print(at + AnswerText(answer) + "\n");
        if (answer.verdict == ProbeVerdict::kEngine) return Probed::kEngine;
        if (answer.verdict == ProbeVerdict::kLineFailed) break;
    }
    return Probed::kNoEngine;
}

}  // namespace

// Writes *bauds once the whole list has parsed, so a failure leaves the caller's list as it was.
// An empty item is refused: "9600," runs the loop a second time with start equal to the size, 5,
// and finds "".
bool ParseProbeSpeeds(const std::string& text, std::vector<int>* bauds, std::string* error) {
    std::vector<int> parsed;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        speed_t speed;
        int baud = 0;
        // Six digits at most keep baud below 1000000, so the multiplication below cannot overflow
        // an int.
        bool digits = !item.empty() && item.size() <= 6;
        for (char c : item) {
            digits = digits && c >= '0' && c <= '9';
            if (digits) baud = baud * 10 + (c - '0');
        }
        if (!digits || !platform::SpeedForBaud(baud, &speed)) {
            *error = "--baud takes one or more of " + SpeedList() + ", separated by commas, not '" + text + "'";
            return false;
        }
        parsed.push_back(baud);
        start = end + 1;
    }
    *bauds = parsed;
    return true;
}

int ListPorts(const Options& options) {
    const std::vector<SerialPort> ports = PortsToReport(options);
    if (ports.empty()) SayNoPorts();
    bool allFound = true;
    for (const SerialPort& port : ports) {
        Print(PortLines(port));
        // One path that leads nowhere is enough for the cannot-open status, though the remaining
        // ports are still listed. With no ports at all the flag stays true.
        allFound = allFound && port.problem == 0;
    }
    return RowFor(allFound ? Outcome::kDecoded : Outcome::kCannotOpen).exitStatus;
}

int ProbePorts(const Options& options) {
    const std::vector<SerialPort> ports = PortsToReport(options);
    if (ports.empty()) SayNoPorts();
    const std::vector<int> bauds = options.bauds.empty() ? std::vector<int>{kDefaultProbeBaud} : options.bauds;
    bool found = false;
    // Starts true for an empty list, so that a system without ports ends as "no engine" and not as
    // "cannot open".
    bool opened = ports.empty();
    for (const SerialPort& port : ports) {
        const Probed probed = ProbePort(port, bauds);
        // The loop goes on after a hit, so each port gets its report; one engine outweighs ports
        // that failed.
        found = found || probed == Probed::kEngine;
        opened = opened || probed != Probed::kNotOpened;
    }
    if (found) return RowFor(Outcome::kDecoded).exitStatus;
    return RowFor(opened ? Outcome::kNoEngine : Outcome::kCannotOpen).exitStatus;
}

}  // namespace vexa::scan_tool
