// What the host does with what the engine sends, and when: the rules of a
// command's reply and of a scan, with time in them. It does no I/O: the
// caller hands it the bytes it read (Receive) and the time, and asks what
// to do next (Poll): wait for input until a time, send an answer, deliver
// the decode, or stop with an outcome.
//
// A command's reply (StartReply):
// - The reply window is 100 ms from the command's last byte, and ends as
//   soon as a whole, valid acknowledgement or refusal is in (the first one
//   decides): an acknowledgement takes the command; a refusal of cause 0x01
//   asks for it again; of cause 0x02 the engine does not know it; any other
//   cause denies it. A window with no answer ends with no answer when
//   nothing came but whole, valid packets, else with no valid reply (a line
//   at the wrong speed, noise, an answer cut short).
// - Packets before the answer need answers of their own: an event is
//   acknowledged; a resend of what the host answered last is answered again;
//   decode data is the scan's in the reply to start decode (a decode that
//   came just before the acknowledgement is the user's), and denied in any
//   other reply. Once the run of packets breaks, nothing more is answered;
//   the answer is looked for anywhere.
//
// A scan (StartScan, after start decode was acknowledged):
// - Bytes are framed by the frame reader. A part of a decode is
//   acknowledged at once: the engine waits for that before the next part.
//   A whole decode is delivered, then acknowledged, or denied when it could
//   not be delivered: the engine must hear an answer within its response
//   time-out, and a denied decode is dropped, not sent into the next scan.
// - A packet with the retransmit bit set that repeats the last decode packet
//   the host answered (in this scan or the one before) is answered again
//   and adds nothing: the engine resends what it did not hear answered.
//   After the host has asked for a packet again, the next whole, valid
//   packet is taken, whatever it repeats.
// - An event, or any other whole, valid packet that is neither an answer nor
//   decode data, is acknowledged and dropped.
// - Bytes that cannot be read (a bad checksum, a length below 4, a decode
//   shorter than its header, a packet whose bytes stop): once the line has
//   been quiet for 50 ms (the engine sends a packet without pauses; a USB
//   adapter holds bytes back for up to 16 ms), what is held is dropped and
//   the packet is asked for again (a refusal of cause 0x01). At most two
//   refusals for one packet; a third unreadable one ends the scan as
//   malformed.
// - The scan waits for a decode until its time-out. Once a decode has
//   begun, and after the host has asked for a packet again, it waits for the
//   next packet as long as the engine takes to resend one (its response
//   time-out, one packet's time on the line and a margin) from the last
//   packet, past its time-out if need be. A packet in flight then is read to
//   its end or to a quiet line. It ends as malformed when a decode had begun
//   or a packet asked for again never came, else with no decode.
// - A decode that cannot be whole (too long, a part of another code type)
//   is denied and ends the scan as malformed.
#pragma once

#include "FrameReader.h"

namespace vexa {

// The engine's patience and the line's quiet, as engines keep them.
enum ReceiverTiming {
    // An engine resends a packet it hears no answer to after this long (its
    // default host response time-out; engines set longer are not waited for).
    kEngineResponseMilliseconds = 2000,
    kResendMarginMilliseconds = 300,
    // A silence this long ends a packet: more than a USB adapter's latency
    // timer (16 ms), well within what the engine waits for an answer.
    kQuietLineMilliseconds = 50,
    kReplyWindowMilliseconds = 100
};

// Refusals for one packet before the scan gives it up.
enum { kMostResendRequests = 2 };

// What the host answers a packet from the engine with.
enum Answer {
    kAnswerAcknowledge,  // 0xD0
    kAnswerResend,       // 0xD1 cause 0x01: it could not be read, send it again
    kAnswerDeny          // 0xD1 cause 0x06: denied, drop it
};

// The last decode packet the host answered, and how. Kept from one scan to
// the next, by whoever keeps the link.
struct AnsweredPacket {
    Byte bytes[kLongestPacket];
    int size;  // 0: none
    Answer answer;
};

void ForgetAnswered(AnsweredPacket& answered);

// True when `packet` (of `size` bytes, whole and valid) is a resend of the
// packet answered: the retransmit bit set, and every byte before the
// checksum the same but that bit.
bool IsResendOf(const AnsweredPacket& answered, const Byte* packet, int size);

enum ReceiverAction {
    kActionWait,     // wait for input until `until`
    kActionSend,     // send `answer` now (its wake-up byte, no pause)
    kActionDeliver,  // a whole decode is in: deliver Decode(), then say Delivered
    kActionDone      // it is over; `outcome` says how
};

enum ReceiverOutcome {
    kOutcomeAcknowledged,    // the engine took the command
    kOutcomeResendCommand,   // the engine asks for the command again
    kOutcomeDenied,          // the engine refused the command
    kOutcomeUnknownCommand,  // the engine does not know the command
    kOutcomeNoAnswer,        // nothing answered the command in its window
    kOutcomeNoValidReply,    // bytes came, but no valid answer among them
    kOutcomeDecoded,         // a decode was taken, delivered and acknowledged
    kOutcomeNotDelivered,    // a decode was taken, could not be delivered, and was denied
    kOutcomeNoDecode,        // the scan's time-out ran out
    kOutcomeMalformed        // what came could not be read, even when asked for again
};

struct ReceiverStep {
    ReceiverAction action;
    VEXA_ULONG until;         // kActionWait: the time to wait until
    int bytesWanted;          // kActionWait: bytes still to come of the packet in flight; 0: any
    Answer answer;            // kActionSend
    ReceiverOutcome outcome;  // kActionDone
};

class Receiver {
public:
    // `answered` outlives the receiver; `baudRate` times the line.
    Receiver(AnsweredPacket& answered, int baudRate);

    // A command's reply, from its last byte written at `now`. `startsScan`
    // for start decode: decode data before the acknowledgement is the scan's.
    void StartReply(VEXA_ULONG now, bool startsScan);
    // The scan after start decode's acknowledgement, with what came behind it.
    void StartScan(VEXA_ULONG now, VEXA_ULONG timeoutMs);

    // The most bytes to read for Receive now: no more than the packet in
    // flight needs, so that every answer goes out before the next packet is
    // read; 0 while an action is due.
    int ReadLimit() const;
    // Bytes read at `now` (at most ReadLimit()).
    void Receive(const Byte* bytes, int count, VEXA_ULONG now);
    // What to do now. A send is handed out once; the others stay until
    // something changes.
    ReceiverStep Poll(VEXA_ULONG now);

    // After kActionDeliver: the decode to deliver.
    FrameDecode Decode() const { return frame_.Decode(); }
    // After kActionDeliver: whether the application has the decode (for key
    // strokes, once the display has taken the first keys).
    void Delivered(bool delivered);

private:
    enum Phase { kPhaseIdle, kPhaseReply, kPhaseScan };
    enum { kReplyCapacity = 260 };

    ReceiverStep PollReply(VEXA_ULONG now);
    ReceiverStep PollScan(VEXA_ULONG now);
    ReceiverStep FinishReply(const Byte* answer, int end);
    // Bytes still to come of the reply's packet in flight; 0 when none is.
    int ReplyInFlight() const;
    int TakeScanBytes(const Byte* bytes, int count, VEXA_ULONG now);
    void JudgePacket(VEXA_ULONG now);
    void Remember(const Byte* packet, int size, Answer answer);
    void Settle();
    void Send(Answer answer);
    void SendThenEnd(Answer answer, ReceiverOutcome outcome);
    void Carry(const Byte* bytes, int count);
    VEXA_ULONG Deadline() const;
    VEXA_ULONG ResendWait() const;
    ReceiverStep Done(ReceiverOutcome outcome);

    AnsweredPacket* answered_;
    int baudRate_;
    Phase phase_;

    // What is due: one answer to send, a delivery, or the end.
    bool sendDue_;
    Answer answerDue_;
    bool endAfterSend_;
    bool delivering_;
    bool done_;
    ReceiverOutcome outcome_;

    // The reply window.
    Byte reply_[kReplyCapacity];
    int replyCount_;
    int replyJudged_;   // bytes of the reply judged packet by packet
    bool replyInRun_;   // the reply so far is a run of packets
    bool startsScan_;
    VEXA_ULONG replyEnds_;

    // Bytes that came with the reply but are the scan's.
    Byte carry_[kReplyCapacity];
    int carryCount_;
    int carryTaken_;

    // The scan.
    FrameReader frame_;
    Byte decodePacket_[kLongestPacket];  // the last packet of the decode being delivered
    int decodePacketSize_;
    VEXA_ULONG scanDeadline_;
    VEXA_ULONG lastByteAt_;
    VEXA_ULONG lastPacketAt_;  // or the last refusal
    int refusals_;             // for the packet now awaited
    bool askedAgain_;          // a refusal is not yet followed by a whole, valid packet
};

}  // namespace vexa
