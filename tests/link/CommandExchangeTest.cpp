#include <gtest/gtest.h>

#include "link/CommandExchange.h"
#include "Packets.h"
#include "ScopedTestPlatform.h"

namespace {

using vexa::platform::Bytes;
using vexa::platform::Op;
using vexa::testing::ScopedTestPlatform;

class CommandExchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(link.Open(3, 9600), 1);
        vexa::BuildAllPackets(packets);
        os->calls.clear();
    }
    const vexa::EnginePacket& StartDecode() const { return packets[vexa::kPacketStartDecode]; }

    ScopedTestPlatform os;
    vexa::SerialLink link;
    vexa::EnginePacket packets[vexa::kPacketCount] = {};
};

TEST_F(CommandExchange, WakeUpPausePacketPauseRead) {
    os->QueueAfterPause(2, vexa::packets::Ack());
    EXPECT_EQ(vexa::SendCommand(link, StartDecode(), 1), 1);
    std::vector<Op> expected = {Op::SerialDiscardInput, Op::SerialWrite, Op::Pause,
                                Op::SerialDiscardInput};
    expected.insert(expected.end(), 6, Op::SerialWrite);
    expected.insert(expected.end(), {Op::Pause, Op::SerialQueued, Op::SerialRead});
    EXPECT_EQ(os->Ops(), expected);
    EXPECT_EQ(os->Written(), (Bytes{0x00, 0x04, 0xE4, 0x04, 0x00, 0xFF, 0x14}));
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
    os->QueueAfterPause(os->pauses + 1, vexa::packets::Ack());
    EXPECT_EQ(vexa::SendCommand(link, packets[vexa::kPacketStopDecode], 1), 0);
    // The acknowledgement that answers the packet itself still counts.
    os->QueueAfterPause(os->pauses + 2, vexa::packets::Ack());
    EXPECT_EQ(vexa::SendCommand(link, packets[vexa::kPacketStopDecode], 1), 1);
}

}  // namespace
