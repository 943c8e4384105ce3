// The examples run as their users run them, against the virtual engine on a
// pseudo-terminal named by VEXA_COM3.
#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "EnginePty.h"

namespace {

using vexa::testing::EnginePty;
using vexa::testing::ProgramRun;
using vexa::testing::ProgramSetting;
using vexa::testing::RunProgram;

TEST(LinuxPipeExample, PrintsTheDecodeNotifiedThroughThePipe) {
    struct Row {
        const char* barcode;
        const char* printed;
    };
    const Row rows[] = {
        {"Code 128:HELLO-42", "HELLO-42  [Code 128, id 8, code letter D, 8 bytes]\n"},
        {"QR Code:https://example.org/a-b", "https://example.org/a-b  [QR Code, id 36, code letter P, 23 bytes]\n"},
        {"UPC-A:012345678905", "012345678905  [UPC-A, id 0, code letter A, 12 bytes]\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.barcode);
        EnginePty pty;
        std::string error;
        ASSERT_TRUE(pty.Start(&error)) << error;
        pty.engine.QueueBarcode(*vexa::sim::ParseBarcode(row.barcode));
        const ProgramRun run = RunProgram({VEXA_LINUX_PIPE_EXAMPLE});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, row.printed);
        EXPECT_EQ(run.err, "");
    }
}

TEST(LinuxPipeExample, SaysSoWhenNoEngineAnswers) {
    ProgramSetting setting;
    setting.environment = {{"VEXA_COM3", "/nonexistent/tty"}};
    const ProgramRun run = RunProgram({VEXA_LINUX_PIPE_EXAMPLE}, setting);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "no engine answered on serial port 3\n");
}

TEST(LinuxPipeExample, ScanWithoutADecodeExitsWithOne) {
    vexa::sim::Options options;
    EnginePty pty(options);
    std::string error;
    ASSERT_TRUE(pty.Start(&error)) << error;
    pty.engine.InjectFault(vexa::sim::Fault::BadChecksum, vexa::sim::FaultScope::Once);
    const ProgramRun run = RunProgram({VEXA_LINUX_PIPE_EXAMPLE});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "no decode\n");
}

}  // namespace
