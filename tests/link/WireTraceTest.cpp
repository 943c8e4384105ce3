// The wire trace on the test double: a line per packet each way, named,
// with the time since Init; nothing at all unless it was asked for.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Packets.h"
#include "ScopedTestPlatform.h"
#include "exports/GlobalState.h"

namespace {

using namespace vexa::packets;
using vexa::testing::ScopedTestPlatform;

// getline drops the line ends, and a newline at the end of the text adds no empty last entry, so
// the result compares one to one with a list of expected lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(WireTrace, LogsEveryByteEachWayAPacketALine) {
    ScopedTestPlatform os;
    os->traceRequested = true;
    os->AcknowledgeCommands(true);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    // From here the double stops answering by itself, so the acknowledgement queued below is the
    // one the trigger gets.
    os->AcknowledgeCommands(false);
    Vexa_Decode_SetResultType(7);
    // Drops what was traced up to now; the expected list starts with the trigger's wake-up.
    os->traceText.clear();
    const uint64_t start = os->elapsed;
    const Bytes decode = Decode(0x03, "HELLO");
    // The acknowledgement arrives with the first four bytes of the decode, the rest 30 ms later.
    // The decode's line therefore carries 0.580, when the packet became whole, and not 0.550, when
    // it began.
    os->QueueAt(start + 150, Concat({Ack(), Bytes(decode.begin(), decode.begin() + 4)}));
    os->QueueAt(start + 180, Bytes(decode.begin() + 4, decode.end()));
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    const std::vector<std::string> lines = Lines(os->traceText);
    // Init took 400 ms on the double's clock; the engine is answered at once.
    const std::vector<std::string> expected = {
        "[    0.400] tx 00  wake-up",
        "[    0.500] tx 04 E4 04 00 FF 14  start decode",
        "[    0.550] rx 04 D0 00 00 FF 2C  acknowledgement",
        "[    0.580] rx 0A F3 00 00 03 48 45 4C 4C 4F FD 8C  decode data",
        "[    0.580] tx 00  wake-up",
        "[    0.580] tx 04 D0 04 00 FF 28  acknowledgement",
    };
    EXPECT_EQ(lines, expected);
}

TEST(WireTrace, UnfinishedAndCorruptPacketsAreLoggedAsTheyWere) {
    ScopedTestPlatform os;
    os->traceRequested = true;
    os->AcknowledgeCommands(true);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    os->AcknowledgeCommands(false);
    os->traceText.clear();
    Bytes bad = Decode(0x03, "X");
    // Turns the last checksum byte from AC into AD, the value the trace has to show unrepaired.
    bad.back() ^= 0x01;
    os->QueueAfter(200, Concat({Ack(), bad, Bytes{0x01}}));
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    // The length byte 0x0B promises 13 bytes with the checksum, so these two remain a fragment.
    os->QueueNow({0x0B, 0xF3});
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);  // its discard drops the fragment
    const std::string text = os->traceText;
    EXPECT_NE(text.find("rx 06 F3 00 00 03 58 FE AD  bad checksum"), std::string::npos) << text;
    EXPECT_NE(text.find("rx 01  not a packet"), std::string::npos) << text;
    EXPECT_NE(text.find("tx 05 D1 04 00 01 FF 25  negative acknowledgement"), std::string::npos) << text;
    EXPECT_NE(text.find("tx 04 E5 04 00 FF 13  stop decode"), std::string::npos) << text;
    EXPECT_EQ(text.find("0B F3"), std::string::npos) << text;  // dropped unread, as the line did
}

TEST(WireTrace, NothingIsTracedUnlessAskedFor) {
    ScopedTestPlatform os;
    os->AcknowledgeCommands(true);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(os->tracesOpen, 0);
    EXPECT_TRUE(os->traceText.empty());

    // Set while the first Init still holds. The count of open traces then goes 0, 1, 0: the new
    // Init opens one and DeInit closes it.
    os->traceRequested = true;
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);  // read at Init
    EXPECT_EQ(os->tracesOpen, 1);
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    EXPECT_EQ(os->tracesOpen, 0);
}

}  // namespace
