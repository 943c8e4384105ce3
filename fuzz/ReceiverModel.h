// The rules of a command's reply and of a scan, with time in them, read
// plainly from what the engine sends and when, for the fuzzers to hold the
// library's receiver against. It walks the arrivals in time and says what
// the host must answer, deliver and end with, and when; it shares nothing
// with the receiver but the wire's constants and the checksum.
//
// The rules, as read here:
// - The reply window is 100 ms from the command's last byte; a command the
//   engine asks for again (a refusal of cause 0x01) goes again at once,
//   twice at most, each time with a window of its own. Whole, valid
//   packets from its start are judged in turn: an acknowledgement or a
//   refusal is the answer (cause 0x01: send again, 0x02: unknown, any
//   other: denied); a resend of the packet answered last is answered again;
//   decode data is the scan's (in the reply to start decode; denied in any
//   other); anything else is acknowledged. Once that run meets bytes that
//   are no packet, the answer is the first whole, valid acknowledgement or
//   refusal anywhere after them. No answer when the window ends (or 260
//   bytes are in): no answer when only whole packets came, else no valid
//   reply. After an acknowledgement of start decode, the scan goes on with
//   the decode data of the run and everything behind the answer.
// - In the scan every whole, valid packet is judged when its last byte
//   comes: a resend (retransmit bit) of the decode packet answered last,
//   unless a refusal is waiting for its resend, gets that answer again; an
//   engine's own answer is not answered; a part is acknowledged; a whole
//   decode is delivered, then acknowledged (denied when it could not be
//   delivered) and ends the scan; a decode that cannot be whole is denied
//   and ends it as malformed; anything else is acknowledged. Each of them
//   but the resend answered again, the engine's answer and a decode without
//   its code type is what a refusal waits for: the engine resends what it
//   sent, never an answer.
// - Unreadable bytes (a length below 4, a bad checksum, decode data without
//   its code type) and a packet whose bytes stop: once the line has been
//   quiet 50 ms (an engine sends a packet without pauses, so a silence
//   that long ends it however much was still to come), what is held is dropped and a refusal asks for it again, twice at most
//   for one packet; a third time ends the scan as malformed.
// - The scan waits until its time-out; once a part is in, or while a
//   refusal waits for its resend, until 2 s + a 257-byte packet's time +
//   300 ms after the last whole packet or refusal if that is later. With
//   bytes in flight or unreadable it goes on to the quiet line, but no
//   longer than a 257-byte packet's time and 50 ms past that deadline. It
//   ends as malformed when a part was in or a refusal waited, else with no
//   decode.
//
// Where the rules leave the order of two things that fall within a few
// milliseconds of each other (a byte and the quiet line, the deadline or
// the window's end), or whether bytes queued behind a packet once the
// deadline has gone by had begun on the line, the walk still goes on but
// says it is not exact.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "EngineScript.h"
#include "ReferenceFraming.h"

namespace vexa::model {

using script::Arrival;
using script::Bytes;

constexpr uint64_t kEngineResponse = 2000;
constexpr uint64_t kResendMargin = 300;
constexpr uint64_t kQuietLine = 50;
constexpr uint64_t kReplyWindow = 100;
constexpr size_t kReplyBytes = 260;
constexpr size_t kLongestPacket = 257;
constexpr int kMostRefusals = 2;
constexpr int kMostCommandResends = 2;
// Two things this close in time may come in either order.
constexpr uint64_t kClear = 3;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

enum class Answer { kAcknowledge, kResend, kDeny };
enum class Outcome {
    kAcknowledged,
    kResendCommand,
    kDenied,
    kUnknownCommand,
    kNoAnswer,
    kNoValidReply,
    kDecoded,
    kNotDelivered,
    kNoDecode,
    kMalformed
};

inline const char* NameOf(Answer answer) {
    static const char* const kNames[] = {"ack", "resend", "deny"};
    return kNames[static_cast<int>(answer)];
}
inline const char* NameOf(Outcome outcome) {
    static const char* const kNames[] = {"acknowledged", "resend-command", "denied",    "unknown",  "no-answer",
                                         "no-valid-reply", "decoded",      "not-delivered", "no-decode", "malformed"};
    return kNames[static_cast<int>(outcome)];
}

struct Remembered {
    Bytes packet;  // empty: none
    Answer answer = Answer::kAcknowledge;
};

struct Setup {
    bool reply = false;       // start decode's reply window first, from 0
    bool startsScan = true;   // the reply is start decode's
    uint64_t timeout = 1000;  // the scan's, from its start
    int baudRate = 9600;
    bool delivers = true;
    // The driver leaves bytes queued while it waits for the rest of a
    // packet (a read only when they are all there or the wait ends): the
    // host then sees a quiet line later than it fell. Exact only without it.
    bool waitsForTheRest = false;
    // The most the driver reads at once (0: all that is queued): a reply
    // is judged read by read.
    size_t mostRead = 0;
    Remembered remembered;
};

// The packet the scan before answered, from one byte of input: 0 none; else
// the menu's decode of that param (a part when bit 5 is set), denied when
// bit 7 is set.
inline Remembered RememberedOf(uint8_t byte) {
    Remembered remembered;
    if (byte == 0) return remembered;
    remembered.packet = script::MenuDecode(byte, (byte & 0x20) != 0);
    remembered.answer = (byte & 0x80) != 0 ? Answer::kDeny : Answer::kAcknowledge;
    return remembered;
}

// What the host does, in order, and when.
struct Step {
    enum Kind { kAnswer, kDeliver, kEnd } kind;
    uint64_t at;
    Answer answer = Answer::kAcknowledge;
    Outcome outcome = Outcome::kNoAnswer;
};

struct Expected {
    std::vector<Step> steps;  // the reply's, then the scan's
    bool exact = true;
    const char* inexact = "";
    bool scans = false;
    uint64_t scanStart = 0;
    uint64_t endsAt = 0;  // of the scan, or of the reply when there is no scan
    Outcome replyOutcome = Outcome::kNoAnswer;
    Outcome outcome = Outcome::kNoAnswer;
    bool delivered = false;
    uint8_t codeType = 0;
    Bytes data;
    Remembered remembered;  // after it all
    Bytes carried;          // what the reply held that is the scan's
};

inline std::string Transcript(const std::vector<Step>& steps) {
    std::ostringstream out;
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::kAnswer: out << NameOf(step.answer); break;
            case Step::kDeliver: out << "deliver"; break;
            case Step::kEnd: out << NameOf(step.outcome); break;
        }
        out << '@' << step.at << ' ';
    }
    return out.str();
}

using reference::Wire;

// How long the host waits for the engine to send a packet again.
inline uint64_t ResendWait(int baudRate) { return kEngineResponse + Wire(kLongestPacket, baudRate) + kResendMargin; }

inline bool IsResendOf(const Remembered& remembered, const Bytes& packet) {
    if (remembered.packet.empty() || packet.size() != remembered.packet.size()) return false;
    if ((packet[3] & reference::kRetransmitted) == 0) return false;
    for (size_t i = 0; i + 2 < packet.size(); ++i) {
        const uint8_t a = i == 3 ? packet[i] & ~reference::kRetransmitted : packet[i];
        const uint8_t b = i == 3 ? remembered.packet[i] & ~reference::kRetransmitted : remembered.packet[i];
        if (a != b) return false;
    }
    return true;
}

inline Outcome AnswerSays(const uint8_t* packet) {
    if (packet[1] == kOpcodeAcknowledge) return Outcome::kAcknowledged;
    const int cause = packet[0] > 4 ? packet[4] : -1;
    if (cause == kNakResend) return Outcome::kResendCommand;
    if (cause == kNakBadContext) return Outcome::kUnknownCommand;
    return Outcome::kDenied;
}

class Walk {
public:
    Walk(const Setup& setup, const std::vector<Arrival>& arrivals)
        : setup_(setup), arrivals_(arrivals), remembered_(setup.remembered) {}

    Expected Run() {
        size_t next = 0;
        uint64_t start = 0;
        Bytes carried;
        Bytes queued;
        if (setup_.reply) {
            if (!Reply(&next, &carried, &queued)) return Finish();
            start = expected_.endsAt;
        }
        expected_.scans = true;
        expected_.scanStart = start;
        expected_.carried = carried;
        Scan(start, next, Concat(carried, queued));
        return Finish();
    }

private:
    Expected Finish() {
        expected_.remembered = remembered_;
        return expected_;
    }

    void Inexact(const char* why) {
        if (!expected_.exact) return;
        expected_.exact = false;
        expected_.inexact = why;
    }
    void Apart(uint64_t a, uint64_t b, const char* why) {
        if (a != kNever && b != kNever && (a > b ? a - b : b - a) <= kClear) Inexact(why);
    }

    void Say(Answer answer, uint64_t at) {
        Step step{Step::kAnswer, at};
        step.answer = answer;
        expected_.steps.push_back(step);
    }
    void End(Outcome outcome, uint64_t at) {
        Step step{Step::kEnd, at};
        step.outcome = outcome;
        expected_.steps.push_back(step);
        expected_.outcome = outcome;
        expected_.endsAt = at;
    }

    static Bytes Concat(Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    // The reply windows: a command the engine asks for again is sent again
    // at once, twice at most, each time with a window of its own. True when
    // start decode was acknowledged, with the scan's bytes the reply held in
    // `carried`, what it left queued in `queued` and the first arrival not
    // yet come in `next`.
    bool Reply(size_t* next, Bytes* carried, Bytes* queued) {
        uint64_t start = 0;
        for (int resends = 0;; ++resends) {
            carried->clear();
            const Outcome outcome = Window(start, next, carried, queued);
            if (outcome == Outcome::kResendCommand && resends < kMostCommandResends) {
                start = expected_.endsAt;
                continue;
            }
            return outcome == Outcome::kAcknowledged && setup_.startsScan;
        }
    }

    // One window from `start`; `queued` holds what is queued at its start
    // and, when it ends, what it left queued.
    Outcome Window(uint64_t start, size_t* next, Bytes* carried, Bytes* queued) {
        const uint64_t end = start + kReplyWindow;
        Bytes reply;
        size_t run = 0;
        bool runBroken = false;
        uint64_t now = start;
        for (;;) {
            Bytes bytes;
            if (!queued->empty()) {
                bytes.swap(*queued);
            } else {
                if (*next == arrivals_.size()) break;
                const Arrival& arrival = arrivals_[*next];
                Apart(arrival.at, end, "a byte at the reply window's end");
                if (arrival.at >= end) break;
                bytes = arrival.bytes;
                now = arrival.at;
                ++*next;
            }
            size_t taken = std::min(kReplyBytes - reply.size(), bytes.size());
            if (setup_.mostRead != 0) taken = std::min(taken, setup_.mostRead);
            reply.insert(reply.end(), bytes.begin(), bytes.begin() + static_cast<long>(taken));
            if (taken < bytes.size() && reply.size() < kReplyBytes) {
                // The rest is read next, at once.
                queued->assign(bytes.begin() + static_cast<long>(taken), bytes.end());
            }
            // Bytes past the reply's room stay queued, and so does what came with them.
            const auto leaveQueued = [&] {
                queued->assign(bytes.begin() + static_cast<long>(taken), bytes.end());
                for (; *next < arrivals_.size() && arrivals_[*next].at <= now; ++*next) {
                    queued->insert(queued->end(), arrivals_[*next].bytes.begin(), arrivals_[*next].bytes.end());
                }
            };

            long answerAt = -1;
            while (!runBroken && run < reply.size()) {
                const size_t size = reference::WholePacketAt(reply.data(), reply.size(), run);
                if (size == 0) {
                    const bool inFlight =
                        reply[run] >= reference::kShortestLength && run + reply[run] + 2 > reply.size();
                    if (inFlight && setup_.waitsForTheRest) Inexact("a reply's packet in flight, read when whole");
                    runBroken = !inFlight;
                    break;
                }
                const Bytes packet(reply.begin() + static_cast<long>(run),
                                   reply.begin() + static_cast<long>(run + size));
                if (reference::IsAnswer(packet.data())) {
                    answerAt = static_cast<long>(run);
                    break;
                }
                run += size;
                if (IsResendOf(remembered_, packet)) {
                    Say(remembered_.answer, now);
                } else if (packet[1] != kOpcodeDecodeData) {
                    Say(Answer::kAcknowledge, now);
                } else if (setup_.startsScan) {
                    carried->insert(carried->end(), packet.begin(), packet.end());
                } else {
                    Say(Answer::kDeny, now);
                }
            }
            if (answerAt < 0) answerAt = reference::FirstAnswerAt(reply.data(), reply.size(), run);
            if (answerAt >= 0) {
                const uint8_t* answer = reply.data() + answerAt;
                const Outcome outcome = AnswerSays(answer);
                End(outcome, now);
                expected_.replyOutcome = outcome;
                if (outcome == Outcome::kAcknowledged) {
                    carried->insert(carried->end(), reply.begin() + answerAt + answer[0] + 2, reply.end());
                }
                leaveQueued();
                return outcome;
            }
            if (reply.size() == kReplyBytes) {
                leaveQueued();
                return EndReplyUnanswered(reply, now);
            }
        }
        return EndReplyUnanswered(reply, end);
    }

    Outcome EndReplyUnanswered(const Bytes& reply, uint64_t at) {
        const Outcome outcome = reference::WholePacketsOnly(reply.data(), reply.size()) ? Outcome::kNoAnswer
                                                                                         : Outcome::kNoValidReply;
        expected_.replyOutcome = outcome;
        End(outcome, at);
        return outcome;
    }

    // The scan ------------------------------------------------------------

    uint64_t Deadline() const {
        if (decode_.parts == 0 && !askedAgain_) return scanDeadline_;
        return std::max(scanDeadline_, lastPacketAt_ + ResendWait(setup_.baudRate));
    }

    void Settle() {
        askedAgain_ = false;
        refusals_ = 0;
    }

    // Judges a whole, valid packet; true when the scan is over.
    bool Judge(const Bytes& packet, uint64_t now) {
        lastPacketAt_ = now;
        if (!askedAgain_ && IsResendOf(remembered_, packet)) {
            Say(remembered_.answer, now);
            return false;
        }
        // The engine's own answer is no resend of anything: it ends no
        // refusal's wait.
        if (reference::IsAnswer(packet.data())) return false;
        switch (decode_.Take(packet.data())) {
            case reference::Taken::kTooShort: unreadable_ = true; return false;
            case reference::Taken::kPart:
                Settle();
                remembered_ = {packet, Answer::kAcknowledge};
                Say(Answer::kAcknowledge, now);
                return false;
            case reference::Taken::kDecode: {
                Settle();
                expected_.steps.push_back(Step{Step::kDeliver, now});
                expected_.delivered = true;
                expected_.codeType = decode_.codeType;
                expected_.data = decode_.data;
                const Answer answer = setup_.delivers ? Answer::kAcknowledge : Answer::kDeny;
                remembered_ = {packet, answer};
                Say(answer, now);
                End(setup_.delivers ? Outcome::kDecoded : Outcome::kNotDelivered, now);
                return true;
            }
            case reference::Taken::kRefused:
                Settle();
                remembered_ = {packet, Answer::kDeny};
                Say(Answer::kDeny, now);
                End(Outcome::kMalformed, now);
                return true;
            case reference::Taken::kOther:
                Settle();
                Say(Answer::kAcknowledge, now);
                return false;
        }
        return false;
    }

    // Bytes read at `now`; true when the scan is over.
    bool Read(const Bytes& bytes, uint64_t now) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint8_t byte = bytes[i];
            if (unreadable_) continue;  // dropped until the line is quiet
            if (held_.empty() && Deadline() <= now) {
                // Queued behind a packet when the deadline has gone by: begun
                // on the line, or not yet, as the bytes were handed over.
                Inexact("bytes queued behind a packet past the deadline");
                End(decode_.parts > 0 || askedAgain_ ? Outcome::kMalformed : Outcome::kNoDecode, now);
                return true;
            }
            if (held_.empty() && byte < reference::kShortestLength) {
                unreadable_ = true;
                continue;
            }
            held_.push_back(byte);
            if (held_.size() < static_cast<size_t>(held_[0]) + 2) continue;
            const Bytes packet = held_;
            held_.clear();
            if (!reference::CarriesItsChecksum(packet.data(), packet[0])) {
                unreadable_ = true;
                continue;
            }
            if (Judge(packet, now)) return true;
        }
        return false;
    }

    // What the quiet line or the deadline do before `arrival` (kNever: none
    // comes); true when the scan is over.
    bool Timers(uint64_t arrival) {
        for (;;) {
            if (unreadable_ || !held_.empty()) {
                const uint64_t quiet = lastByteAt_ + kQuietLine;
                const uint64_t lastChance =
                    std::max(Deadline() + Wire(kLongestPacket, setup_.baudRate) + kQuietLine, now_);
                const uint64_t first = std::min(quiet, lastChance);
                Apart(first, arrival, "a byte as the line falls quiet");
                if (first > arrival) return false;
                Apart(quiet, lastChance, "the quiet line at the last chance");
                if (!held_.empty() && setup_.waitsForTheRest) Inexact("bytes of a packet in flight left queued");
                if (quiet > lastChance) {
                    End(Outcome::kMalformed, lastChance);
                    return true;
                }
                if (refusals_ == kMostRefusals) {
                    End(Outcome::kMalformed, quiet);
                    return true;
                }
                ++refusals_;
                askedAgain_ = true;
                lastPacketAt_ = quiet;
                held_.clear();
                unreadable_ = false;
                Say(Answer::kResend, quiet);
                continue;
            }
            // A deadline gone by while a packet came ends the scan when it is judged.
            const uint64_t deadline = std::max(Deadline(), now_);
            Apart(deadline, arrival, "a byte at the deadline");
            if (deadline > arrival) return false;
            End(decode_.parts > 0 || askedAgain_ ? Outcome::kMalformed : Outcome::kNoDecode, deadline);
            return true;
        }
    }

    void Scan(uint64_t start, size_t next, const Bytes& carried) {
        scanDeadline_ = start + setup_.timeout;
        lastPacketAt_ = start;
        lastByteAt_ = start;
        now_ = start;
        if (Read(carried, start)) return;
        for (; next < arrivals_.size(); ++next) {
            const Arrival& arrival = arrivals_[next];
            if (Timers(arrival.at)) return;
            now_ = arrival.at;
            lastByteAt_ = arrival.at;
            if (Read(arrival.bytes, arrival.at)) return;
        }
        (void)Timers(kNever);
    }

    const Setup& setup_;
    const std::vector<Arrival>& arrivals_;
    Remembered remembered_;
    Expected expected_;

    reference::DecodeSoFar decode_;
    Bytes held_;
    bool unreadable_ = false;
    int refusals_ = 0;
    bool askedAgain_ = false;
    uint64_t scanDeadline_ = 0;
    uint64_t lastPacketAt_ = 0;
    uint64_t lastByteAt_ = 0;
    uint64_t now_ = 0;  // of the last bytes read
};

// Bytes that arrive at the same time are queued together.
inline std::vector<Arrival> Merged(const std::vector<Arrival>& arrivals) {
    std::vector<Arrival> merged;
    for (const Arrival& arrival : arrivals) {
        if (!merged.empty() && merged.back().at == arrival.at) {
            merged.back().bytes.insert(merged.back().bytes.end(), arrival.bytes.begin(), arrival.bytes.end());
        } else {
            merged.push_back(arrival);
        }
    }
    return merged;
}

inline Expected Expect(const Setup& setup, const std::vector<Arrival>& arrivals) {
    const std::vector<Arrival> merged = Merged(arrivals);
    return Walk(setup, merged).Run();
}

}  // namespace vexa::model
