// The .NET binding under Mono against the Linux library and the virtual
// engine on a pseudo-terminal: BindingCheck.exe scans through the binding
// and prints what it read back, which must be what the engine sent.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "EnginePty.h"

namespace {

using vexa::testing::EnginePty;
using vexa::testing::ProgramRun;
using vexa::testing::ProgramSetting;
using vexa::testing::RunProgram;

struct Row {
    const char* barcode;
    // As BindingCheck prints them: \uXXXX for units outside printable ASCII.
    const char* data;
    const char* raw;
    const char* symbology;
    int id;
    char letter;
    int dataLength;  // data bytes + 1
};

const Row kRows[] = {
    {"Code 128:HELLO-42", "HELLO-42", "HELLO-42", "Code 128", 8, 'D', 9},
    // Data stops at the zero; RawData keeps every byte, widened.
    {"QR Code:AB\\x00C\\xE9", "AB", "AB\\u0000C\\u00E9", "QR Code", 36, 'P', 6},
    {"0x2D:\\x7F!", "\\u007F!", "\\u007F!", "Aztec", 33, 'z', 3},
};

// The lines that do not depend on the bar code, then those that do.
std::string Expected(const Row& row, int notifyFd) {
    std::string text =
        "name.36=QR Code\n"
        "name.47=(null)\n"
        "init=True\n"
        "timeout.set=True\n"
        "timeout=3000\n"
        "prefix=<\\u00E9\\uD83D\\uDE00\n"
        "suffix=\\u000D\n"
        "beep=False\n"
        "success-sound=/nowhere/ok.wav\n"
        "enable=True\n"
        "type=0\n";
    text += "target=" + std::to_string(notifyFd) + "\n";
    text += "trigger=True\n";
    text += std::string("data=") + row.data + "\n";
    text += std::string("symbology=") + row.symbology + "\n";
    text += "id=" + std::to_string(row.id) + "\n";
    text += std::string("letter=") + row.letter + "\n";
    text += "length=" + std::to_string(row.dataLength) + "\n";
    text += std::string("raw=") + row.raw + "\n";
    text += "reserved=0\n";
    text += "deinit=True\n";
    return text;
}

TEST(DotnetBinding, ScanReadBackThroughTheBindingIsWhatTheEngineSent) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.barcode);
        EnginePty pty;
        std::string error;
        ASSERT_TRUE(pty.Start(&error)) << error;
        std::optional<vexa::sim::Barcode> barcode = vexa::sim::ParseBarcode(row.barcode, &error);
        ASSERT_TRUE(barcode) << error;
        pty.engine.QueueBarcode(*barcode);

        // The program inherits the write end as its result target.
        int notify[2];
        ASSERT_EQ(pipe(notify), 0);
        fcntl(notify[0], F_SETFD, FD_CLOEXEC);
        fcntl(notify[0], F_SETFL, O_NONBLOCK);
        ProgramSetting setting;
        setting.environment = {{"LD_LIBRARY_PATH", VEXA_LIBRARY_DIR}};
        const ProgramRun run = RunProgram({VEXA_MONO, VEXA_BINDING_CHECK, std::to_string(notify[1])}, setting);
        close(notify[1]);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Expected(row, notify[1])) << run.err;

        // One notification, DECODE_NOTIFY_MSG little-endian, and no more.
        unsigned char message[8];
        EXPECT_EQ(read(notify[0], message, sizeof message), 4);
        EXPECT_EQ(message[0] | message[1] << 8 | message[2] << 16 | message[3] << 24, DECODE_NOTIFY_MSG);
        close(notify[0]);
    }
}

}  // namespace
