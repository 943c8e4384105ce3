// The examples run as their users run them, against the virtual engine on a
// pseudo-terminal named by VEXA_COM3.
#include <gtest/gtest.h>

#include <string>

#include "EnginePty.h"
#include "ProgramRun.h"

namespace {

using vexa::testing::EnginePty;
using vexa::testing::ProgramRun;
using vexa::testing::ProgramSetting;
using vexa::testing::RunProgram;

// The whole decode, from the record's RawData: longer than Data's 259 units,
// and past a 0x00, which it prints as \0.
TEST(LinuxPipeExample, PrintsTheDecodeNotifiedThroughThePipe) {
    // The pattern is 40 characters long, so 25 rounds give exactly 1000 and the resize changes
    // nothing until someone edits the pattern.
    std::string thousand;
    while (thousand.size() < 1000) thousand += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-./:";
    thousand.resize(1000);
    struct Row {
        std::string barcode;
        std::string printed;
    };
    // The printed byte count is that of the decoded data: AB, one zero byte and CD make 5,
    // although the zero is printed as the two characters \0. The 1000-byte row can pass only if
    // the example does not rely on Data.
    const Row rows[] = {
        {"Code 128:HELLO-42", "HELLO-42  [Code 128, id 8, code letter D, 8 bytes]\n"},
        {"QR Code:https://example.org/a-b", "https://example.org/a-b  [QR Code, id 36, code letter P, 23 bytes]\n"},
        {"UPC-A:012345678905", "012345678905  [UPC-A, id 0, code letter A, 12 bytes]\n"},
        {"QR Code:" + thousand, thousand + "  [QR Code, id 36, code letter P, 1000 bytes]\n"},
        {"Code 128:AB\\x00CD", "AB\\0CD  [Code 128, id 8, code letter D, 5 bytes]\n"},
    };
    for (const Row& row : rows) {
        // Cut to 40 characters so that a failure in the long row does not flood the log.
        SCOPED_TRACE(row.barcode.substr(0, 40));
        // A new engine for each row keeps a bar code left over from a failed row out of the next
        // one.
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
    // The path does not exist, so the port cannot be opened and no virtual engine is needed here.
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
    // The fault is set before the program starts and no bar code is queued, so there is nothing to
    // print on stdout.
    pty.engine.InjectFault(vexa::sim::Fault::BadChecksum, vexa::sim::FaultScope::Once);
    const ProgramRun run = RunProgram({VEXA_LINUX_PIPE_EXAMPLE});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Exit status 1 is shared with the case of no engine answering, so only this message tells the
    // two failures apart.
    EXPECT_EQ(run.err, "no decode\n");
}

}  // namespace
