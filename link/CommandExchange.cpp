#include "CommandExchange.h"

namespace vexa {

namespace {

// The packet each answer goes in, by Answer.
const PacketIndex kAnswerPackets[] = {
    kPacketAcknowledge,   // kAnswerAcknowledge
    kPacketRefuseResend,  // kAnswerResend
    kPacketRefuseDenied,  // kAnswerDeny
};

// What the application reads after each outcome, by ReceiverOutcome.
struct OutcomeFailure {
    bool fails;
    platform::Failure why;
};
const OutcomeFailure kOutcomeFailures[] = {
    {false, platform::kFailureNoAnswer},      // kOutcomeAcknowledged
    {true, platform::kFailureNoAnswer},       // kOutcomeResendCommand: asked for again every time
    {true, platform::kFailureDenied},         // kOutcomeDenied
    {true, platform::kFailureUnknownCommand}, // kOutcomeUnknownCommand
    {true, platform::kFailureNoAnswer},       // kOutcomeNoAnswer
    {true, platform::kFailureNoValidReply},   // kOutcomeNoValidReply
    {false, platform::kFailureNoAnswer},      // kOutcomeDecoded
    {true, platform::kFailureNotDelivered},   // kOutcomeNotDelivered
    {true, platform::kFailureNoDecode},       // kOutcomeNoDecode
    {true, platform::kFailureMalformed},      // kOutcomeMalformed
};

// Reads at most this much at once: the rest of the longest packet in one
// read; a reply or noise being dropped may take several.
const int kReadChunk = kLongestPacket;

// Commands asked for again are sent again this many times at most.
const int kMostCommandResends = 2;

bool WriteWhole(SerialLink& link, const Byte* bytes, int count) { return link.Write(bytes, count) == count; }

// The command as sent again: the retransmit bit set, its checksum anew.
CommandPacket MarkedAsResent(const CommandPacket& packet) {
    CommandPacket resent = packet;
    resent.bytes[kStatusOffset] = static_cast<Byte>(resent.bytes[kStatusOffset] | kStatusRetransmit);
    SetChecksum(resent.bytes);
    return resent;
}

// The packet that carries an answer to the engine.
const CommandPacket& AnswerPacket(const CommandPacket (&packets)[kPacketCount], Answer answer) {
    return packets[kAnswerPackets[answer]];
}

}  // namespace

bool FailureOf(ReceiverOutcome outcome, platform::Failure* why) {
    *why = kOutcomeFailures[outcome].why;
    return kOutcomeFailures[outcome].fails;
}

ReceiverStep RunReceiver(SerialLink& link, Receiver& receiver, const CommandPacket (&packets)[kPacketCount]) {
    platform::Platform& os = platform::Active();
    for (;;) {
        const ReceiverStep step = receiver.Poll(os.NowMilliseconds());
        switch (step.action) {
            case kActionSend: (void)SendToAwakeEngine(link, AnswerPacket(packets, step.answer)); break;
            case kActionWait: {
                // What is queued already is taken first; the wait is for
                // what is still to come.
                const int wanted = receiver.ReadLimit() < kReadChunk ? receiver.ReadLimit() : kReadChunk;
                Byte chunk[kReadChunk];
                int got = link.Read(chunk, wanted);
                if (got == 0) {
                    link.WaitForInput(step.bytesWanted, step.until);
                    got = link.Read(chunk, wanted);
                }
                receiver.Receive(chunk, got, os.NowMilliseconds());
                break;
            }
            case kActionDeliver:
            case kActionDone: return step;
        }
    }
}

ReceiverOutcome SendCommand(SerialLink& link, const CommandPacket (&packets)[kPacketCount], PacketIndex command,
                            Receiver& receiver) {
    if (!link.IsOpen()) return kOutcomeNoAnswer;
    const CommandPacket& packet = packets[command];
    link.DiscardInput();
    if (!WriteWhole(link, &kWakeUp, 1)) return kOutcomeNoAnswer;
    platform::Active().Pause(platform::kPauseMilliseconds);
    // A late reply can still land during the wake-up pause; the engine
    // answers nothing to the wake-up byte itself.
    link.DiscardInput();
    if (!WriteWhole(link, packet.bytes, packet.totalLength)) return kOutcomeNoAnswer;
    const bool startsScan = command == kPacketStartDecode;
    receiver.StartReply(platform::Active().NowMilliseconds(), startsScan);
    ReceiverOutcome outcome = RunReceiver(link, receiver, packets).outcome;
    for (int resends = 0; outcome == kOutcomeResendCommand && resends < kMostCommandResends; ++resends) {
        // The engine has just sent: awake, no pause.
        if (SendToAwakeEngine(link, MarkedAsResent(packet)) == 0) return kOutcomeNoAnswer;
        receiver.StartReply(platform::Active().NowMilliseconds(), startsScan);
        outcome = RunReceiver(link, receiver, packets).outcome;
    }
    return outcome;
}

int SendToAwakeEngine(SerialLink& link, const CommandPacket& packet) {
    return WriteWhole(link, &kWakeUp, 1) && WriteWhole(link, packet.bytes, packet.totalLength) ? 1 : 0;
}

}  // namespace vexa
