/*
 * Counts the answers still owed but keeps only the latest packet for sending again. The count, the
 * resend tally and the deadline are shared by every call here. Asking for a resend clears the
 * deadline, so Expire stays quiet until the caller reports Resent.
 */
#include "AnswerWait.h"

namespace vexa::sim {

void AnswerWait::Sent(AwaitedPacket packet, Clock::time_point at) {
    ++owed_;
    // The tally and the deadline start afresh even when earlier packets are still owed.
    resends_ = 0;
    last_ = std::move(packet);
    deadline_ = at + responseTimeout_;
}

void AnswerWait::Resent(Clock::time_point at) {
    if (owed_ > 0) deadline_ = at + responseTimeout_;
}

AnswerWait::Next AnswerWait::Acknowledged() {
    if (owed_ == 0) return Next::Nothing;
    --owed_;
    return owed_ == 0 ? Over(Next::Answered) : Next::Nothing;
}

AnswerWait::Next AnswerWait::Refused(uint8_t cause) {
    if (cause != kNakResend) return owed_ == 0 ? Next::Nothing : Over(Next::Dropped);
    if (!last_) return Next::Nothing;
    if (owed_ == 0) {
        // Answered already, and asked for again: awaited again, as sent once more.
        owed_ = 1;
        resends_ = 1;
        deadline_.reset();
        return Next::Resend;
    }
    return ResendOrGiveUp();
}

AnswerWait::Next AnswerWait::Expire(Clock::time_point now) {
    if (!deadline_ || now < *deadline_) return Next::Nothing;
    return ResendOrGiveUp();
}

AnswerWait::Next AnswerWait::ResendOrGiveUp() {
    // With kMostResends at 2, the third request or expiry in a row ends the wait.
    if (resends_ >= kMostResends) return Over(Next::GiveUp);
    ++resends_;
    deadline_.reset();  // until the resend has gone out
    return Next::Resend;
}

AnswerWait::Next AnswerWait::Over(Next why) {
    owed_ = 0;
    deadline_.reset();
    return why;
}

void AnswerWait::Forget() {
    owed_ = 0;
    resends_ = 0;
    last_.reset();
    deadline_.reset();
}

}  // namespace vexa::sim
