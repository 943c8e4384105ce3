#include "Receiver.h"

#include <string.h>

#include "platform/Clock.h"

namespace vexa {

namespace {

// Read this much at most while dropping unreadable bytes.
const int kDroppingChunk = 64;
// No whole packet is shorter, so a read this long between packets never
// reaches into the next one.
const int kShortestWholePacket = kShortestPacketLength + kChecksumBytes;

// Whichever of two times on the wrapping clock comes later (earlier).
using platform::Reached;

VEXA_ULONG Later(VEXA_ULONG a, VEXA_ULONG b) { return Reached(a, b) ? a : b; }
VEXA_ULONG Earlier(VEXA_ULONG a, VEXA_ULONG b) { return Reached(a, b) ? b : a; }

bool IsAnswerPacket(const Byte* packet) { return IsAnswerOpcode(packet[kOpcodeOffset]); }

// What an engine's answer to a command says.
ReceiverOutcome ReplyOutcome(const Byte* answer) {
    if (answer[kOpcodeOffset] == kOpcodeAcknowledge) return kOutcomeAcknowledged;
    const bool hasCause = answer[kLengthOffset] > kHeaderBytes;
    const Byte cause = hasCause ? answer[kHeaderBytes] : 0;
    if (cause == kNakResend) return kOutcomeResendCommand;
    if (cause == kNakBadContext) return kOutcomeUnknownCommand;
    return kOutcomeDenied;
}

ReceiverStep Step(ReceiverAction action) {
    ReceiverStep step;
    step.action = action;
    step.until = 0;
    step.bytesWanted = 0;
    step.answer = kAnswerAcknowledge;
    step.outcome = kOutcomeNoAnswer;
    return step;
}

ReceiverStep WaitStep(VEXA_ULONG until, int bytesWanted) {
    ReceiverStep step = Step(kActionWait);
    step.until = until;
    step.bytesWanted = bytesWanted;
    return step;
}

}  // namespace

void ForgetAnswered(AnsweredPacket& answered) {
    answered.size = 0;
    answered.answer = kAnswerAcknowledge;
}

bool IsResendOf(const AnsweredPacket& answered, const Byte* packet, int size) {
    if (answered.size == 0 || size != answered.size) return false;
    if ((packet[kStatusOffset] & kStatusRetransmit) == 0) return false;
    const int body = size - kChecksumBytes;
    for (int i = 0; i < body; ++i) {
        const Byte mask = i == kStatusOffset ? static_cast<Byte>(~kStatusRetransmit) : 0xFF;
        if ((packet[i] & mask) != (answered.bytes[i] & mask)) return false;
    }
    return true;
}

Receiver::Receiver(AnsweredPacket& answered, int baudRate)
    : answered_(&answered),
      baudRate_(baudRate),
      phase_(kPhaseIdle),
      sendDue_(false),
      answerDue_(kAnswerAcknowledge),
      endAfterSend_(false),
      delivering_(false),
      done_(false),
      outcome_(kOutcomeNoAnswer),
      replyCount_(0),
      replyJudged_(0),
      replyInRun_(true),
      startsScan_(false),
      replyEnds_(0),
      carryCount_(0),
      carryTaken_(0),
      decodePacketSize_(0),
      scanDeadline_(0),
      lastByteAt_(0),
      lastPacketAt_(0),
      refusals_(0),
      askedAgain_(false) {
    memset(reply_, 0, sizeof reply_);
    memset(carry_, 0, sizeof carry_);
    memset(decodePacket_, 0, sizeof decodePacket_);
}

void Receiver::StartReply(VEXA_ULONG now, bool startsScan) {
    phase_ = kPhaseReply;
    sendDue_ = false;
    endAfterSend_ = false;
    delivering_ = false;
    done_ = false;
    replyCount_ = 0;
    replyJudged_ = 0;
    replyInRun_ = true;
    startsScan_ = startsScan;
    replyEnds_ = now + kReplyWindowMilliseconds;
    carryCount_ = 0;
    carryTaken_ = 0;
}

void Receiver::StartScan(VEXA_ULONG now, VEXA_ULONG timeoutMs) {
    phase_ = kPhaseScan;
    sendDue_ = false;
    endAfterSend_ = false;
    delivering_ = false;
    done_ = false;
    frame_.Reset();
    scanDeadline_ = now + timeoutMs;
    lastByteAt_ = now;
    lastPacketAt_ = now;
    refusals_ = 0;
    askedAgain_ = false;
    // Only what came with the reply to start decode is carried into a scan.
    if (!startsScan_) carryCount_ = 0;
    carryTaken_ = 0;
}

int Receiver::ReadLimit() const {
    if (sendDue_ || delivering_ || done_) return 0;
    if (phase_ == kPhaseReply) return kReplyCapacity - replyCount_;
    if (phase_ != kPhaseScan || carryTaken_ < carryCount_) return 0;
    if (frame_.Unreadable()) return kDroppingChunk;
    const int rest = frame_.BytesStillExpected();
    return rest > 0 ? rest : kShortestWholePacket;
}

void Receiver::Receive(const Byte* bytes, int count, VEXA_ULONG now) {
    if (count <= 0) return;
    if (phase_ == kPhaseReply) {
        const int room = kReplyCapacity - replyCount_;
        const int taking = count < room ? count : room;
        memcpy(reply_ + replyCount_, bytes, static_cast<size_t>(taking));
        replyCount_ += taking;
        return;
    }
    if (phase_ != kPhaseScan) return;
    lastByteAt_ = now;
    const int taken = carryTaken_ < carryCount_ ? 0 : TakeScanBytes(bytes, count, now);
    // More than was asked for: kept, in order, for the next Poll.
    Carry(bytes + taken, count - taken);
}

ReceiverStep Receiver::Poll(VEXA_ULONG now) {
    if (sendDue_) {
        sendDue_ = false;
        if (endAfterSend_) done_ = true;
        ReceiverStep step = Step(kActionSend);
        step.answer = answerDue_;
        return step;
    }
    if (delivering_) return Step(kActionDeliver);
    if (done_) {
        ReceiverStep step = Step(kActionDone);
        step.outcome = outcome_;
        return step;
    }
    if (phase_ == kPhaseReply) return PollReply(now);
    if (phase_ == kPhaseScan) return PollScan(now);
    return Done(kOutcomeNoAnswer);
}

void Receiver::Delivered(bool delivered) {
    if (!delivering_) return;
    delivering_ = false;
    const Answer answer = delivered ? kAnswerAcknowledge : kAnswerDeny;
    Remember(decodePacket_, decodePacketSize_, answer);
    SendThenEnd(answer, delivered ? kOutcomeDecoded : kOutcomeNotDelivered);
}

// The reply -------------------------------------------------------------

ReceiverStep Receiver::PollReply(VEXA_ULONG now) {
    while (replyInRun_ && replyJudged_ < replyCount_) {
        const int size = WholePacketAt(reply_, replyCount_, replyJudged_);
        if (size == 0) {
            // Not all there yet, or no packet at all.
            if (ReplyInFlight() == 0) replyInRun_ = false;
            break;
        }
        const Byte* packet = reply_ + replyJudged_;
        replyJudged_ += size;
        if (IsAnswerPacket(packet)) return FinishReply(packet, replyJudged_);
        if (IsResendOf(*answered_, packet, size)) {
            Send(answered_->answer);
            return Poll(now);
        }
        if (packet[kOpcodeOffset] != kOpcodeDecodeData) {
            Send(kAnswerAcknowledge);
            return Poll(now);
        }
        if (startsScan_) {
            Carry(packet, size);
            continue;
        }
        // Decode data in the reply to another command: nothing waits for it.
        Send(kAnswerDeny);
        return Poll(now);
    }
    // An answer further on decides too; what stands before it was no run of
    // whole packets (the tail of something sent earlier, noise) and is dropped.
    int size = 0;
    const int at = FindAnswerPacket(reply_ + replyJudged_, replyCount_ - replyJudged_, &size);
    if (at >= 0) return FinishReply(reply_ + replyJudged_ + at, replyJudged_ + at + size);
    if (Reached(now, replyEnds_) || replyCount_ == kReplyCapacity) {
        // Silence, or only packets that answer nothing, is no answer; bytes
        // that never became a packet are a line that says something else.
        const bool onlyPackets = WholePacketsOnly(reply_, replyCount_);
        return Done(onlyPackets ? kOutcomeNoAnswer : kOutcomeNoValidReply);
    }
    return WaitStep(replyEnds_, replyInRun_ ? ReplyInFlight() : 0);
}

int Receiver::ReplyInFlight() const {
    if (replyJudged_ >= replyCount_) return 0;
    const int end = replyJudged_ + reply_[replyJudged_ + kLengthOffset] + kChecksumBytes;
    const bool packetStart = reply_[replyJudged_ + kLengthOffset] >= kShortestPacketLength;
    return packetStart && end > replyCount_ ? end - replyCount_ : 0;
}

ReceiverStep Receiver::FinishReply(const Byte* answer, int end) {
    const ReceiverOutcome outcome = ReplyOutcome(answer);
    if (outcome == kOutcomeAcknowledged && startsScan_) Carry(reply_ + end, replyCount_ - end);
    return Done(outcome);
}

// The scan --------------------------------------------------------------

int Receiver::TakeScanBytes(const Byte* bytes, int count, VEXA_ULONG now) {
    int taken = 0;
    while (taken < count && !sendDue_ && !delivering_ && !done_) {
        int used = 0;
        const FrameEvent event = frame_.Feed(bytes + taken, count - taken, &used);
        taken += used;
        if (event != kFramePacket) break;
        JudgePacket(now);
    }
    return taken;
}

void Receiver::JudgePacket(VEXA_ULONG now) {
    lastPacketAt_ = now;
    const Byte* packet = frame_.Packet();
    const int size = frame_.PacketSize();
    if (!askedAgain_ && IsResendOf(*answered_, packet, size)) {
        frame_.Skip();
        Send(answered_->answer);
        return;
    }
    if (IsAnswerPacket(packet)) {
        // Answers are not answered; they say nothing to a scan, and are no
        // resend of what was asked for again (an engine resends only what it
        // sent, never an answer).
        frame_.Skip();
        return;
    }
    switch (frame_.Take()) {
        case kTakenTooShort: return;  // unreadable: asked for again once the line is quiet
        case kTakenPart:
            Settle();
            Remember(packet, size, kAnswerAcknowledge);
            Send(kAnswerAcknowledge);
            return;
        case kTakenDecode:
            Settle();
            memcpy(decodePacket_, packet, static_cast<size_t>(size));
            decodePacketSize_ = size;
            delivering_ = true;
            return;
        case kTakenRefused:
            Settle();
            Remember(packet, size, kAnswerDeny);
            SendThenEnd(kAnswerDeny, kOutcomeMalformed);
            return;
        case kTakenOther:
            Settle();
            Send(kAnswerAcknowledge);
            return;
    }
}

ReceiverStep Receiver::PollScan(VEXA_ULONG now) {
    while (carryTaken_ < carryCount_) {
        carryTaken_ += TakeScanBytes(carry_ + carryTaken_, carryCount_ - carryTaken_, now);
        if (sendDue_ || delivering_ || done_) return Poll(now);
    }
    const VEXA_ULONG deadline = Deadline();
    const int rest = frame_.BytesStillExpected();
    if (frame_.Unreadable() || rest > 0) {
        // Quiet once a whole quiet time passed with no byte: a wait for the
        // rest ends by then to look, so that bytes that stop are seen to
        // within 50 ms to 100 ms, however many were still to come.
        const VEXA_ULONG quietAt = lastByteAt_ + kQuietLineMilliseconds;
        const VEXA_ULONG lastChance = deadline + WireMilliseconds(kLongestPacket, baudRate_) + kQuietLineMilliseconds;
        if (Reached(now, quietAt)) {
            if (refusals_ == kMostResendRequests) return Done(kOutcomeMalformed);
            ++refusals_;
            askedAgain_ = true;
            lastPacketAt_ = now;
            frame_.DropHeld();
            Send(kAnswerResend);
            return Poll(now);
        }
        // A line that never falls quiet is not waited for past the deadline.
        if (Reached(now, lastChance)) return Done(kOutcomeMalformed);
        return WaitStep(Earlier(quietAt, lastChance), rest);
    }
    if (Reached(now, deadline)) {
        return Done(frame_.DecodeBegun() || askedAgain_ ? kOutcomeMalformed : kOutcomeNoDecode);
    }
    return WaitStep(deadline, 0);
}

VEXA_ULONG Receiver::ResendWait() const {
    return kEngineResponseMilliseconds + WireMilliseconds(kLongestPacket, baudRate_) + kResendMarginMilliseconds;
}

VEXA_ULONG Receiver::Deadline() const {
    if (!frame_.DecodeBegun() && !askedAgain_) return scanDeadline_;
    return Later(scanDeadline_, lastPacketAt_ + ResendWait());
}

// Bookkeeping -----------------------------------------------------------

void Receiver::Remember(const Byte* packet, int size, Answer answer) {
    memcpy(answered_->bytes, packet, static_cast<size_t>(size));
    answered_->size = size;
    answered_->answer = answer;
}

// A whole, valid packet came: what was asked for again has been answered.
void Receiver::Settle() {
    askedAgain_ = false;
    refusals_ = 0;
}

void Receiver::Send(Answer answer) {
    sendDue_ = true;
    answerDue_ = answer;
}

void Receiver::SendThenEnd(Answer answer, ReceiverOutcome outcome) {
    Send(answer);
    endAfterSend_ = true;
    outcome_ = outcome;
}

void Receiver::Carry(const Byte* bytes, int count) {
    // Compacted first: what was taken of the carry is gone.
    if (carryTaken_ > 0) {
        memmove(carry_, carry_ + carryTaken_, static_cast<size_t>(carryCount_ - carryTaken_));
        carryCount_ -= carryTaken_;
        carryTaken_ = 0;
    }
    const int room = kReplyCapacity - carryCount_;
    const int taking = count < room ? count : room;
    if (taking <= 0) return;
    memcpy(carry_ + carryCount_, bytes, static_cast<size_t>(taking));
    carryCount_ += taking;
}

ReceiverStep Receiver::Done(ReceiverOutcome outcome) {
    done_ = true;
    outcome_ = outcome;
    ReceiverStep step = Step(kActionDone);
    step.outcome = outcome;
    return step;
}

}  // namespace vexa
