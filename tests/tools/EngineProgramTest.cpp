// The vexa-engine program: its first line, the link, the own-terminal mode,
// coming back after a vanish, and its usage errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "HostLine.h"
#include "ProgramRun.h"
#include "ScratchFolder.h"

namespace vexa::sim::tests {
namespace {

// The program with its standard output on a pipe, read line by line;
// killed if a test fails.
class Program {
public:
    // A failed pipe or fork leaves pid_ and out_ at -1: poll ignores a negative descriptor, so
    // Line returns empty after its timeout, and Stop returns -1. The arguments are taken by value,
    // since argv points into these strings until execv.
    explicit Program(std::vector<std::string> arguments) {
        // Made before the fork: a thread of this process may hold the
        // allocator's lock, so the child must not allocate.
        std::vector<char*> argv{const_cast<char*>(VEXA_ENGINE_PROGRAM)};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(out[0]);
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit skips the exit handlers and stream buffers
            // copied from the test process, and Stop would report 127.
            _exit(127);
        }
        // The parent's copy of the write end must go, or read would never see the end of the
        // output once the program has exited.
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            return;
        }
        out_ = out[0];
    }
    ~Program() {
        // Stop sets pid_ to -1 once it has reaped the program, so a number the system may have
        // given to another process is not signalled here.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    pid_t Pid() const { return pid_; }

    // The next line on standard output; empty at its end or after `timeout`.
    std::string Line(Milliseconds timeout = kPatience) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // One read may bring several lines, or half of one: what is left over stays in
            // buffered_ for the next call.
            const size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return {};
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffered_.append(chunk, static_cast<size_t>(n));
        }
    }

    // The exit status after `signal` (0 sends none); -1 if it does not end.
    int Stop(int signal) {
        if (pid_ <= 0) return -1;  // never started, or already stopped
        if (signal != 0) kill(pid_, signal);
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // As a shell reports it: a program that SIGTERM (15) killed gives 143, so a test
                // expecting 0 also proves that the program caught the signal and exited by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// The terminal's path from an announcement: "VEXA_COM3=/dev/pts/5" gives "/dev/pts/5". A line
// without the prefix gives an empty string, as does the empty one Line returns at its timeout, so
// one check in the tests covers both.
std::string PathFrom(const std::string& line) {
    const std::string prefix = "VEXA_COM3=";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

// Reads exactly `count` bytes after sending `packet`.
Bytes Exchange(HostLine& host, const Bytes& packet, size_t count) {
    // ASSERT_TRUE would need a void function, so a failed send is recorded and the read still goes
    // ahead.
    EXPECT_TRUE(host.Command(packet));
    return host.Read(count);
}

TEST(ProgramTest, AnnouncesItsTerminalKeepsTheLinkAndStopsOnSigterm) {
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string link = folder.Path("vexa-engine-com3");
    Program program({"--quiet", "--link", link, "--delay", "10", "--barcode", "EAN-13:4006381333931"});
    const std::string path = PathFrom(program.Line());
    ASSERT_FALSE(path.empty());

    HostLine host(link);
    ASSERT_TRUE(host.IsOpen());
    EXPECT_EQ(Exchange(host, kInit, 6), kEngineAck);
    const Bytes decode = packets::Decode(0x0B, BytesOf("4006381333931"));
    // The decode packet has 4 header bytes, the code type, 13 digits and 2 checksum bytes, 20 in
    // all, so 26 bytes are read with the acknowledgement.
    EXPECT_EQ(Exchange(host, kStartDecode, 6 + decode.size()), Concat(kEngineAck, decode));

    EXPECT_EQ(program.Stop(SIGTERM), 0);
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and fail on a dangling link too, hiding
    // one left behind.
    EXPECT_NE(lstat(link.c_str(), &status), 0);  // the link goes with the program
}

TEST(ProgramTest, PartSizeAndContinuousShapeALongDecode) {
    const std::string data(300, 'P');
    Program program(
        {"--quiet", "--delay", "10", "--part-size", "100", "--continuous", "--barcode", "Code 39:" + data});
    const std::string path = PathFrom(program.Line());
    ASSERT_FALSE(path.empty());
    HostLine host(path);
    ASSERT_TRUE(host.IsOpen());
    EXPECT_EQ(Exchange(host, kInit, 6), kEngineAck);
    // 300 bytes in parts of 100 make three packets of 4 + 1 + 100 + 2 = 107 bytes, the first two
    // marked as having more to follow. As they are equally long, the read below asks for 6 + 3 *
    // 107 = 327 bytes.
    const std::vector<Bytes> parts = packets::DecodeParts(0x01, BytesOf(data), 100);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Exchange(host, kStartDecode, 6 + 3 * parts[0].size()),
              Concat({kEngineAck, parts[0], parts[1], parts[2]}));
    EXPECT_EQ(program.Stop(SIGTERM), 0);
}

// A 300-byte decode in parts of 100 through a USB adapter's 62-byte
// packets and 16 ms timer: every byte arrives, in order.
TEST(ProgramTest, AnArrivalModelDeliversEveryByteInItsBursts) {
    const std::string data(300, 'U');
    Program program({"--quiet", "--arrival", "usb", "--delay", "10", "--part-size", "100", "--continuous",
                     "--barcode", "Code 39:" + data});
    const std::string path = PathFrom(program.Line());
    ASSERT_FALSE(path.empty());
    HostLine host(path);
    ASSERT_TRUE(host.IsOpen());
    EXPECT_EQ(Exchange(host, kInit, 6), kEngineAck);
    const Bytes parts = Concat(packets::DecodeParts(0x01, BytesOf(data), 100));
    EXPECT_EQ(Exchange(host, kStartDecode, 6 + parts.size()), Concat(kEngineAck, parts));
    EXPECT_EQ(program.Stop(SIGTERM), 0);
}

TEST(ProgramTest, ComesBackOnANewTerminalAfterAVanish) {
    Program program({"--quiet", "--delay", "10", "--fault", "vanish"});
    const std::string first = PathFrom(program.Line());
    ASSERT_FALSE(first.empty());
    {
        HostLine host(first);
        ASSERT_TRUE(host.IsOpen());
        // Sent without Exchange, as the test does not fix how many bytes come before the hang-up;
        // what is read into `before` is not compared.
        ASSERT_TRUE(host.Command(kStartDecode));
        Bytes before;
        EXPECT_TRUE(host.ReadUntilHangUp(&before));
    }
    const std::string second = PathFrom(program.Line());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    HostLine host(second);
    ASSERT_TRUE(host.IsOpen());
    // No kInit goes out in this test, and the decode is expected as its eight bare characters,
    // without header, code type or checksum: 6 + 8 = 14 bytes. With no --barcode given, HELLO-42
    // is the program's own choice.
    EXPECT_EQ(Exchange(host, kStartDecode, 6 + 8), Concat(kEngineAck, BytesOf("HELLO-42")));
    EXPECT_EQ(program.Stop(SIGINT), 0);
}

// As an adapter unplugged and plugged in again behind its by-id name: the
// link goes at the vanish and comes back with the engine, pointing at its
// new terminal, announced on a new line.
TEST(ProgramTest, ReturnsBehindItsLinkAfterAVanish) {
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string link = folder.Path("vexa-engine-return");
    Program program({"--quiet", "--link", link, "--return-after", "300", "--delay", "10", "--fault", "vanish"});
    const std::string first = PathFrom(program.Line());
    ASSERT_FALSE(first.empty());
    {
        HostLine host(link);
        ASSERT_TRUE(host.IsOpen());
        ASSERT_TRUE(host.Command(kStartDecode));
        Bytes before;
        EXPECT_TRUE(host.ReadUntilHangUp(&before));
    }
    const std::string second = PathFrom(program.Line());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    // readlink writes no terminator. The array starts as zeros and its last byte is never offered,
    // so the target reads as a string.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), second);
    HostLine host(link);
    ASSERT_TRUE(host.IsOpen());
    EXPECT_EQ(Exchange(host, kStartDecode, 6 + 8), Concat(kEngineAck, BytesOf("HELLO-42")));
    EXPECT_EQ(program.Stop(SIGTERM), 0);
}

// /proc/<pid>/stat: session (field 6) and controlling terminal (field 7).
bool SessionAndTerminal(pid_t pid, long* session, long* terminal) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in brackets and may itself hold spaces or brackets,
    // so the rest is read from behind the last ')'. In "42 (a b) S 1 42 42 34821" the stream
    // starts at S, and its fourth and fifth values are session 42 and terminal 34821.
    const size_t name = text.rfind(')');
    if (name == std::string::npos) return false;
    std::istringstream fields(text.substr(name + 2));
    std::string state;
    long parent = 0;
    long group = 0;
    fields >> state >> parent >> group >> *session >> *terminal;
    return static_cast<bool>(fields);
}

TEST(ProgramTest, OwnTerminalMakesItTheSessionLeaderOfItsTerminal) {
    Program program({"--quiet", "--own-terminal"});
    const std::string path = PathFrom(program.Line());
    ASSERT_FALSE(path.empty());
    long session = 0;
    long terminal = 0;
    ASSERT_TRUE(SessionAndTerminal(program.Pid(), &session, &terminal));
    EXPECT_EQ(session, program.Pid());
    struct stat device {};
    ASSERT_EQ(stat(path.c_str(), &device), 0);
    // st_rdev is the number of the device itself, where st_dev would be that of the file system
    // holding it. For /dev/pts/5, major 136 and minor 5, both sides are 136 * 256 + 5 = 34821.
    EXPECT_EQ(static_cast<dev_t>(terminal), device.st_rdev);

    HostLine host(path);
    ASSERT_TRUE(host.IsOpen());
    EXPECT_EQ(Exchange(host, kScanEnable, 6), kEngineAck);
    EXPECT_EQ(program.Stop(SIGTERM), 0);
}

// Runs of spaces and line ends as one space, so wrapped text reads whole.
std::string OneLine(const std::string& text) {
    std::string flat;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n';
        // Drops leading spaces and those after the first of a run, so a wrapped and indented line
        // joins the one before it with one space. A run at the very end still leaves a single
        // space.
        if (space && (flat.empty() || flat.back() == ' ')) continue;
        flat += space ? ' ' : c;
    }
    return flat;
}

// The program run to its exit.
testing::ProgramRun RunEngine(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{VEXA_ENGINE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::RunProgram(argv);
}

TEST(ProgramTest, HelpDescribesEveryFaultAndArrivalWithTheSettingsGiven) {
    const testing::ProgramRun run = RunEngine({"--late-ack=450", "--split-gap", "70", "--help"});
    EXPECT_EQ(run.status, 0);
    const std::string help = OneLine(run.out);
    FaultSettings settings;
    settings.lateAck = Milliseconds{450};
    settings.splitGap = Milliseconds{70};
    for (const FaultInfo& info : FaultTable()) {
        const std::string row = std::string(info.name) + " " + info.ActsOn() + ": " +
                                DescribeFault(info, settings);
        EXPECT_NE(help.find(row), std::string::npos) << row;
    }
    for (const ArrivalInfo& info : ArrivalTable()) {
        const std::string row = std::string(info.name) + ": " + info.standsFor;
        EXPECT_NE(help.find(row), std::string::npos) << row;
    }
    // A literal check: if DescribeFault left the value out, the rows above would still match but
    // this would not.
    EXPECT_NE(help.find("(450 ms)"), std::string::npos);
    EXPECT_NE(help.find("--delay MS from the start-decode acknowledgement to the decode (default 200)"),
              std::string::npos);
}

TEST(ProgramTest, BadUsageExitsWithTwo) {
    // Unknown names, missing or unreadable values, numbers out of range and values given to plain
    // switches. --part-size is tried on both sides of the 1 to 250 a part can have.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},          {"--fault", "nope"}, {"--fault", "split:sometimes"},
        {"--barcode", "Nope:1"}, {"--baud", "fast"}, {"--baud", "14400"}, {"--delay"},
        {"--quiet=yes"},      {"--split-pieces", "0"}, {"--delay=-1"},
        {"--part-size", "0"}, {"--part-size", "251"}, {"--continuous=1"}, {"--arrival", "fifo8"},
        {"--response-timeout", "0"}, {"--sleep-after", "-5"}, {"--events=yes"}, {"--return-after", "soon"},
        {"--lost-ack-part", "17"}, {"--noise-bytes", "0"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
        // A case accepted by mistake would start the engine, which runs on until RunProgram's
        // limits kill it and the status stays -1; a program that could not be started gives 127.
        // Neither passes for 2.
        const testing::ProgramRun run = RunEngine(arguments);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");  // it says what was wrong
        EXPECT_EQ(run.status, 2);
    }
}

}  // namespace
}  // namespace vexa::sim::tests
