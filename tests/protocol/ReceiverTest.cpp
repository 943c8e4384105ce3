// The receiver, fed (time, bytes) arrivals on a scripted line: each row says
// what the host must do, and when, as a transcript ("ack@10 deliver@20").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Packets.h"
#include "protocol/Receiver.h"

namespace {

using namespace vexa::packets;
using vexa::AnsweredPacket;
using vexa::Receiver;
using vexa::ReceiverStep;

// The line speed for these tests, save the last, which also runs at 115200. With 10 bits to a
// byte, a byte takes about 1.04 ms and a 257-byte packet 268 ms. Late ends such as malformed@2618
// contain that packet time, so another speed here would move them.
constexpr int kBaud = 9600;

// One burst on the scripted line: its bytes all become readable in the same millisecond, with no
// time spent per byte. A row that needs a packet to come slowly splits it into two arrivals.
struct Arrival {
    VEXA_ULONG at;  // milliseconds after the reply or the scan began
    Bytes bytes;
};

// The rows compare whole transcripts, so a word changed here fails the rows that use it. With no
// default case, a compiler can warn when a new enumerator has no name; the question mark is for a
// value outside the enumeration.
const char* AnswerName(vexa::Answer answer) {
    switch (answer) {
        case vexa::kAnswerAcknowledge: return "ack";
        case vexa::kAnswerResend: return "resend";
        case vexa::kAnswerDeny: return "deny";
    }
    return "?";
}

// Several endings lie close together. In a reply, no-answer means that nothing or just an event
// came, no-valid-reply that bytes came but no answer could be read from them. In a scan, no-decode
// means the time-out passed with no decode begun, malformed that something came and could not be
// made into a decode.
const char* OutcomeName(vexa::ReceiverOutcome outcome) {
    switch (outcome) {
        case vexa::kOutcomeAcknowledged: return "acknowledged";
        case vexa::kOutcomeResendCommand: return "resend-command";
        case vexa::kOutcomeDenied: return "denied";
        case vexa::kOutcomeUnknownCommand: return "unknown";
        case vexa::kOutcomeNoAnswer: return "no-answer";
        case vexa::kOutcomeNoValidReply: return "no-valid-reply";
        case vexa::kOutcomeDecoded: return "decoded";
        case vexa::kOutcomeNotDelivered: return "not-delivered";
        case vexa::kOutcomeNoDecode: return "no-decode";
        case vexa::kOutcomeMalformed: return "malformed";
    }
    return "?";
}

// Plays the line to the receiver as the library's loops do: a wait ends when
// the bytes it asks for are queued (any byte when it asks for none) or at its
// time; reads take no more than the receiver asks for.
class Line {
public:
    // Sorted by time because Wait and Release look no further than the next arrival. The sort is
    // stable, so arrivals of the same millisecond keep the order in which the row lists them.
    explicit Line(std::vector<Arrival> arrivals) : arrivals_(std::move(arrivals)) {
        std::stable_sort(arrivals_.begin(), arrivals_.end(),
                         [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    }

    // Runs until the receiver is done; the transcript of what it did.
    std::string Run(Receiver& receiver, bool delivers = true) {
        std::ostringstream out;
        // The limit stops a receiver that never gets done: the transcript then ends in "(runs on)"
        // and the comparison fails, where an endless loop would hang the test.
        for (int steps = 0; steps < 10000; ++steps) {
            // Polled again after each action with the same time, so several actions can share a
            // stamp, as in "deliver(6)@10 ack@10 decoded@10". The clock moves in Wait and nowhere
            // else.
            const ReceiverStep step = receiver.Poll(now_);
            switch (step.action) {
                case vexa::kActionSend: out << AnswerName(step.answer) << '@' << now_ << ' '; break;
                case vexa::kActionDeliver:
                    // The decode is fetched first and Delivered reports on it afterwards; the next
                    // Poll turns that report into the answer, ack for true and deny for false. The
                    // payload begins with the code type, so the 7 bytes of a decode of 012345
                    // print as deliver(6).
                    decode_ = receiver.Decode();
                    out << "deliver(" << decode_.payloadLength - 1 << ")@" << now_ << ' ';
                    receiver.Delivered(delivers);
                    break;
                case vexa::kActionDone: out << OutcomeName(step.outcome) << '@' << now_; return out.str();
                case vexa::kActionWait: Wait(receiver, step); break;
            }
        }
        return out.str() + "(runs on)";
    }

    // The clock, the queue and the place in the script outlast a Run, so a second Run on the same
    // line goes on where the first one stopped.
    VEXA_ULONG Now() const { return now_; }
    const vexa::FrameDecode& LastDecode() const { return decode_; }
    size_t Unread() const { return queued_.size(); }

private:
    // Moves the clock to whichever comes first, enough queued bytes or step.until, and then hands
    // the receiver at most one read.
    void Wait(Receiver& receiver, const ReceiverStep& step) {
        // With a request for no bytes, one byte is enough to end the wait. Taken as 0, it would
        // end the wait at once, and the clock would never move.
        const size_t wanted = step.bytesWanted > 0 ? static_cast<size_t>(step.bytesWanted) : 1;
        for (;;) {
            Release();
            if (queued_.size() >= wanted) break;
            // Strictly before the end: an arrival at exactly step.until does not cut the wait
            // short, but the Release after the loop still queues it, so it is part of the read
            // made at that moment.
            const bool arrivesFirst = next_ < arrivals_.size() && arrivals_[next_].at < step.until;
            if (!arrivesFirst) {
                // The maximum keeps the clock from running backwards when the receiver names a
                // time that is already past.
                now_ = std::max(now_, step.until);
                break;
            }
            now_ = std::max(now_, arrivals_[next_].at);
        }
        Release();
        // Bytes beyond the limit stay queued for a later wait. A negative limit is raised to 0
        // first, since the cast to size_t would turn it into a huge number and let everything
        // through.
        const size_t limit = static_cast<size_t>(std::max(receiver.ReadLimit(), 0));
        const size_t count = std::min(limit, queued_.size());
        // An empty read is not passed on; the receiver learns that its time has run out from the
        // next Poll.
        if (count == 0) return;
        receiver.Receive(queued_.data(), static_cast<int>(count), now_);
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<long>(count));
    }

    // Queues whatever has arrived by now, the present millisecond included. next_ only moves
    // forward, so an arrival is queued once.
    void Release() {
        while (next_ < arrivals_.size() && arrivals_[next_].at <= now_) {
            queued_.insert(queued_.end(), arrivals_[next_].bytes.begin(), arrivals_[next_].bytes.end());
            ++next_;
        }
    }

    std::vector<Arrival> arrivals_;
    size_t next_ = 0;
    // Arrived but not yet read by the receiver, oldest first.
    Bytes queued_;
    VEXA_ULONG now_ = 0;
    vexa::FrameDecode decode_{};
};

// Flips the lowest bit of one byte; the index must lie inside the packet. The byte sum then
// differs by one and the checksum no longer fits. In Corrupted(Ack(), 5) the byte is the
// checksum's own last one. Index 0 would change the length instead, and with it where the packet
// ends.
Bytes Corrupted(Bytes bytes, size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

// The same packet sent again: the retransmit bit set, its checksum anew.
Bytes Resent(const Bytes& packet) {
    // The old checksum is cut off because WithChecksum appends its own. The status bit has to be
    // set before that call, or the packet would come out damaged rather than resent.
    Bytes body(packet.begin(), packet.end() - 2);
    body[vexa::kStatusOffset] |= vexa::kStatusRetransmit;
    return WithChecksum(body);
}

// Cuts out a piece so that a packet can arrive in parts: Take(kUpcA, 0, 1) and Take(kUpcA, 1, 12)
// together are its 13 bytes. The sum of from and count must not exceed the packet's size.
Bytes Take(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

Bytes Refusal(uint8_t cause) { return EnginePacket(vexa::kOpcodeNegativeAcknowledge, {cause}); }

// What a receiver knows of the scan before: the packet as first sent and the answer it got. A
// Resent copy is recognised in spite of its changed status and checksum and gets that same answer,
// while the packet without the retransmit bit counts as a new decode. The packet must fit into the
// record's array.
AnsweredPacket Answered(const Bytes& packet, vexa::Answer answer) {
    AnsweredPacket answered{};
    std::memcpy(answered.bytes, packet.data(), packet.size());
    answered.size = static_cast<int>(packet.size());
    answered.answer = answer;
    return answered;
}

// 13 bytes: four of header, the code type, six digits and two of checksum. The rows cut and damage
// it by position; index 7, for instance, is the third digit.
const Bytes kUpcA = Decode(0x08, "012345");

std::string Repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}
// Neither an answer nor a decode, so it shows that a packet can be acknowledged without settling
// anything: a reply holding just this one still ends as no-answer@100.
const Bytes kEvent = EnginePacket(vexa::kOpcodeEvent, {0x01});

// One scan, begun at time 0. The fields after the transcript have defaults, so a row may stop
// there; rows fill the fields by position, so their order matters.
struct ScanRow {
    const char* legend;
    std::vector<Arrival> arrivals;
    std::string transcript;
    VEXA_ULONG timeout = 1000;
    bool delivers = true;
    AnsweredPacket answered = {};  // what the scan before answered last
};

TEST(Receiver, ScanRules) {
    // 600 bytes in parts of 250: the engine sends each part once the one
    // before is answered.
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(600), 250);
    // A decode whose second part carries the same bytes as its first.
    const Bytes twice(250, 'A');
    const std::vector<Bytes> same = DecodeParts(0x1C, Concat(twice, twice), 250);
    // 3901 bytes make 16 parts, 15 of 250 bytes and one of 151. The row expects 15
    // acknowledgements, for 3750 bytes, and a denial of the last part: the length is judged as the
    // parts add up.
    const Bytes tooLong = Concat(DecodeParts(0x1C, Numbered(3901), 250));
    // A readable packet with a good checksum, so its code type, 0x03 against the 0x1C of the
    // parts, is the one reason to deny it.
    const Bytes otherType = Decode(0x03, Bytes(10, 'x'));
    // Some times worked out: noise at 10 is refused after 50 ms of quiet, at 60. The wait for a
    // packet after an answer is 2568 ms at this speed, so a refusal at 60 ends as malformed@2628
    // and an acknowledgement at 50 as malformed@2618. Unreadable sendings at 10, 100 and 200 bring
    // refusals at 60 and 150, then malformed@250 in place of a third.
    const ScanRow rows[] = {
        {"a decode in one packet", {{10, kUpcA}}, "deliver(6)@10 ack@10 decoded@10"},
        {"nothing comes: the time-out", {}, "no-decode@1000"},
        {"a decode in three parts, each acknowledged at once",
         {{10, parts[0]}, {50, parts[1]}, {90, parts[2]}},
         "ack@10 ack@50 deliver(600)@90 ack@90 decoded@90"},
        {"part 1 resent after its acknowledgement was lost is answered again and adds nothing",
         {{10, parts[0]}, {2010, Resent(parts[0])}, {2050, parts[1]}, {2090, parts[2]}},
         "ack@10 ack@2010 ack@2050 deliver(600)@2090 ack@2090 decoded@2090"},
        {"a corrupted middle part is asked for again once the line is quiet",
         {{10, parts[0]}, {50, Corrupted(parts[1], 100)}, {110, Resent(parts[1])}, {150, parts[2]}},
         "ack@10 resend@100 ack@110 deliver(600)@150 ack@150 decoded@150"},
        {"after a refusal a part with the bytes of the one before is taken",
         {{10, same[0]}, {50, Corrupted(same[1], 100)}, {110, Resent(same[1])}},
         "ack@10 resend@100 deliver(500)@110 ack@110 decoded@110"},
        {"a noise byte before a decode: asked for again, the decode taken when it comes",
         {{10, {0x01}}, {100, kUpcA}}, "resend@60 deliver(6)@100 ack@100 decoded@100"},
        {"a noise byte that reads as a length swallows the decode behind it",
         {{10, Concat(Bytes{0x41}, kUpcA)}, {240, Resent(kUpcA)}}, "resend@110 deliver(6)@240 ack@240 decoded@240"},
        {"bytes that stop mid-packet", {{10, Take(kUpcA, 0, 5)}, {80, Resent(kUpcA)}},
         "resend@60 deliver(6)@80 ack@80 decoded@80"},
        {"a decode without its code type is asked for again",
         {{10, EnginePacket(vexa::kOpcodeDecodeData, {})}, {100, kUpcA}}, "resend@60 deliver(6)@100 ack@100 decoded@100"},
        {"three unreadable sendings of one packet end the scan",
         {{10, Corrupted(kUpcA, 7)}, {100, Corrupted(Resent(kUpcA), 7)}, {200, Corrupted(Resent(kUpcA), 7)}},
         "resend@60 resend@150 malformed@250"},
        {"no resend after a refusal: the wait for it, past the time-out",
         {{10, {0x01}}}, "resend@60 malformed@2628"},
        {"an event is acknowledged and dropped", {{10, kEvent}, {20, kUpcA}},
         "ack@10 deliver(6)@20 ack@20 decoded@20"},
        {"an engine's own answers are not answered", {{10, Ack()}, {15, Refusal(0x06)}, {20, kUpcA}},
         "deliver(6)@20 ack@20 decoded@20"},
        // The engine resends what it sent, never an answer: an answer of its
        // own is not the packet asked for again.
        {"an engine's answer after a refusal: the wait for the resend goes on",
         {{10, {0x01}}, {100, Ack()}, {1500, kUpcA}}, "resend@60 deliver(6)@1500 ack@1500 decoded@1500"},
        {"an engine's answers between unreadable sendings: still three for one packet",
         {{10, {0x01}}, {100, Ack()}, {110, {0x01}}, {200, Ack()}, {210, {0x01}}}, "resend@60 resend@160 malformed@260"},
        {"a decode that cannot be delivered is denied", {{10, kUpcA}}, "deliver(6)@10 deny@10 not-delivered@10", 1000,
         false},
        {"the last scan's decode resent is answered again, not delivered", {{10, Resent(kUpcA)}},
         "ack@10 no-decode@1000", 1000, true, Answered(kUpcA, vexa::kAnswerAcknowledge)},
        {"the last scan's denied decode resent is denied again", {{10, Resent(kUpcA)}, {30, kUpcA}},
         "deny@10 deliver(6)@30 ack@30 decoded@30", 1000, true, Answered(kUpcA, vexa::kAnswerDeny)},
        {"a decode sent again that was never answered is taken", {{10, Resent(kUpcA)}},
         "deliver(6)@10 ack@10 decoded@10"},
        {"a decode begun is waited for past the time-out", {{50, parts[0]}}, "ack@50 malformed@2618", 100},
        {"the engine's resend after the time-out is still taken",
         {{50, parts[0]}, {2050, Resent(parts[0])}, {2100, parts[1]}, {2150, parts[2]}},
         "ack@50 ack@2050 ack@2100 deliver(600)@2150 ack@2150 decoded@2150", 100},
        {"a packet in flight at the time-out is read to its end", {{99, Take(kUpcA, 0, 1)}, {110, Take(kUpcA, 1, 12)}},
         "deliver(6)@110 ack@110 decoded@110", 100},
        {"a decode too long is denied", {{10, tooLong}}, Repeated("ack@10 ", 15) + "deny@10 malformed@10"},
        {"a part of another code type is denied", {{10, parts[0]}, {50, otherType}}, "ack@10 deny@50 malformed@50"},
        {"an unreadable line that never falls quiet is not waited for past the deadline",
         [] {
             // A byte every 20 ms never leaves the 50 ms of quiet that a refusal waits for, so
             // none is sent. The scan ends 318 ms after its time-out of 1000, although the noise
             // goes on until 4990.
             std::vector<Arrival> noise;
             for (VEXA_ULONG at = 10; at < 5000; at += 20) noise.push_back({at, {0x01}});
             return noise;
         }(),
         "malformed@1318"},
    };
    for (const ScanRow& row : rows) {
        SCOPED_TRACE(row.legend);
        // A copy, because the row is const and the receiver writes the packets it answers into
        // this record.
        AnsweredPacket answered = row.answered;
        Receiver receiver(answered, kBaud);
        // Start 0 is also where a new Line's clock stands, so the times in the transcript count
        // from the start of the scan.
        receiver.StartScan(0, row.timeout);
        Line line(row.arrivals);
        EXPECT_EQ(line.Run(receiver, row.delivers), row.transcript);
    }
}

TEST(Receiver, DecodeInPartsIsWholeAndInOrder) {
    const Bytes data = Numbered(600);
    const std::vector<Bytes> parts = DecodeParts(0x1C, data, 250);
    AnsweredPacket answered{};
    Receiver receiver(answered, kBaud);
    receiver.StartScan(0, 1000);
    // Part 1 comes twice. Stored twice, it would make the payload 851 bytes long; the 601 expected
    // below are the code type and 600 bytes of data.
    Line line({{10, parts[0]}, {2010, Resent(parts[0])}, {2050, parts[1]}, {2090, parts[2]}});
    line.Run(receiver);
    const vexa::FrameDecode decode = line.LastDecode();
    ASSERT_EQ(decode.payloadLength, 601);
    EXPECT_EQ(decode.payload[0], 0x1C);
    // The length would be right even with parts swapped; this comparison is what shows their
    // order.
    EXPECT_EQ(Bytes(decode.payload + 1, decode.payload + 601), data);
    // The last packet answered is the decode's last, for a resend in the next scan.
    EXPECT_EQ(Bytes(answered.bytes, answered.bytes + answered.size), parts[2]);
    EXPECT_EQ(answered.answer, vexa::kAnswerAcknowledge);
}

struct ReplyRow {
    const char* legend;
    std::vector<Arrival> arrivals;
    std::string transcript;
    AnsweredPacket answered = {};
};

TEST(Receiver, ReplyRules) {
    // More garbage than the longest packet has bytes. It does contain the acknowledgement's
    // opcode, at index 33: 33 * 37 + 11 = 1232, less 4 * 256 is 208, or 0xD0. A receiver that
    // looked for that byte alone would report an acknowledgement.
    Bytes noise(260);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + 11);
    noise[1] = 0x00;  // no packet starts there
    // A readable answer ends the exchange at once, here at 8. Otherwise the receiver listens until
    // the window closes at 100, as more may follow; the 260 bytes of garbage are the exception and
    // end it at 8. Unlike a scan, a reply asks for nothing again: the damaged acknowledgement gets
    // no "resend".
    const ReplyRow rows[] = {
        {"the engine's acknowledgement", {{8, Ack()}}, "acknowledged@8"},
        {"nothing: no answer when the window ends", {}, "no-answer@100"},
        {"asked for again", {{8, Refusal(vexa::kNakResend)}}, "resend-command@8"},
        {"an unknown message", {{8, Refusal(vexa::kNakBadContext)}}, "unknown@8"},
        {"denied", {{8, Refusal(vexa::kNakDenied)}}, "denied@8"},
        {"a refusal of a cause the library does not know denies", {{8, Refusal(0x5A)}}, "denied@8"},
        {"a refusal with no cause denies", {{8, EnginePacket(vexa::kOpcodeNegativeAcknowledge, {})}}, "denied@8"},
        {"the byte 0xD0 alone is no answer", {{8, {0xD0}}}, "no-valid-reply@100"},
        {"a refusal followed by noise is a refusal", {{8, Concat(Refusal(vexa::kNakDenied), Bytes{0xD0})}}, "denied@8"},
        {"an acknowledgement with a bad checksum", {{8, Corrupted(Ack(), 5)}}, "no-valid-reply@100"},
        {"an acknowledgement cut short by the window", {{8, Take(Ack(), 0, 4)}}, "no-valid-reply@100"},
        {"only an event", {{8, kEvent}}, "ack@8 no-answer@100"},
        {"noise, then the acknowledgement", {{8, Concat(Bytes{0x13, 0xD0, 0x01, 0x02}, Ack())}}, "acknowledged@8"},
        {"a line at the wrong speed", {{8, noise}}, "no-valid-reply@8"},
        {"the first answer decides", {{8, Concat(Refusal(vexa::kNakDenied), Ack())}}, "denied@8"},
        {"an event before the acknowledgement is acknowledged", {{8, Concat(kEvent, Ack())}}, "ack@8 acknowledged@8"},
        {"a decode in the reply to a command that starts no scan is denied", {{8, Concat(kUpcA, Ack())}},
         "deny@8 acknowledged@8"},
        {"the last decode resent is answered again", {{8, Concat(Resent(kUpcA), Ack())}}, "ack@8 acknowledged@8",
         Answered(kUpcA, vexa::kAnswerAcknowledge)},
        {"packets after garbage are not answered", {{8, Concat({Bytes{0x02}, kEvent, Ack()})}}, "acknowledged@8"},
    };
    for (const ReplyRow& row : rows) {
        SCOPED_TRACE(row.legend);
        AnsweredPacket answered = row.answered;
        Receiver receiver(answered, kBaud);
        // With false the command starts no scan, so a new decode found in its reply is denied.
        // With true, as in the next test, the decode is kept for the scan that follows.
        receiver.StartReply(0, false);
        Line line(row.arrivals);
        EXPECT_EQ(line.Run(receiver), row.transcript);
    }
}

// The reply to start decode carries the scan's first bytes: a decode right
// behind the acknowledgement, or whole just before it, is the user's; the
// tail of something sent earlier is not.
TEST(Receiver, StartDecodesReplyCarriesTheScansBytes) {
    struct StartRow {
        const char* legend;
        Bytes reply;  // at 8 ms
        Bytes later;  // at 20 ms
        std::string transcript;
    };
    // These transcripts are those of the second Run, the scan. In the third row the nine tail
    // bytes are dropped and deliver(4) is NEXT. In the last, the six bytes behind the
    // acknowledgement and the seven at 20 make up the packet of 13.
    const StartRow rows[] = {
        {"a decode right behind the acknowledgement", Concat(Ack(), kUpcA), {}, "deliver(6)@8 ack@8 decoded@8"},
        {"a decode whole before the acknowledgement", Concat(kUpcA, Ack()), {}, "deliver(6)@8 ack@8 decoded@8"},
        {"the tail of an earlier packet before it is dropped",
         Concat({Take(kUpcA, 4, 9), Ack(), Decode(0x03, "NEXT")}), {}, "deliver(4)@8 ack@8 decoded@8"},
        {"the acknowledgement alone", Ack(), {}, "no-decode@1008"},
        {"part of a decode behind it, the rest later", Concat(Ack(), Take(kUpcA, 0, 6)), Take(kUpcA, 6, 7),
         "deliver(6)@20 ack@20 decoded@20"},
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.legend);
        AnsweredPacket answered{};
        // One receiver and one line serve both runs: what came along with the acknowledgement is
        // held by one or the other, and a new pair would lose it.
        Receiver receiver(answered, kBaud);
        receiver.StartReply(0, true);
        std::vector<Arrival> arrivals = {{8, row.reply}};
        if (!row.later.empty()) arrivals.push_back({20, row.later});
        Line line(arrivals);
        const std::string reply = line.Run(receiver);
        // Even a decode that came before the acknowledgement is neither delivered nor answered
        // during the reply. The scan below builds on this state, so a mismatch ends the test here.
        ASSERT_EQ(reply, "acknowledged@8");
        // The clock stands at 8 by now, and the scan's 1000 ms run from there: hence
        // no-decode@1008 and not 1000.
        receiver.StartScan(line.Now(), 1000);
        EXPECT_EQ(line.Run(receiver), row.transcript);
    }
}

// Reads never reach past the packet in flight, so every answer goes out
// before the next packet is read: a burst of packets is answered one by one.
TEST(Receiver, ABurstIsAnsweredPacketByPacket) {
    AnsweredPacket answered{};
    Receiver receiver(answered, kBaud);
    receiver.StartScan(0, 1000);
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(600), 250);
    // Five packets at the same moment. The two events and the first two parts give four times
    // ack@10; the third part completes the decode, which is delivered before that part's own
    // acknowledgement.
    Line line({{10, Concat({kEvent, parts[0], kEvent, parts[1], parts[2]})}});
    EXPECT_EQ(line.Run(receiver), "ack@10 ack@10 ack@10 ack@10 deliver(600)@10 ack@10 decoded@10");
    // The reads are limited, yet together they take the whole burst.
    EXPECT_EQ(line.Unread(), 0u);
}

// The engine's wait for an answer sets the host's: at 9600 baud, 2 s, a
// 257-byte packet's time (268 ms) and 300 ms; at 115200, 23 ms for the packet.
TEST(Receiver, TheWaitForAResendFollowsTheLineSpeed) {
    // At 10 bits a byte, rounded up, 2570 bits take 267.7 ms, so 268, or 22.3 ms, so 23. The part
    // is acknowledged at 50, which gives 50 + 2000 + 268 + 300 = 2618 and 50 + 2000 + 23 + 300 =
    // 2373.
    for (const auto& [baud, end] : {std::pair{9600, 2618u}, std::pair{115200, 2373u}}) {
        SCOPED_TRACE(baud);
        AnsweredPacket answered{};
        Receiver receiver(answered, baud);
        // The time-out of 100 passes long before either end: once a first part is taken, the wait
        // for the next one decides.
        receiver.StartScan(0, 100);
        Line line({{50, DecodeParts(0x1C, Numbered(600), 250)[0]}});
        EXPECT_EQ(line.Run(receiver), "ack@50 malformed@" + std::to_string(end));
    }
}

}  // namespace
