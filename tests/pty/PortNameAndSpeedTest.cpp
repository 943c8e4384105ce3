// The port name and the line speed through the exported interface, over
// real pseudo-terminals with the virtual engine on the other side: Init(1)
// opens what they name, and moves an open link to another device or speed.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "EnginePty.h"
#include "Packets.h"
#include "Units.h"
#include "VexaDecodeApi.h"
#include "protocol/Packets.h"

namespace {

using vexa::packets::BytesOf;
using vexa::sim::Barcode;
using vexa::sim::Bytes;
using vexa::sim::Milliseconds;
using vexa::testing::EnginePty;
using vexa::testing::kPatience;
using vexa::testing::Result;
using vexa::testing::Text16;
using vexa::testing::Units;

Text16 Named(const std::string& path) { return Units(path); }

// The library state outlives a test: the name and speed go back to their
// defaults after each.
class PortNameAndSpeed : public ::testing::Test {
protected:
    void TearDown() override {
        Vexa_Decode_DeInit();
        EXPECT_EQ(Vexa_Decode_SetPortName(Named("").c_str()), 1);
        EXPECT_EQ(Vexa_Decode_SetBaudRate(9600), 1);
    }
};

// True when the device is free: nobody holds its lock or its exclusive use.
bool Free(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// The speed the terminal's line is set to (the engine keeps its side open,
// so what the library set stays after it closed), or 0.
speed_t LineSpeed(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    termios line{};
    const speed_t speed = tcgetattr(fd, &line) == 0 ? cfgetospeed(&line) : 0;
    close(fd);
    return speed;
}

bool SetLineSpeed(const std::string& path, speed_t speed) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios line{};
    const bool set = tcgetattr(fd, &line) == 0 && cfsetspeed(&line, speed) == 0 && tcsetattr(fd, TCSANOW, &line) == 0;
    close(fd);
    return set;
}

// An application that names another device while the link is open gets the
// new device at its next Init(1); the old one is released.
TEST_F(PortNameAndSpeed, InitAfterAnotherNameMovesTheOpenLinkToTheNamedDevice) {
    EnginePty first;  // VEXA_COM3 names it
    ASSERT_TRUE(first.Start());
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    vexa::sim::VirtualEngine second;
    ASSERT_TRUE(second.Start());
    second.QueueBarcode(Barcode{0x03, BytesOf("SECOND"), Milliseconds{0}});
    ASSERT_FALSE(Free(first.engine.Path()));

    ASSERT_EQ(Vexa_Decode_SetPortName(Named(second.Path()).c_str()), 1);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_TRUE(second.WaitForReceived(vexa::kOpcodeParameterSend, 1, kPatience));
    EXPECT_TRUE(Free(first.engine.Path())) << "the first device is still held";
    ASSERT_EQ(Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE), 1);
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Text16(Result().Data), Units("SECOND"));
    EXPECT_EQ(first.engine.StartDecodes(), 0u);
}

// A name that does not open fails Init with the open's reason, VEXA_COM3's
// engine untouched; corrected, the next Init(1) opens it.
TEST_F(PortNameAndSpeed, NamedDeviceThatCannotBeOpenedFailsInitWithoutFallingBack) {
    EnginePty line;  // VEXA_COM3 names it
    ASSERT_TRUE(line.Start());
    ASSERT_EQ(Vexa_Decode_SetPortName(Named("/nonexistent/ttyUSB0").c_str()), 1);
    errno = 0;
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(line.engine.GetCounters().bytesReceived, 0u);
    EXPECT_TRUE(Free(line.engine.Path()));

    ASSERT_EQ(Vexa_Decode_SetPortName(Named(line.engine.Path()).c_str()), 1);
    EXPECT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_TRUE(line.engine.State().packetMode);
}

// An engine set to 115200 baud: Init(1) at another speed reopens the open
// link at it, and 3900 bytes in parts arrive whole.
TEST_F(PortNameAndSpeed, InitAgainAt115200ReopensTheLineAndTheLongestDecodeArrivesWhole) {
    vexa::sim::Options options;
    options.baud = 115200;
    EnginePty line(options);
    ASSERT_TRUE(line.Start());
    const std::string path = line.engine.Path();
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    ASSERT_EQ(LineSpeed(path), static_cast<speed_t>(B9600));

    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ASSERT_EQ(Vexa_Decode_SetBaudRate(115200), 1);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);  // open at 9600: closed, and opened at 115200
    ASSERT_EQ(Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE), 1);
    Bytes data(3900);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x20 + i * 7 % 95);
    line.engine.QueueBarcode(Barcode{0x1C, data, Milliseconds{0}});
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    const DECODE_RESULT result = Result();
    EXPECT_EQ(Text16(result.RawData, data.size()), Units(data));
    EXPECT_EQ(result.DataLength, 3901);
    EXPECT_TRUE(line.engine.WaitForHostAcknowledgements(16, kPatience));  // one for each of its 16 parts
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    EXPECT_EQ(LineSpeed(path), static_cast<speed_t>(B115200));

    // And back: the speed set is what the next open uses.
    ASSERT_TRUE(SetLineSpeed(path, B19200));
    ASSERT_EQ(Vexa_Decode_SetBaudRate(9600), 1);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    EXPECT_EQ(LineSpeed(path), static_cast<speed_t>(B9600));
}

}  // namespace
