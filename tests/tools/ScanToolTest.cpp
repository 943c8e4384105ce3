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
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Reads both pipes until the child closes them, at most `limit`.
void Collect(int outFd, int errFd, ToolRun* run, std::chrono::seconds limit) {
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
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Runs vexa-scan with `arguments`; with `terminal`, its standard error is a
// pseudo-terminal (read back into `err`).
ToolRun RunTool(const std::vector<std::string>& arguments, bool terminal = false) {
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
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VEXA_SCAN_PROGRAM));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(VEXA_SCAN_PROGRAM, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Collect(out[0], err[0], &run, std::chrono::seconds(60));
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

TEST(ScanTool, OtherResultTypesAndSettings) {
    // Keys need a desktop (tests/desktop); here the decode goes by message.
    const ToolRun run = RunTool({"--result-type", "message", "--timeout", "2000", "--beep", "off",
                             "--success-sound", "ok.wav", "--fail-sound", "fail.wav", "--barcode",
                             "0x08:012345"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "012345  [UPC-A, id 0, code letter A, 6 bytes]\n");
    EXPECT_EQ(RunTool({"--result-type", "7", "--barcode", "Code 39:A-1"}).status, 0);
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
        {{"--barcode", "Nope:1"}, "unknown symbology 'Nope'"},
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
    for (const char* word : {"--barcode", "--device", "--json", "--timeout", "--result-type", "split", "vanish"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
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
