// A command and its reply on the test double: the bytes written, the reply
// window by the double's clock, commands asked for again.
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
using namespace vexa::packets;

class CommandExchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(link.Open(kNoPortName, 3, 9600), 1);
        vexa::BuildAllPackets(packets);
        os->calls.clear();
    }
    vexa::ReceiverOutcome Send(vexa::PacketIndex command) {
        vexa::Receiver receiver(answered, 9600);
        return vexa::SendCommand(link, packets, command, receiver);
    }

    ScopedTestPlatform os;
    vexa::SerialLink link;
    vexa::CommandPacket packets[vexa::kPacketCount] = {};
    vexa::AnsweredPacket answered = {};
};

TEST_F(CommandExchange, WakeUpPausePacketThenTheReplyWindow) {
    const uint64_t start = os->elapsed;
    os->QueueAt(start + 200, Ack());
    EXPECT_EQ(Send(vexa::kPacketStartDecode), vexa::kOutcomeAcknowledged);
    std::vector<Op> expected = {Op::SerialDiscardInput, Op::SerialWrite, Op::Pause, Op::SerialDiscardInput};
    expected.insert(expected.end(), 6, Op::SerialWrite);
    // Nothing queued yet: one wait, ended by the acknowledgement, and its read.
    expected.insert(expected.end(), {Op::SerialQueued, Op::WaitForInput, Op::SerialQueued, Op::SerialRead});
    EXPECT_EQ(os->Ops(), expected);
    EXPECT_EQ(os->calls[2].value, 100);  // the wake-up pause
    EXPECT_EQ(os->Written(), Woken(kStartDecode));
    EXPECT_EQ(os->elapsed - start, 200u);
}

// The reply window is 100 ms, but ends as soon as a whole answer is in;
// its bytes seen as they come, not in one read after the window.
TEST_F(CommandExchange, ReplyWindowEndsWithTheAnswer) {
    struct Row {
        const char* legend;
        std::vector<std::pair<uint64_t, Bytes>> arrivals;  // after the packet
        vexa::ReceiverOutcome outcome;
        uint64_t took;  // from the packet to the end of the exchange
    };
    const Bytes ack = Ack();
    const Row rows[] = {
        {"an acknowledgement 7 ms after the packet", {{7, ack}}, vexa::kOutcomeAcknowledged, 7},
        {"one in two pieces", {{5, Bytes(ack.begin(), ack.begin() + 2)}, {9, Bytes(ack.begin() + 2, ack.end())}},
         vexa::kOutcomeAcknowledged, 9},
        {"a denial ends the window at once", {{7, Nak()}}, vexa::kOutcomeDenied, 7},
        {"silence", {}, vexa::kOutcomeNoAnswer, 100},
        {"an acknowledgement after the window", {{101, ack}}, vexa::kOutcomeNoAnswer, 100},
        {"at the very end of the window", {{100, ack}}, vexa::kOutcomeAcknowledged, 100},
        {"noise only", {{7, Bytes{0x01, 0xD0}}}, vexa::kOutcomeNoValidReply, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        const uint64_t packetAt = os->elapsed + 100;  // behind the wake-up pause
        for (const auto& [after, bytes] : row.arrivals) os->QueueAt(packetAt + after, bytes);
        EXPECT_EQ(Send(vexa::kPacketScanEnable), row.outcome);
        EXPECT_EQ(os->elapsed - packetAt, row.took);
        os->Pause(300);  // whatever came late, before the next row
        link.DiscardInput();
    }
}

// A refusal of cause 0x01 asks for the command again: it goes at once, its
// wake-up byte and no pause, marked as a resend with its checksum anew, each
// time with its own window; at most twice.
TEST_F(CommandExchange, ACommandAskedForAgainGoesAgainMarked) {
    const Bytes again = EnginePacket(vexa::kOpcodeNegativeAcknowledge, {vexa::kNakResend});
    const Bytes enableResent = {0x04, 0xE9, 0x04, 0x01, 0xFF, 0x0E};
    struct Row {
        const char* legend;
        int refusals;  // before the acknowledgement; more than two: none comes
        vexa::ReceiverOutcome outcome;
    };
    const Row rows[] = {
        {"asked for again once", 1, vexa::kOutcomeAcknowledged},
        {"asked for again twice", 2, vexa::kOutcomeAcknowledged},
        {"asked for again three times", 3, vexa::kOutcomeResendCommand},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        const uint64_t packetAt = os->elapsed + 100;
        for (int i = 0; i < row.refusals; ++i) os->QueueAt(packetAt + 10 + 10 * static_cast<uint64_t>(i), again);
        os->QueueAt(packetAt + 10 + 10 * static_cast<uint64_t>(row.refusals), Ack());
        EXPECT_EQ(Send(vexa::kPacketScanEnable), row.outcome);
        Bytes expected = Woken(kScanEnable);
        for (int i = 0; i < std::min(row.refusals, 2); ++i) expected = Concat(expected, Woken(enableResent));
        EXPECT_EQ(os->Written(), expected);
        EXPECT_EQ(os->Count(Op::Pause), 1);
        os->Pause(300);
        link.DiscardInput();
    }
}

// What comes before the answer is answered too: an event acknowledged, the
// last decode sent again answered again, a decode nobody waits for denied.
TEST_F(CommandExchange, PacketsBeforeTheAnswerAreAnswered) {
    const Bytes decode = Decode(0x03, "LATE");
    answered.size = static_cast<int>(decode.size());
    std::copy(decode.begin(), decode.end(), answered.bytes);
    Bytes resent(decode.begin(), decode.end() - 2);
    resent[vexa::kStatusOffset] |= vexa::kStatusRetransmit;
    resent = WithChecksum(resent);
    os->QueueAt(os->elapsed + 110, Concat({EnginePacket(vexa::kOpcodeEvent, {0x01}), resent, Decode(0x03, "NEW"), Ack()}));
    EXPECT_EQ(Send(vexa::kPacketScanEnable), vexa::kOutcomeAcknowledged);
    const Bytes denial = {0x05, 0xD1, 0x04, 0x00, 0x06, 0xFF, 0x20};
    EXPECT_EQ(os->Written(), Concat({Woken(kScanEnable), Woken(kHostAck), Woken(kHostAck), Woken(denial)}));
}

TEST_F(CommandExchange, AnAnswerGoesWithoutPauseAndReadsNothing) {
    EXPECT_EQ(vexa::SendToAwakeEngine(link, packets[vexa::kPacketAcknowledge]), 1);
    EXPECT_EQ(os->Count(Op::Pause), 0);
    EXPECT_EQ(os->Count(Op::SerialQueued), 0);
    EXPECT_EQ(os->Written(), Woken(kHostAck));
}

TEST_F(CommandExchange, ClosedLinkFailsWithoutWritingOrPausing) {
    link.Close();
    os->calls.clear();
    EXPECT_EQ(Send(vexa::kPacketStartDecode), vexa::kOutcomeNoAnswer);
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(CommandExchange, AReplyTakesAtMost260BytesAndLeavesTheRestQueued) {
    Bytes reply(300, 0x11);
    const Bytes ack = Ack();
    std::copy(ack.begin(), ack.end(), reply.begin() + 270);
    os->QueueNow(reply);
    vexa::Receiver receiver(answered, 9600);
    receiver.StartReply(os->NowMilliseconds(), false);
    EXPECT_EQ(vexa::RunReceiver(link, receiver, packets).outcome, vexa::kOutcomeNoValidReply);
    EXPECT_EQ(os->QueuedBytes(), 40u);
    receiver.StartReply(os->NowMilliseconds(), false);
    EXPECT_EQ(vexa::RunReceiver(link, receiver, packets).outcome, vexa::kOutcomeAcknowledged);
}

TEST_F(CommandExchange, LateReplyDoesNotPassForTheNextCommand) {
    // The acknowledgement arrives after the first exchange has given up:
    // between the two exchanges, or during the next one's wake-up pause.
    EXPECT_EQ(Send(vexa::kPacketStartDecode), vexa::kOutcomeNoAnswer);
    os->QueueNow(Ack());
    EXPECT_EQ(Send(vexa::kPacketStopDecode), vexa::kOutcomeNoAnswer);
    os->QueueAfter(100, Ack());  // at the end of the wake-up pause
    EXPECT_EQ(Send(vexa::kPacketStopDecode), vexa::kOutcomeNoAnswer);
    // The acknowledgement that answers the packet itself still counts.
    os->QueueAfter(200, Ack());
    EXPECT_EQ(Send(vexa::kPacketStopDecode), vexa::kOutcomeAcknowledged);
}

}  // namespace
