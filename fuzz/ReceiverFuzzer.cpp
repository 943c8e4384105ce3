// Fuzzes the receiver alone: an engine scripted from a small menu
// (EngineScript.h) sends decode parts, whole decodes, resends, events,
// answers, corrupted packets, noise and pieces of packets, with gaps of 0 to
// a few thousand milliseconds, at one of eight line speeds, after start
// decode's reply window (or another command's, sent again when the engine
// asks for it again) or straight into a scan. The receiver is driven as
// the library's loops drive it: a wait ends when bytes are queued or at its
// time (either as soon as any byte is queued and after 100 ms at most, as
// the serial link waits, or only once the bytes of the packet in flight it
// asks for are all queued), and a read takes no more than ReadLimit().
//
// Checked exactly against an independent walk of the rules
// (ReceiverModel.h): every answer (ack, resend, deny) and when it is due,
// the delivery and when it comes, the decode delivered (code type and every
// byte in order), the reply's and the scan's outcome and when each comes,
// and the packet remembered as answered. That is for inputs whose times
// stand clear of the thresholds: no byte within 3 ms of the quiet line, the
// deadline, the last chance or the reply window's end, no bytes queued
// behind a packet once the deadline has gone by, and, for the driver that
// waits for the rest of a packet, no packet in flight when the line falls
// quiet (that driver reads what came of it only when its wait ends, so the
// host sees the quiet line later than it fell).
//
// Checked as invariants for every input:
// - Poll never loops for ever: every wait moves time on or reads;
// - every wait's time is now or later, at most the reply window, or in the
//   scan its time-out or the resend wait, plus a 257-byte packet's time and
//   the quiet line, away;
// - the reply ends within its window; the scan ends no later than its
//   time-out or its last arrival, whichever is later, plus the resend wait
//   and twice a 257-byte packet's time and the quiet line;
// - a read never reaches past the packet in flight;
// - at most two refusals in a row without a readable whole packet between
//   (the engine's own answers resend nothing);
// - the decode delivered is made of whole, valid decode packets that were
//   on the line, in order, one code type, parts then a last one; it is
//   delivered once, then answered; the packet remembered is its last.
//
// Input: byte 0 flags (bit 0 start decode's reply first; bit 1 the delivery
// fails; bit 2 waits for the rest of a packet; bit 3 bytes paced through a
// FIFO; bits 4-6 the line's speed; bit 7 the clock 5 s before it wraps);
// byte 1 the scan's time-out, 100 + 39 b ms (at most 9999); byte 2 the
// packet the scan before answered (0: none; else the menu's decode of
// param b, bit 5 a part, bit 7 denied); byte 3 start decode's answer (bits
// 0-1: acknowledgement, none, refusal of cause 1, 2, 6 or 0x5A by bits 2-3,
// an acknowledgement cut short; bits 4-7: the items sent before it) and
// byte 4 its gap; byte 5 bit 0: the reply is another command's, which
// starts no scan, bit 1: reads take at most 257 bytes, as the library's
// loop reads; then items of three bytes (EngineScript.h), 64 at most.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "EngineScript.h"
#include "ReceiverModel.h"
#include "ReferenceFraming.h"
#include "platform/Platform.h"
#include "protocol/Receiver.h"

namespace {

using vexa::model::Answer;
using vexa::model::Outcome;
using vexa::model::Step;
using vexa::script::Arrival;
using vexa::script::Bytes;

constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr size_t kHeader = 6;
constexpr VEXA_ULONG kNearTheWrap = 0xFFFFFFFFu - 5000u;

std::string g_context;

void Fail(const char* what) {
    std::fprintf(stderr, "receiver: %s\n%s\n", what, g_context.c_str());
    std::abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

Answer AnswerOf(vexa::Answer answer) {
    switch (answer) {
        case vexa::kAnswerAcknowledge: return Answer::kAcknowledge;
        case vexa::kAnswerResend: return Answer::kResend;
        case vexa::kAnswerDeny: return Answer::kDeny;
    }
    Fail("an answer the receiver does not have");
    return Answer::kAcknowledge;
}

Outcome OutcomeOf(vexa::ReceiverOutcome outcome) {
    static const Outcome kOutcomes[] = {Outcome::kAcknowledged, Outcome::kResendCommand, Outcome::kDenied,
                                        Outcome::kUnknownCommand, Outcome::kNoAnswer,   Outcome::kNoValidReply,
                                        Outcome::kDecoded,      Outcome::kNotDelivered,  Outcome::kNoDecode,
                                        Outcome::kMalformed};
    const int index = static_cast<int>(outcome);
    if (index < 0 || index >= static_cast<int>(sizeof kOutcomes / sizeof kOutcomes[0])) Fail("an unknown outcome");
    return kOutcomes[index];
}

bool IsReplyOutcome(Outcome outcome) { return static_cast<int>(outcome) <= static_cast<int>(Outcome::kNoValidReply); }

// Frames what the scan read, as the rules do, from each refusal on: where
// packets end (no read may reach past one) and whether a readable whole
// packet came since the last refusal.
class ReadFraming {
public:
    void Start(const Bytes& carried) {
        known_ = true;
        Take(carried, false);
    }
    void Unknown() { known_ = false; }

    void Read(const Bytes& bytes) { Take(bytes, true); }

    void Refused() {
        inRow_ = settled_ || !known_ ? 1 : inRow_ + 1;
        Require(inRow_ <= vexa::model::kMostRefusals, "a third refusal in a row for one packet");
        known_ = true;
        settled_ = false;
        unreadable_ = false;
        held_.clear();
    }

private:
    void Take(const Bytes& bytes, bool oneRead) {
        if (!known_) return;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (unreadable_) return;
            if (held_.empty() && bytes[i] < vexa::reference::kShortestLength) {
                unreadable_ = true;
                return;
            }
            held_.push_back(bytes[i]);
            if (held_.size() < static_cast<size_t>(held_[0]) + 2) continue;
            if (oneRead && i + 1 < bytes.size()) Fail("a read reached past the packet in flight");
            const bool valid = vexa::reference::CarriesItsChecksum(held_.data(), held_[0]);
            const bool tooShort = held_[1] == vexa::kOpcodeDecodeData && held_[0] < vexa::reference::kShortestDecode;
            unreadable_ = !valid || tooShort;
            // The engine resends what it sent, never an answer.
            if (!unreadable_ && !vexa::reference::IsAnswer(held_.data())) {
                settled_ = true;
                inRow_ = 0;
            }
            held_.clear();
        }
    }

    bool known_ = false;
    bool unreadable_ = false;
    bool settled_ = false;
    int inRow_ = 0;
    Bytes held_;
};

struct Driver {
    Driver(vexa::Receiver& r, const std::vector<Arrival>& a, bool rest, size_t most, VEXA_ULONG base)
        : receiver(&r), arrivals(&a), waitsForTheRest(rest), mostRead(most), clockBase(base) {}

    vexa::Receiver* receiver;
    const std::vector<Arrival>* arrivals;
    bool waitsForTheRest;
    size_t mostRead;  // 0: no more than the receiver allows
    VEXA_ULONG clockBase;
    uint64_t now = 0;
    size_t next = 0;
    std::deque<uint8_t> queued;
    uint64_t lastArrival = 0;

    VEXA_ULONG Clock() const { return clockBase + static_cast<VEXA_ULONG>(now); }

    void Release() {
        while (next < arrivals->size() && (*arrivals)[next].at <= now) {
            queued.insert(queued.end(), (*arrivals)[next].bytes.begin(), (*arrivals)[next].bytes.end());
            lastArrival = (*arrivals)[next].at;
            ++next;
        }
    }

    // Waits as the step says; the bytes read, handed to the receiver.
    Bytes Wait(const vexa::ReceiverStep& step) {
        const uint64_t until = now + static_cast<VEXA_ULONG>(step.until - Clock());
        if (waitsForTheRest) {
            const size_t wanted = static_cast<size_t>(vexa::platform::BytesToWaitFor(step.bytesWanted));
            for (;;) {
                Release();
                if (queued.size() >= wanted) break;
                if (next < arrivals->size() && (*arrivals)[next].at < until) {
                    now = std::max(now, (*arrivals)[next].at);
                    continue;
                }
                now = std::max(now, until);
                break;
            }
        } else {
            Release();
            if (queued.empty()) {
                const uint64_t most = std::min(until, now + 100);
                now = next < arrivals->size() && (*arrivals)[next].at <= most ? (*arrivals)[next].at : most;
            }
        }
        Release();
        const int limit = receiver->ReadLimit();
        Require(limit >= 0, "a negative read limit");
        size_t count = std::min(static_cast<size_t>(limit), queued.size());
        if (mostRead != 0) count = std::min(count, mostRead);
        Bytes read(queued.begin(), queued.begin() + static_cast<long>(count));
        queued.erase(queued.begin(), queued.begin() + static_cast<long>(count));
        if (count > 0) receiver->Receive(read.data(), static_cast<int>(count), Clock());
        return read;
    }
};

vexa::Answer LibraryAnswer(Answer answer) {
    return answer == Answer::kAcknowledge ? vexa::kAnswerAcknowledge
           : answer == Answer::kResend    ? vexa::kAnswerResend
                                          : vexa::kAnswerDeny;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const uint8_t flags = data[0];
    vexa::model::Setup setup;
    setup.reply = (flags & 0x01) != 0;
    setup.delivers = (flags & 0x02) == 0;
    setup.waitsForTheRest = (flags & 0x04) != 0;
    const bool paced = (flags & 0x08) != 0;
    setup.baudRate = kBaudRates[flags >> 4 & 7];
    const VEXA_ULONG clockBase = (flags & 0x80) != 0 ? kNearTheWrap : 0;
    setup.startsScan = (data[5] & 0x01) == 0;
    setup.mostRead = (data[5] & 0x02) != 0 ? vexa::model::kLongestPacket : 0;
    setup.timeout = std::min<uint64_t>(100 + 39u * data[1], 9999);
    setup.remembered = vexa::model::RememberedOf(data[2]);

    // The engine's sendings, start decode's answer among them when there is
    // a reply.
    vexa::script::Script script(setup.baudRate, paced, setup.remembered.packet);
    vexa::script::AddItems(script, data + kHeader, size - kHeader, setup.reply, data[3], data[4]);
    const std::vector<Arrival>& arrivals = script.Arrivals();
    const vexa::model::Expected expected = vexa::model::Expect(setup, arrivals);
    g_context = "expected: " + vexa::model::Transcript(expected.steps) +
                (expected.exact ? "(exact)" : expected.inexact);

    vexa::AnsweredPacket answered{};
    vexa::ForgetAnswered(answered);
    if (!setup.remembered.packet.empty()) {
        std::memcpy(answered.bytes, setup.remembered.packet.data(), setup.remembered.packet.size());
        answered.size = static_cast<int>(setup.remembered.packet.size());
        answered.answer = LibraryAnswer(setup.remembered.answer);
    }
    vexa::Receiver receiver(answered, setup.baudRate);
    Driver driver(receiver, arrivals, setup.waitsForTheRest, setup.mostRead, clockBase);
    bool scanning = !setup.reply;
    if (setup.reply) {
        receiver.StartReply(driver.Clock(), setup.startsScan);
    } else {
        receiver.StartScan(driver.Clock(), static_cast<VEXA_ULONG>(setup.timeout));
    }

    const uint64_t resendWait = vexa::model::ResendWait(setup.baudRate);
    const uint64_t longest = vexa::model::Wire(vexa::model::kLongestPacket, setup.baudRate) + vexa::model::kQuietLine;
    std::vector<Step> steps;
    Bytes line;  // every byte read, in order
    ReadFraming framing;
    if (!setup.reply) framing.Start({});
    uint64_t scanStart = 0;
    uint64_t replyStart = 0;
    int commandResends = 0;
    bool delivered = false;
    bool answerAfterDelivery = false;
    Bytes decodeData;
    uint8_t codeType = 0;
    int idle = 0;
    for (int polls = 0;; ++polls) {
        Require(polls < 200000, "Poll runs on");
        const vexa::ReceiverStep step = receiver.Poll(driver.Clock());
        if (step.action == vexa::kActionSend) {
            Step said{Step::kAnswer, driver.now};
            said.answer = AnswerOf(step.answer);
            steps.push_back(said);
            if (said.answer == Answer::kResend) {
                Require(scanning, "a refusal in the reply");
                framing.Refused();
            }
            answerAfterDelivery = false;
            idle = 0;
            continue;
        }
        if (step.action == vexa::kActionDeliver) {
            Require(scanning && !delivered, "a second delivery, or one outside the scan");
            Require(receiver.ReadLimit() == 0, "reads allowed while a delivery is due");
            delivered = true;
            steps.push_back(Step{Step::kDeliver, driver.now});
            const vexa::FrameDecode decode = receiver.Decode();
            Require(decode.payloadLength >= 1 && decode.payloadLength <= 1 + vexa::kMostDecodeBytes,
                    "a decode's length out of range");
            codeType = decode.payload[0];
            decodeData.assign(decode.payload + 1, decode.payload + decode.payloadLength);
            receiver.Delivered(setup.delivers);
            const vexa::ReceiverStep answer = receiver.Poll(driver.Clock());
            Require(answer.action == vexa::kActionSend &&
                        AnswerOf(answer.answer) == (setup.delivers ? Answer::kAcknowledge : Answer::kDeny),
                    "a delivery not answered at once as it went");
            Step said{Step::kAnswer, driver.now};
            said.answer = AnswerOf(answer.answer);
            steps.push_back(said);
            answerAfterDelivery = true;
            continue;
        }
        if (step.action == vexa::kActionDone) {
            Step end{Step::kEnd, driver.now};
            end.outcome = OutcomeOf(step.outcome);
            steps.push_back(end);
            if (!scanning) {
                Require(IsReplyOutcome(end.outcome), "the reply ended as a scan does");
                Require(driver.now <= replyStart + vexa::model::kReplyWindow, "the reply outlasted its window");
                if (end.outcome == Outcome::kResendCommand && commandResends < vexa::model::kMostCommandResends) {
                    // The command goes again at once, with a window of its own.
                    ++commandResends;
                    replyStart = driver.now;
                    receiver.StartReply(driver.Clock(), setup.startsScan);
                    continue;
                }
                if (end.outcome != Outcome::kAcknowledged || !setup.startsScan) break;
                scanning = true;
                scanStart = driver.now;
                if (expected.exact) {
                    framing.Start(expected.carried);
                } else {
                    framing.Unknown();
                }
                receiver.StartScan(driver.Clock(), static_cast<VEXA_ULONG>(setup.timeout));
                continue;
            }
            Require(!IsReplyOutcome(end.outcome), "the scan ended as a reply does");
            Require((end.outcome == Outcome::kDecoded) == (delivered && setup.delivers) &&
                        (end.outcome == Outcome::kNotDelivered) == (delivered && !setup.delivers),
                    "the outcome says otherwise than the delivery");
            Require(!delivered || answerAfterDelivery, "something between the delivery's answer and the end");
            const uint64_t bound = std::max(scanStart + setup.timeout, driver.lastArrival) + 2 * longest + resendWait;
            Require(driver.now <= bound, "the scan outlasted its bound");
            break;
        }
        // A wait: now or later, and not for longer than the rules allow.
        const VEXA_ULONG ahead = step.until - driver.Clock();
        Require(ahead < 0x80000000u, "a wait for a time gone by");
        const uint64_t most = scanning ? std::max<uint64_t>(setup.timeout, resendWait) + longest
                                       : vexa::model::kReplyWindow;
        Require(ahead <= most, "a wait too long");
        const uint64_t before = driver.now;
        const Bytes read = driver.Wait(step);
        line.insert(line.end(), read.begin(), read.end());
        if (scanning) framing.Read(read);
        idle = read.empty() && driver.now == before ? idle + 1 : 0;
        Require(idle < 3, "Poll asks for a wait that neither reads nor lets time pass");
    }

    if (delivered) {
        vexa::reference::LinePackets packets(line);
        Require(packets.Make(codeType, decodeData), "the decode is not made of whole decode packets on the line");
        const Bytes last(answered.bytes, answered.bytes + std::max(answered.size, 0));
        Require(!last.empty() && vexa::reference::WholePacketsOnly(last.data(), last.size()) &&
                    last[1] == vexa::kOpcodeDecodeData && (last[3] & vexa::reference::kMoreParts) == 0 &&
                    answered.answer == LibraryAnswer(setup.delivers ? Answer::kAcknowledge : Answer::kDeny),
                "the packet remembered is not the decode's last, answered as it went");
    }

    const std::string got = vexa::model::Transcript(steps);
    g_context += "\ngot:      " + got;
    // FUZZ_SHOW=1 build/fuzz/fuzz/fuzz_receiver <file>: both walks, side by side.
    if (std::getenv("FUZZ_SHOW") != nullptr) std::fprintf(stderr, "%s\n", g_context.c_str());
    if (!expected.exact) return 0;
    Require(got == vexa::model::Transcript(expected.steps), "the receiver did otherwise than the rules");
    if (expected.delivered) {
        Require(codeType == expected.codeType && decodeData == expected.data, "the decode differs from the rules'");
    }
    const Bytes remembered(answered.bytes, answered.bytes + std::max(answered.size, 0));
    Require(remembered == expected.remembered.packet &&
                (remembered.empty() || answered.answer == LibraryAnswer(expected.remembered.answer)),
            "the packet remembered as answered differs from the rules'");
    return 0;
}
