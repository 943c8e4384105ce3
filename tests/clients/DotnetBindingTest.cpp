// The .NET binding under Mono against the Linux library and the virtual
// engine on a pseudo-terminal: BindingCheck.exe scans through the binding
// and prints what it read back, which must be what the engine sent; and
// against a library of the 26 functions only, as before 1.2.0.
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
    const char* bytes;  // hex
    const char* text;   // by the UTF-8 rule
    const char* symbology;
    int id;
    char letter;
    int dataLength;  // data bytes + 1
};

const Row kRows[] = {
    {"Code 128:HELLO-42", "HELLO-42", "HELLO-42", "48454C4C4F2D3432", "HELLO-42", "Code 128", 8, 'D', 9},
    // Data stops at the zero; RawData keeps every byte, widened; a byte of
    // no valid sequence stays in the text.
    {"QR Code:AB\\x00C\\xE9", "AB", "AB\\u0000C\\u00E9", "41420043E9", "AB\\u0000C\\u00E9", "QR Code", 36, 'P', 6},
    {"0x2D:\\x7F!", "\\u007F!", "\\u007F!", "7F21", "\\u007F!", "Aztec", 33, 'z', 3},
    {"QR Code:\\xC3\\xBC\\xE2\\x82\\xAC", "\\u00C3\\u00BC\\u00E2\\u0082\\u00AC", "\\u00C3\\u00BC\\u00E2\\u0082\\u00AC",
     "C3BCE282AC", "\\u00FC\\u20AC", "QR Code", 36, 'P', 6},
};

// The lines that do not depend on the bar code, then those that do.
std::string Expected(const Row& row, int notifyFd) {
    std::string text =
        "has-extension=True\n"
        "name.36=QR Code\n"
        "name.47=(null)\n"
        "null.set=True\n"
        "null.read=\n"
        "baud.refused=False\n"
        "baud.error=22\n"  // EINVAL, through LastError
        "baud.set=True\n"
        "baud=9600\n"
        "port.set=True\n"
        "port=True\n"
        "init=True\n"
        "encoding.set=True\n"
        "encoding=1\n"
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
    text += std::string("bytes=") + row.bytes + "\n";
    text += std::string("text=") + row.text + "\n";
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
        // The port is the one the binding names: VEXA_COM3 leads nowhere.
        setting.environment = {{"LD_LIBRARY_PATH", VEXA_LIBRARY_DIR}, {"VEXA_COM3", "/nonexistent/tty"}};
        const ProgramRun run = RunProgram(
            {VEXA_MONO, VEXA_BINDING_CHECK, std::to_string(notify[1]), pty.engine.Path(), VEXA_TEXT_CASES}, setting);
        close(notify[1]);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find("text-cases-passed=")), Expected(row, notify[1])) << run.err;
        // Every case of the table the library's own test reads.
        EXPECT_EQ(run.out.find("text-case-failed="), std::string::npos) << run.out;
        const size_t passed = run.out.find("text-cases-passed=");
        ASSERT_NE(passed, std::string::npos) << run.out;
        EXPECT_GE(std::stoi(run.out.substr(passed + 18)), 30);

        // One notification, DECODE_NOTIFY_MSG little-endian, and no more.
        unsigned char message[8];
        EXPECT_EQ(read(notify[0], message, sizeof message), 4);
        EXPECT_EQ(message[0] | message[1] << 8 | message[2] << 16 | message[3] << 24, DECODE_NOTIFY_MSG);
        close(notify[0]);
    }
}

// A library older than 1.2.0 has no extension: the binding says so, and its
// wrappers fail with a clear NotSupportedException, not a missing entry
// point; the 26 work as ever.
TEST(DotnetBinding, ALibraryWithoutTheExtensionIsToldApart) {
    ProgramSetting setting;
    setting.environment = {{"LD_LIBRARY_PATH", VEXA_FIRST_RELEASE_LIBRARY_DIR}};
    const ProgramRun run = RunProgram({VEXA_MONO, VEXA_BINDING_CHECK, "--first-release"}, setting);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "has-extension=False\n"
              "set-port-name=NotSupportedException\n"
              "get-baud-rate=NotSupportedException\n"
              "trigger=False\n");
}

}  // namespace
