#include <gtest/gtest.h>

#include "Units.h"

#include "link/CommandExchange.h"
#include "Packets.h"
#include "ScopedTestPlatform.h"

namespace {

using vexa::testing::kNoPortName;

using vexa::platform::Bytes;
using vexa::platform::Op;
using vexa::testing::ScopedTestPlatform;

class CommandExchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(link.Open(kNoPortName, 3, 9600), 1);
        vexa::BuildAllPackets(packets);
        os->calls.clear();
    }
    const vexa::CommandPacket& StartDecode() const { return packets[vexa::kPacketStartDecode]; }

    ScopedTestPlatform os;
    vexa::SerialLink link;
    vexa::CommandPacket packets[vexa::kPacketCount] = {};
};

TEST_F(CommandExchange, WakeUpPausePacketThenTheReplyWindow) {
    const uint64_t start = os->elapsed;
    os->QueueAt(start + 200, vexa::packets::Ack());
    EXPECT_EQ(vexa::SendCommand(link, StartDecode(), 1), 1);
    std::vector<Op> expected = {Op::SerialDiscardInput, Op::SerialWrite, Op::Pause,
                                Op::SerialDiscardInput};
    expected.insert(expected.end(), 6, Op::SerialWrite);
    expected.insert(expected.end(), {Op::WaitForInput, Op::SerialQueued, Op::SerialRead});
    EXPECT_EQ(os->Ops(), expected);
    EXPECT_EQ(os->calls[2].value, 100);  // the wake-up pause
    EXPECT_EQ(os->Written(), (Bytes{0x00, 0x04, 0xE4, 0x04, 0x00, 0xFF, 0x14}));
    EXPECT_EQ(os->elapsed - start, 200u);
}

// The reply window is 100 ms, but ends as soon as a whole acknowledgement
// is in; its bytes seen as they come, not in one read after the window.
TEST_F(CommandExchange, ReplyWindowEndsWithTheAcknowledgement) {
    struct Row {
        const char* legend;
        std::vector<std::pair<uint64_t, Bytes>> arrivals;  // after the packet
        int acknowledged;
        uint64_t took;  // from the packet to the end of the exchange
    };
    const Bytes ack = vexa::packets::Ack();
    const Bytes nak = vexa::packets::Nak();
    const Row rows[] = {
        {"an acknowledgement 7 ms after the packet", {{7, ack}}, 1, 7},
        {"one in two pieces", {{5, Bytes(ack.begin(), ack.begin() + 2)}, {9, Bytes(ack.begin() + 2, ack.end())}},
         1, 9},
        {"a refusal, then silence: the whole window", {{7, nak}}, 0, 100},
        {"silence", {}, 0, 100},
        {"an acknowledgement after the window", {{101, ack}}, 0, 100},
        {"at the very end of the window", {{100, ack}}, 1, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        const uint64_t packetAt = os->elapsed + 100;  // behind the wake-up pause
        for (const auto& [after, bytes] : row.arrivals) os->QueueAt(packetAt + after, bytes);
        EXPECT_EQ(vexa::SendCommand(link, StartDecode(), 1), row.acknowledged);
        EXPECT_EQ(os->elapsed - packetAt, row.took);
        os->Pause(300);  // whatever came late, before the next row
        link.DiscardInput();
    }
}

TEST_F(CommandExchange, NoAcknowledgementWaitReadsNothing) {
    EXPECT_EQ(vexa::SendCommand(link, packets[vexa::kPacketAcknowledge], 0), 1);
    EXPECT_EQ(os->Count(Op::Pause), 1);
    EXPECT_EQ(os->Count(Op::SerialQueued), 0);
}

TEST_F(CommandExchange, ClosedLinkFailsWithoutWritingOrPausing) {
    link.Close();
    os->calls.clear();
    EXPECT_EQ(vexa::SendCommand(link, StartDecode(), 1), 0);
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(CommandExchange, ReadAckTakesAtMost260BytesAndKeepsWhatItRead) {
    Bytes reply(300, 0x11);
    const Bytes ack = vexa::packets::Ack();
    std::copy(ack.begin(), ack.end(), reply.begin() + 270);
    os->QueueNow(reply);
    vexa::ReplyBytes read;
    EXPECT_EQ(vexa::ReadAck(link, &read), 0);
    EXPECT_EQ(read.count, 260);
    EXPECT_EQ(os->QueuedBytes(), 40u);
    EXPECT_EQ(vexa::ReadAck(link), 1);
}

TEST_F(CommandExchange, LateReplyDoesNotPassForTheNextCommand) {
    // The acknowledgement arrives after the first exchange has given up:
    // between the two exchanges, or during the next one's wake-up pause.
    EXPECT_EQ(vexa::SendCommand(link, StartDecode(), 1), 0);
    os->QueueNow(vexa::packets::Ack());
    EXPECT_EQ(vexa::SendCommand(link, packets[vexa::kPacketStopDecode], 1), 0);
    os->QueueAfter(100, vexa::packets::Ack());  // at the end of the wake-up pause
    EXPECT_EQ(vexa::SendCommand(link, packets[vexa::kPacketStopDecode], 1), 0);
    // The acknowledgement that answers the packet itself still counts.
    os->QueueAfter(200, vexa::packets::Ack());
    EXPECT_EQ(vexa::SendCommand(link, packets[vexa::kPacketStopDecode], 1), 1);
}

}  // namespace
