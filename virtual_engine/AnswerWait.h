// The engine's wait for the host's answer to what it sends that needs one
// (decode data, events), as engines keep it: a packet the host neither
// acknowledges nor refuses within the response time-out is sent again,
// marked with the retransmit bit, at most twice; then the engine declares a
// transmit error and gives it up. A refusal asking for the packet again
// (cause 01) has it sent again at once, counted among those two; a refusal
// of any other cause (06, denied) drops it. Packets sent back to back each
// need their answer, in order: the wait is over when the last is answered.
// Answers in, what to do out; no I/O, the time passed in.
#pragma once

#include <optional>
#include <string>

#include "Wire.h"

namespace vexa::sim {

// What the engine keeps of a packet it waits to have answered.
struct AwaitedPacket {
    Bytes again;         // what goes out when it is sent again
    uint64_t scan = 0;   // the scan it belongs to
    bool isEvent = false;
    std::string name;    // for the log: "decode part 2/4, Code 128", "event"
};

class AnswerWait {
public:
    static constexpr int kMostResends = 2;
    static constexpr Milliseconds kDefaultResponseTimeout{2000};

    explicit AnswerWait(Clock::duration responseTimeout = kDefaultResponseTimeout)
        : responseTimeout_(responseTimeout) {}

    enum class Next {
        Nothing,   // the answer changes nothing: none was owed, or more are
        Answered,  // every packet sent is answered: the wait is over
        Resend,    // send Last() again now, then call Resent
        GiveUp,    // no answer after two resends: a transmit error, the wait is over
        Dropped,   // the host refused it: the wait is over
    };

    // A packet that needs an answer has gone out whole at `at`.
    void Sent(AwaitedPacket packet, Clock::time_point at);
    // Last() has gone out again, whole, at `at`: the time-out runs anew.
    void Resent(Clock::time_point at);

    Next Acknowledged();
    // A refusal of cause 01 asks for the last packet again, even one that
    // was answered already (it is then awaited again); none when no packet
    // has been sent since Forget.
    Next Refused(uint8_t cause);
    // Resend or GiveUp once the response time-out has passed by `now`.
    Next Expire(Clock::time_point now);
    // When Expire next acts; none while nothing is owed or a resend is on
    // its way.
    std::optional<Clock::time_point> Deadline() const { return deadline_; }

    bool Waiting() const { return owed_ > 0; }
    // The last packet sent, answered or not.
    const std::optional<AwaitedPacket>& Last() const { return last_; }
    int Resends() const { return resends_; }
    // Nothing owed, nothing remembered.
    void Forget();

private:
    // The wait's end: nothing owed.
    Next Over(Next why);
    Next ResendOrGiveUp();

    Clock::duration responseTimeout_;
    int owed_ = 0;
    int resends_ = 0;  // of Last()
    std::optional<AwaitedPacket> last_;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace vexa::sim
