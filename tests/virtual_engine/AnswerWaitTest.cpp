// The wait for the host's answer, as a table of events in virtual time:
// packets sent and sent again, answers, the time-out running out.
#include <gtest/gtest.h>

#include <vector>

#include "virtual_engine/AnswerWait.h"

namespace vexa::sim {
namespace {

using Next = AnswerWait::Next;

// The defaults let a row name only what matters. An event that gives no expected value still
// checks something: that the wait asks for nothing at that moment. Sent and Resent events must
// leave it so, because those calls yield no Next.
struct Event {
    enum What { Sent, Resent, Ack, Refusal, Time } what;
    int at;             // ms
    uint8_t cause = 0;  // of a refusal
    Next expected = Next::Nothing;
};

// The count of resends outlives the wait: a packet given up ends with nothing awaited and the
// count still at 2. It goes back to 0 when the next packet is sent.
struct Row {
    const char* legend;
    std::vector<Event> events;
    bool waitingAtTheEnd;
    int resendsAtTheEnd;
};

TEST(AnswerWait, TableOfEvents) {
    // Times follow from the 2000 ms time-out, counted from the latest Sent or Resent. A resend
    // that goes out at 5010 is due at 7010, so 7009 yields nothing and 7010 yields Resend.
    // Time-outs and requests to resend both stop after two resends; the third turns into GiveUp.
    // Packets sent back to back each owe an answer, yet share one deadline: sent at 0 and 5, it is
    // 2005, and the answer at 11 does not move it.
    const Row rows[] = {
        {"answered in time", {{Event::Sent, 0}, {Event::Time, 1999}, {Event::Ack, 1999, 0, Next::Answered}}, false,
         0},
        {"not answered: sent again at the time-out, and again, then given up",
         {{Event::Sent, 0},
          {Event::Time, 1999},
          {Event::Time, 2000, 0, Next::Resend},
          {Event::Time, 5000},  // nothing more until the resend has gone out
          {Event::Resent, 5010},
          {Event::Time, 7009},
          {Event::Time, 7010, 0, Next::Resend},
          {Event::Resent, 7020},
          {Event::Time, 9020, 0, Next::GiveUp}},
         false, 2},
        {"answered after a resend", {{Event::Sent, 0}, {Event::Time, 2000, 0, Next::Resend}, {Event::Resent, 2010},
                                     {Event::Ack, 2100, 0, Next::Answered}},
         false, 1},
        {"asked for again, at once, twice; the third time given up",
         {{Event::Sent, 0},
          {Event::Refusal, 10, kNakResend, Next::Resend},
          {Event::Resent, 20},
          {Event::Refusal, 30, kNakResend, Next::Resend},
          {Event::Resent, 40},
          {Event::Refusal, 50, kNakResend, Next::GiveUp}},
         false, 2},
        {"denied: dropped", {{Event::Sent, 0}, {Event::Refusal, 10, kNakDenied, Next::Dropped}}, false, 0},
        {"refused with another cause: dropped too", {{Event::Sent, 0}, {Event::Refusal, 10, 0x02, Next::Dropped}},
         false, 0},
        {"asked for again after it was answered: awaited again", {{Event::Sent, 0}, {Event::Ack, 10, 0, Next::Answered},
                                                                 {Event::Refusal, 20, kNakResend, Next::Resend}},
         true, 1},
        {"asked for again with nothing sent", {{Event::Refusal, 10, kNakResend}}, false, 0},
        {"an answer with nothing owed", {{Event::Ack, 10}}, false, 0},
        {"sent back to back: the wait is over with the last answer",
         {{Event::Sent, 0}, {Event::Sent, 5}, {Event::Sent, 10}, {Event::Ack, 11}, {Event::Ack, 12},
          {Event::Ack, 13, 0, Next::Answered}},
         false, 0},
        {"sent back to back, one answer missing: the last is sent again",
         {{Event::Sent, 0}, {Event::Sent, 5}, {Event::Ack, 11}, {Event::Time, 2005, 0, Next::Resend},
          {Event::Resent, 2010}, {Event::Ack, 2020, 0, Next::Answered}},
         false, 1},
        {"the next packet starts the count of resends anew",
         {{Event::Sent, 0}, {Event::Time, 2000, 0, Next::Resend}, {Event::Resent, 2010},
          {Event::Ack, 2020, 0, Next::Answered}, {Event::Sent, 2030}},
         true, 0},
    };
    const Clock::time_point start{};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // A new wait for each row, so no count or owed answer carries over from the row before.
        AnswerWait wait(Milliseconds{2000});
        for (size_t i = 0; i < row.events.size(); ++i) {
            const Event& event = row.events[i];
            SCOPED_TRACE(i);
            const Clock::time_point at = start + Milliseconds{event.at};
            Next next = Next::Nothing;
            switch (event.what) {
                case Event::Sent: wait.Sent(AwaitedPacket{{0x01}, 1, false, "packet"}, at); break;
                case Event::Resent: wait.Resent(at); break;
                // Answers and refusals are passed without a time; their `at` only keeps the row
                // readable in order. Only sends, resends and expiry depend on the clock.
                case Event::Ack: next = wait.Acknowledged(); break;
                case Event::Refusal: next = wait.Refused(event.cause); break;
                case Event::Time: next = wait.Expire(at); break;
            }
            EXPECT_EQ(next, event.expected);
        }
        EXPECT_EQ(wait.Waiting(), row.waitingAtTheEnd);
        EXPECT_EQ(wait.Resends(), row.resendsAtTheEnd);
    }
}

// With a time-out of 300 ms, a packet sent at 50 is due at 350.
TEST(AnswerWait, TheDeadlineIsTheResponseTimeOutAfterTheLastByte) {
    AnswerWait wait(Milliseconds{300});
    const Clock::time_point at{Milliseconds{50}};
    EXPECT_FALSE(wait.Deadline().has_value());
    wait.Sent(AwaitedPacket{{0x01}, 1, false, "packet"}, at);
    EXPECT_EQ(wait.Deadline(), at + Milliseconds{300});
    // The deadline itself already counts as expired.
    EXPECT_EQ(wait.Expire(at + Milliseconds{300}), Next::Resend);
    // Asking for a resend clears the deadline, so time spent before the packet goes out again
    // cannot trigger a second request.
    EXPECT_FALSE(wait.Deadline().has_value());
    wait.Resent(at + Milliseconds{400});
    // Counted from the resend at 450, not from the first send or the expiry: 450 + 300 = 750.
    EXPECT_EQ(wait.Deadline(), at + Milliseconds{700});
    wait.Forget();
    EXPECT_FALSE(wait.Deadline().has_value());
    EXPECT_FALSE(wait.Last().has_value());
}

}  // namespace
}  // namespace vexa::sim
