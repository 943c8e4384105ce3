// vexa-scan --list-ports and --probe, run as a user runs them, on real
// pseudo-terminals: the virtual engine's and a symbolic link to it, a
// silent one, one the library holds, and paths that are no port.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EnginePty.h"
#include "ProgramRun.h"
#include "ScratchFolder.h"
#include "protocol/Packets.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::testing::ProgramRun;
using vexa::testing::ScratchFolder;

ProgramRun RunTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VEXA_SCAN_PROGRAM);
    return vexa::testing::RunProgram(arguments);
}

// A pseudo-terminal nobody answers on; the test holds its master and reads
// what was written to it.
class SilentTerminal {
public:
    SilentTerminal() {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~SilentTerminal() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    const std::string& Path() const { return path_; }

    // Everything written to the terminal so far (the probe has exited).
    std::vector<uint8_t> Written() const {
        std::vector<uint8_t> bytes;
        pollfd ready{master_, POLLIN, 0};
        while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
            uint8_t chunk[256];
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

TEST(PortCommands, ListsTheEnginesPseudoTerminalAndALinkToIt) {
    const ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    vexa::sim::Options options;
    options.linkPath = folder.Path("scanner");
    vexa::sim::VirtualEngine engine(options);
    ASSERT_TRUE(engine.Start());
    const ProgramRun run = RunTool({"--list-ports", "--device", engine.Path(), "--device", options.linkPath});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, engine.Path() + "  pseudo-terminal\n" + options.linkPath + " -> " + engine.Path() +
                           "  pseudo-terminal\n");
    EXPECT_EQ(run.err, "");
    // Nothing is written to a port that is only listed.
    EXPECT_EQ(engine.GetCounters().bytesReceived, 0u);

    const ProgramRun missing = RunTool({"--list-ports", "--device", "/nonexistent/ttyUSB9"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.out, "/nonexistent/ttyUSB9  not found\n");
    // This machine's own ports: whatever they are, they are listed.
    EXPECT_EQ(RunTool({"--list-ports"}).status, 0);
}

TEST(PortCommands, ProbeFindsTheEngineBehindALink) {
    const ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    vexa::sim::Options options;
    options.linkPath = folder.Path("scanner");
    vexa::sim::VirtualEngine engine(options);
    ASSERT_TRUE(engine.Start());
    const ProgramRun run = RunTool({"--probe", "--device", options.linkPath});
    EXPECT_EQ(run.status, 0) << run.err;
    // Whatever the engine answers (an acknowledgement, a refusal, its
    // revision), it is an engine.
    EXPECT_EQ(run.out.rfind(options.linkPath + " at 9600 baud: engine found (", 0), 0u) << run.out;
    EXPECT_EQ(engine.CountReceived(vexa::kOpcodeRequestRevision), 1u);
}

TEST(PortCommands, ProbeSaysWhyNoEngineAnsweredAndNeverHangs) {
    SilentTerminal silent;
    ASSERT_FALSE(silent.Path().empty());
    const ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string file = folder.Path("not-a-port");
    close(open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string out;
    };
    const Row rows[] = {
        {{"--device", silent.Path()}, 5, silent.Path() + " at 9600 baud: no answer\n"},
        {{"--device", silent.Path(), "--baud", "9600,115200"},
         5,
         silent.Path() + " at 9600 baud: no answer\n" + silent.Path() + " at 115200 baud: no answer\n"},
        {{"--device", "/nonexistent/ttyUSB9"}, 3, "/nonexistent/ttyUSB9: not found\n"},
        {{"--device", file, "--device", "/dev/null"}, 3, file + ": not a serial line\n/dev/null: not a serial line\n"},
        // One port without an engine is enough to say "no engine" rather
        // than "cannot open".
        {{"--device", "/nonexistent/ttyUSB9", "--device", silent.Path()},
         5,
         "/nonexistent/ttyUSB9: not found\n" + silent.Path() + " at 9600 baud: no answer\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        std::vector<std::string> arguments{"--probe"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const ProgramRun run = RunTool(arguments);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_EQ(run.out, row.out);
    }
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);  // nothing was written to what is no port
}

// On the wire: the wake-up byte, then request revision.
TEST(PortCommands, ProbeWritesTheWakeUpByteAndRequestRevision) {
    SilentTerminal silent;
    ASSERT_FALSE(silent.Path().empty());
    EXPECT_EQ(RunTool({"--probe", "--device", silent.Path()}).status, 5);
    EXPECT_EQ(silent.Written(), (std::vector<uint8_t>{0x00, 0x04, 0xA3, 0x04, 0x00, 0xFF, 0x55}));
}

// A port the library has open (a running wedge, an application) is busy:
// reported, and not a byte written to it.
TEST(PortCommands, ProbeLeavesAPortTheLibraryHoldsAlone) {
    vexa::testing::EnginePty pty;
    ASSERT_TRUE(pty.Start());
    ASSERT_TRUE(pty.OpenLibrary());
    const uint64_t received = pty.engine.GetCounters().bytesReceived;
    const ProgramRun run = RunTool({"--probe", "--device", pty.engine.Path()});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, pty.engine.Path() + ": busy: another program has it open\n");
    EXPECT_EQ(pty.engine.GetCounters().bytesReceived, received);
}

TEST(PortCommands, BadUsageAndHelp) {
    struct Row {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Row rows[] = {
        {{"--probe", "--baud", "9601"}, "--baud takes one or more of 1200, 2400"},
        {{"--probe", "--baud", "9600,"}, "--baud takes one or more of"},
        {{"--baud", "9600,115200"}, "a scan takes one --baud"},
        {{"--device", "/dev/null", "--device", "/dev/zero"}, "a scan takes one --device"},
        {{"--probe", "--barcode", "UPC-A:1"},
         "--barcode plays the virtual engine; it cannot go with --list-ports or --probe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        const ProgramRun run = RunTool(row.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    }
    const ProgramRun help = RunTool({"--help"});
    for (const char* option : {"--list-ports", "--probe", "--baud N[,N...]"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
