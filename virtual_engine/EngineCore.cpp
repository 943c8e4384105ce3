/*
 * Drives the simulated engine as a state machine over the times passed in. Host bytes pass through
 * Receive and the framer to HandlePacket, which plans a reply, lets armed faults shape it and puts
 * it on output_; a scan's segments go onto the same schedule. Step expires what is overdue, takes
 * the bytes now due and hands completed segments to Finished, which starts the wait for the host's
 * answer. An answer, refusal or time-out comes back through Follow, and Proceed then sends the
 * next packet, begins a held scan or ends the current one.
 */
#include "EngineCore.h"

#include <algorithm>
#include <cstdio>

namespace vexa::sim {

namespace {

// Packets kept for ReceivedPackets / SentPackets; the oldest go first.
constexpr size_t kHistoryLimit = 10000;

// What the log calls each kind of segment, in SegmentKind order.
constexpr const char* kSegmentLabels[] = {
    "acknowledgement",
    "negative acknowledgement (resend)",
    "negative acknowledgement (unknown command)",
    "negative acknowledgement (denied)",
    "negative acknowledgement (refused)",
    "reply revision",
    "garbage",
    "noise",
    "event, decode",
    "decode",
    "sent again",
};

// There is no bounds check, so a new SegmentKind needs its label at the matching place in the
// table.
const char* LabelOf(SegmentKind kind) { return kSegmentLabels[static_cast<size_t>(kind)]; }

const char* SpeedNote(const Segment& segment) { return segment.wrongSpeed ? ", at the wrong line speed" : ""; }

// Reply::None also lands in the default branch; HandlePacket returns before that plan is sent.
ReplyPlan PlanReply(Reply reply) {
    switch (reply) {
        case Reply::Resend: return {SegmentKind::Resend, NegativeAcknowledgePacket(kNakResend)};
        case Reply::Unknown: return {SegmentKind::BadContext, NegativeAcknowledgePacket(kNakBadContext)};
        case Reply::Denial: return {SegmentKind::Denial, NegativeAcknowledgePacket(kNakDenied)};
        case Reply::Revision: return {SegmentKind::Revision, ReplyRevisionPacket()};
        default: return {SegmentKind::Acknowledge, AcknowledgePacket()};
    }
}

Barcode Shortened(Barcode barcode) {
    if (barcode.data.size() > kLongestBarcodeData) barcode.data.resize(kLongestBarcodeData);
    return barcode;
}

std::string PartName(const DecodeStep& step) {
    return "part " + std::to_string(step.part) + "/" + std::to_string(step.parts);
}

// "decode data, Code 128", "decode data, bare", "decode part 2/4, QR Code".
std::string DecodeLabel(const DecodeStep& step) {
    const std::string symbology = NameForCodeType(step.barcode.codeType);
    std::string label = step.parts > 1 ? "decode " + PartName(step) : "decode data";
    if (!step.asPacket) label += ", bare";
    return symbology.empty() ? label : label + ", " + symbology;
}

// An empty time means "never", so the other one wins; two empty times give an empty result.
std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

EngineCore::EngineCore(const Options& options)
    : defaultDelay(options.defaultDelay),
      logging_(options.logToStderr || options.log),
      partSize_(options.partSize),  // DecodeParts keeps it within one packet
      waitForHost_(!options.continuous),
      events_(options.events),
      output_(ByteTime(options.baud, options.pace), options.arrival),
      answers_(options.responseTimeout),
      lowPower_(options.sleepAfter),
      defaultBarcode_(Shortened(options.defaultBarcode)),
      faultSettings_(options.faults),
      random_(options.faults.seed) {}

void EngineCore::StopWaiting() {
    // The name has to be read before Forget ends the wait.
    if (answers_.Waiting()) Log("no longer waiting for the answer to " + answers_.Last()->name);
    answers_.Forget();
    output_.DropKind(SegmentKind::Retransmission);
    resendOnItsWay_ = false;
}

// Resets the protocol state only: queued bar codes, armed faults, counters and histories survive.
// lastScan_ keeps counting too, so a scan after power-on never shares a number with one from
// before.
void EngineCore::PowerOn(Clock::time_point now) {
    machine_.PowerOn();
    vanished = false;
    EndScan();
    output_.Clear(now);
    answers_.Forget();
    resendOnItsWay_ = false;
    lowPower_.PowerOn(now);
    framer_.Clear();
    hangUpAt_.reset();
}

// --- Input ---------------------------------------------------------------

void EngineCore::Receive(const uint8_t* bytes, size_t count, Clock::time_point now) {
    // Counted ahead of the hang-up check, so bytes that arrive while the engine is vanishing show
    // in the total although nothing handles them.
    counters.bytesReceived += count;
    if (hangUpAt_) return;  // the engine is going away
    // Taken before Hear, which can change the sleep state; otherwise a wake-up could go uncounted.
    const bool wasAsleep = lowPower_.Asleep();
    const size_t lost = lowPower_.Hear(count, now);
    if (wasAsleep) {
        ++counters.wakeUps;
        Log("woke up");
    }
    if (lost > 0) {
        counters.bytesLostWaking += lost;
        Log("rx lost " + Hex(bytes, lost) + " (waking: nothing is heard in the first " +
            std::to_string(LowPower::kDeafAfterWaking.count()) + " ms)");
    }
    // Only the bytes after the lost ones are framed: with 5 bytes received and 2 lost, the framer
    // gets 3, starting at the third. One call may complete several packets, handled in order.
    for (Framed& framed : framer_.Feed(bytes + lost, count - lost, now)) Handle(std::move(framed), now);
}

void EngineCore::Handle(Framed framed, Clock::time_point now) {
    switch (framed.what) {
        case Framed::What::CannotStart:
            ++counters.bytesDiscarded;
            Log("rx dropped " + Hex(framed.bytes) + " (cannot start a packet)");
            break;
        case Framed::What::Unfinished:
            counters.bytesDiscarded += framed.bytes.size();
            Log("rx dropped " + Hex(framed.bytes) + " (unfinished packet)");
            break;
        case Framed::What::Packet: HandlePacket(framed.bytes, true, now); break;
        case Framed::What::BadChecksum: HandlePacket(framed.bytes, false, now); break;
    }
}

void EngineCore::HandlePacket(const Bytes& packet, bool checksumMatches, Clock::time_point now) {
    // Comes before Remember and the counters, so a lost acknowledgement appears in neither the
    // received history nor packetsReceived; only its bytes were counted.
    if (checksumMatches && LoseAcknowledgement(packet)) return;
    Remember(&received, packet);
    const uint8_t opcode = packet[kOpcodeOffset];
    // Handled on a copy: a fault may refuse the command, which then does not act.
    CommandMachine handled = machine_;
    const CommandOutcome outcome = handled.Handle(packet, checksumMatches);
    if (checksumMatches) {
        ++counters.packetsReceived;
        ++counters.receivedByOpcode[opcode];
        const std::string note = *outcome.note == '\0' ? "" : std::string(", ") + outcome.note;
        Log("rx " + Hex(packet) + "  " + OpcodeName(opcode) + note);
    } else {
        ++counters.badChecksums;
        Log("rx " + Hex(packet) + "  bad checksum");
    }
    ReplyPlan reply = PlanReply(outcome.reply);
    // A damaged command is not one the faults act on, nor is an answer.
    std::vector<Fault> acted;
    // A fault armed once therefore stays armed through damaged packets and the host's own answers,
    // until a command that gets a reply comes along.
    if (checksumMatches && outcome.reply != Reply::None) acted = ShapeReply(reply);
    // Returning here skips the assignment to machine_, so settings changed on the copy are
    // discarded and no scan starts or ends. The faults that caused the refusal still count as
    // used.
    if (reply.commandRefused) {
        Answer(std::move(reply), now);
        Consume(acted);
        return;
    }
    // The new state must be in place before StartScan, which reads the packet mode and the scan
    // time-out from machine_.
    machine_ = handled;
    if (outcome.scan == ScanChange::End) {
        // The host wants no more of this scan: what waits for its answer
        // is given up with it. (A new start decode keeps the wait: the
        // packet on the line is still owed its answer.)
        EndScan();
        StopWaiting();
    }
    if (outcome.hostAcknowledged) HostAcknowledged(now);
    if (outcome.hostRefusal) HostRefused(*outcome.hostRefusal, now);
    // The host's answers get no reply themselves. Nothing needs consuming either, as acted is
    // filled only for commands that have a reply.
    if (outcome.reply == Reply::None) return;

    // The scan is timed from the end of the reply's last byte, so its packets follow the reply on
    // the line. A withheld reply is never scheduled, and the scan then counts from now.
    const Clock::time_point replyEnd = reply.withheld ? now : Answer(std::move(reply), now);
    if (outcome.scan == ScanChange::Start) StartScan(replyEnd, &acted);
    // Has to follow StartScan: disarming a one-time fault earlier would keep it from shaping the
    // scan as well as the reply.
    Consume(acted);
}

Clock::time_point EngineCore::Answer(ReplyPlan reply, Clock::time_point at) {
    ShapingContext context{faultSettings_, random_};
    Segment segment;
    segment.kind = reply.kind;
    segment.notBefore = at + reply.delay;
    segment.wrongSpeed = reply.wrongSpeed;
    segment.bytes = reply.wrongSpeed ? AtWrongSpeed(context) : std::move(reply.bytes);
    // Worked out while the segment still owns its bytes; the next line moves them away.
    const Clock::time_point end = output_.EndIfQueued(segment.notBefore, segment.bytes.size());
    output_.Schedule(std::move(segment));
    return end;
}

// --- The host's answers ---------------------------------------------------

bool EngineCore::LoseAcknowledgement(const Bytes& packet) {
    // Matches by position: the acknowledgement is lost when exactly as many answers have been
    // taken for this scan as acknowledgementToLose_ says. With 2, the first two pass and the third
    // is lost. An answer owed to an earlier scan's packet never matches.
    if (packet[kOpcodeOffset] != kOpcodeAcknowledge || !acknowledgementToLose_ || !answers_.Waiting() ||
        answers_.Last()->scan != activeScan_ || answersTaken_ != *acknowledgementToLose_) {
        return false;
    }
    acknowledgementToLose_.reset();
    ++counters.acknowledgementsLost;
    Log("rx " + Hex(packet) + "  acknowledgement, lost on the line (fault: lost-ack)");
    return true;
}

void EngineCore::HostAcknowledged(Clock::time_point now) {
    // Counted before Follow, which can end the scan and set the count back to zero. Answers to a
    // replaced scan's packet are left out, or the position used by LoseAcknowledgement would
    // shift.
    if (answers_.Waiting() && answers_.Last()->scan == activeScan_) ++answersTaken_;
    Follow(answers_.Acknowledged(), now);
}

// Only resend requests are filtered here; any other cause goes straight to the wait, which decides
// what becomes of the packet.
void EngineCore::HostRefused(uint8_t cause, Clock::time_point now) {
    if (cause == kNakResend) {
        // Asked for again while it is already on its way, or while the
        // scan's next packet is: that one is what the host gets.
        if (resendOnItsWay_) return;
        if (!answers_.Waiting() && activeScan_ != 0 && output_.Holds(activeScan_)) return;
        if (!answers_.Last()) Log("asked for again, but nothing of this scan has gone out");
    }
    Follow(answers_.Refused(cause), now);
}

// Carries out the verdict of answers_. Nothing and Resend return early because the wait is not
// over; the other outcomes end it and fall through to Proceed. `last` is dereferenced only for
// outcomes that concern a packet already sent.
void EngineCore::Follow(AnswerWait::Next next, Clock::time_point now) {
    const std::optional<AwaitedPacket>& last = answers_.Last();
    switch (next) {
        case AnswerWait::Next::Nothing: return;
        case AnswerWait::Next::Answered: break;
        case AnswerWait::Next::Resend: {
            Segment again;
            again.kind = SegmentKind::Retransmission;
            again.notBefore = now;
            again.bytes = last->again;
            again.step.whole = last->again;
            output_.Schedule(std::move(again));
            // Blocks further resend requests until Finished sees the retransmission go out, so a
            // host that asks twice gets one copy. The wait is restarted there, not here.
            resendOnItsWay_ = true;
            return;
        }
        case AnswerWait::Next::GiveUp:
            ++counters.transmitErrors;
            Log("transmit error: " + last->name + " not answered after " + std::to_string(AnswerWait::kMostResends) +
                " resends; given up");
            break;
        case AnswerWait::Next::Dropped:
            ++counters.packetsDropped;
            Log("the host refused " + last->name + ": dropped");
            break;
    }
    // A refused or unanswered event does not end the scan: its decode still goes out through
    // Proceed. Nor does a packet of an earlier scan end the scan that replaced it.
    if (next != AnswerWait::Next::Answered && !last->isEvent && last->scan == activeScan_) {
        // A decode is whole or nothing: the rest of it goes with its packet.
        ++counters.decodesAbandoned;
        Log("decode abandoned");
        EndScan();
    }
    Proceed(now);
}

// Moves the active scan on by one step when no answer is outstanding. A held run goes first, since
// it has sent nothing yet and has to Begin before it can Continue.
void EngineCore::Proceed(Clock::time_point now) {
    if (answers_.Waiting() || activeScan_ == 0) return;
    if (runHeldFrom_) {
        // Copied out before the reset, as BeginRun still needs the time.
        const Clock::time_point from = *runHeldFrom_;
        runHeldFrom_.reset();
        answers_.Forget();  // what is asked for again from now on is of this scan
        BeginRun(from);
        return;
    }
    if (!run_) return;
    std::vector<Segment> next = run_->Continue(now);
    if (!next.empty()) {
        Schedule(std::move(next));
    } else if (run_->Done() && !output_.Holds(activeScan_)) {
        EndScan();  // every packet of the scan went out and was answered
    }
}

// --- Faults --------------------------------------------------------------

std::vector<Fault> EngineCore::ShapeReply(ReplyPlan& reply) {
    ShapingContext context{faultSettings_, random_};
    std::vector<Fault> acted;
    for (const FaultInfo& info : FaultTable()) {
        if (armed_[static_cast<size_t>(info.fault)] && info.shapeReply != nullptr && info.shapeReply(reply, context)) {
            acted.push_back(info.fault);
        }
    }
    return acted;
}

std::vector<Fault> EngineCore::ShapeScan(ScanPlan& scan) {
    ShapingContext context{faultSettings_, random_};
    std::vector<Fault> acted;
    for (const FaultInfo& info : FaultTable()) {
        if (armed_[static_cast<size_t>(info.fault)] && info.shapeScan != nullptr && info.shapeScan(scan, context)) {
            acted.push_back(info.fault);
        }
    }
    return acted;
}

void EngineCore::Consume(const std::vector<Fault>& faults) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        const Fault fault = *it;
        // Searches only the entries before this one, so the first occurrence counts and repeats
        // are skipped: for {A, B, A} the third entry is found at position 0 and passed over.
        if (std::find(faults.begin(), it, fault) != it) continue;  // shaped the reply and the scan both
        std::optional<FaultScope>& scope = armed_[static_cast<size_t>(fault)];
        // Faults armed with another scope stay in place and act again on the next reply or scan.
        if (scope == FaultScope::Once) scope.reset();
        Log(std::string("fault: ") + FaultName(fault));
    }
}

// An empty scope disarms the fault; a new scope replaces the old one.
void EngineCore::Arm(Fault fault, std::optional<FaultScope> scope) { armed_[static_cast<size_t>(fault)] = scope; }

void EngineCore::SetFaultSettings(const FaultSettings& settings) {
    faultSettings_ = settings;
    // Restarts the random sequence even when only another setting changed, so equal seeds give
    // equal draws from this point on.
    random_.seed(settings.seed);
}

// --- Scans ---------------------------------------------------------------

void EngineCore::Queue(Barcode barcode) { queue.push_back(Shortened(std::move(barcode))); }

void EngineCore::SetDefaultBarcode(Barcode barcode) { defaultBarcode_ = Shortened(std::move(barcode)); }

// Taking from the queue uses the entry up, while the default bar code is copied and can be scanned
// without end.
Barcode EngineCore::NextBarcode() {
    if (queue.empty()) return defaultBarcode_;
    Barcode next = std::move(queue.front());
    queue.pop_front();
    return next;
}

void EngineCore::StartScan(Clock::time_point from, std::vector<Fault>* acted) {
    EndScan();  // a new start decode replaces a pending one
    const Barcode barcode = NextBarcode();
    // A negative delay on the bar code stands for the engine's default; zero is a real delay of
    // nothing.
    const Milliseconds delay = barcode.delay.count() < 0 ? defaultDelay : barcode.delay;
    const uint64_t scan = ++lastScan_;
    activeScan_ = scan;
    const bool asPacket = machine_.Settings().packetMode;
    ScanPlan plan = PlanScan(barcode, asPacket, partSize_, delay, events_);
    const std::vector<Fault> shaped = ShapeScan(plan);
    // The setting is in tenths of a second, so 20 gives 2000 ms.
    const Milliseconds timeout{100L * machine_.Settings().scanTimeoutTenths};
    // With a 2000 ms time-out, a delay of 2000 ms still goes out and 2001 ms does not. The scan
    // stays active without a run until ExpireScan ends it, and its bar code has already left the
    // queue.
    if (plan.delay > timeout) {
        // No decode goes out, so no scan fault has acted.
        scanDeadline_ = from + timeout;
        return;
    }
    acted->insert(acted->end(), shaped.begin(), shaped.end());
    // Nothing follows a hang-up or the silence, so no bar code is taken.
    if (plan.decodeBehind && !plan.hangUpAfter && !plan.silentAfterParts) {
        plan.behind = PlanDecode(NextBarcode(), asPacket, partSize_);
    }
    // Done after the second decode is planned, so that one is garbled too.
    if (plan.wrongSpeed) SendAtWrongSpeed(&plan);
    if (plan.acknowledgementLostOfPart) {
        // An event is answered before the parts, which moves each part's answer one place on: part
        // value 1 becomes position 2 when an event goes first and stays 1 without one.
        acknowledgementToLose_ = *plan.acknowledgementLostOfPart + (plan.event ? 1 : 0);
    }
    // Created even when the scan must be held, because Proceed begins this same run later.
    run_.emplace(scan, std::move(plan), output_.ByteTime(), waitForHost_);
    if (answers_.Waiting()) {
        // One packet at a time: this scan's go out once the last is answered.
        runHeldFrom_ = from;
        return;
    }
    // Otherwise a resend request arriving before this scan's first packet could bring back the
    // previous scan's last one.
    answers_.Forget();
    BeginRun(from);
}

void EngineCore::BeginRun(Clock::time_point from) { Schedule(run_->Begin(from)); }

void EngineCore::SendAtWrongSpeed(ScanPlan* plan) {
    ShapingContext context{faultSettings_, random_};
    // The replacement bytes do not derive from the packet's own. An empty `again` stays empty, so
    // a packet without a resend copy does not gain one.
    const auto garble = [&](PlannedPacket& packet) {
        packet.first = AtWrongSpeed(context);
        if (!packet.again.empty()) packet.again = AtWrongSpeed(context);
    };
    if (!plan->garbage.empty()) plan->garbage = AtWrongSpeed(context);
    if (plan->event) garble(*plan->event);
    for (PlannedDecode* decode : {&plan->decode, plan->behind ? &*plan->behind : nullptr}) {
        if (decode == nullptr) continue;
        for (PlannedPacket& part : decode->parts) garble(part);
    }
}

void EngineCore::Schedule(std::vector<Segment> segments) {
    for (Segment& segment : segments) output_.Schedule(std::move(segment));
}

// The scan's packets not yet sent go; one that waits for its answer still
// waits, as it is on the line already.
void EngineCore::EndScan() {
    // 0 stands for no scan, so there is nothing to drop. The resets below also clear the answer
    // count and the acknowledgement to lose, which would otherwise carry over into the next scan.
    if (activeScan_ != 0) output_.DropScan(activeScan_);
    activeScan_ = 0;
    run_.reset();
    runHeldFrom_.reset();
    scanDeadline_.reset();
    answersTaken_ = 0;
    acknowledgementToLose_.reset();
}

void EngineCore::ExpireScan(Clock::time_point now) {
    // The deadline is set only by StartScan, for a scan whose delay exceeds the time-out.
    if (scanDeadline_ && now >= *scanDeadline_) {
        ++counters.scanTimeouts;
        Log("scan: no decode within the time-out");
        EndScan();
    }
    // Runs on each Step; while the answer is not overdue, Follow gets Nothing and returns.
    Follow(answers_.Expire(now), now);
}

// --- Output --------------------------------------------------------------

Bytes EngineCore::Step(Clock::time_point now) {
    if (std::optional<Framed> quiet = framer_.Expire(now)) Handle(std::move(*quiet), now);
    ExpireScan(now);
    PacedOutput::Due due = output_.TakeDue(now);
    counters.bytesSent += due.bytes.size();
    if (!due.bytes.empty()) lowPower_.Sent(now);
    for (const Segment& segment : due.finished) Finished(segment, now);
    if (due.cut) CutOff(*due.cut, now);
    if (lowPower_.Step(now, Idle())) Log("asleep: low power after silence");
    return std::move(due.bytes);
}

// Step and NextWake both use this, so the wake-up time and the decision to sleep rest on the same
// conditions.
bool EngineCore::Idle() const {
    return activeScan_ == 0 && output_.Empty() && !answers_.Waiting() && !framer_.Deadline() && !hangUpAt_;
}

// Called when a segment's last byte has gone out, so counters, history and answer waits reflect
// what was really sent. Only events and decode parts start a new wait; a retransmission renews the
// existing one.
void EngineCore::Finished(const Segment& segment, Clock::time_point now) {
    if (segment.kind == SegmentKind::Acknowledge) ++counters.acknowledgementsSent;
    if (segment.kind == SegmentKind::Denial) ++counters.denialsSent;
    if (segment.kind == SegmentKind::Retransmission) {
        ++counters.resends;
        resendOnItsWay_ = false;
        answers_.Resent(now);
        Remember(&sent, segment.bytes);
        Log("tx " + Hex(segment.bytes) + "  " + answers_.Last()->name + ", sent again (" +
            std::to_string(answers_.Resends()) + " of " + std::to_string(AnswerWait::kMostResends) + ")" +
            SpeedNote(segment));
        return;
    }
    const DecodeStep& step = segment.step;
    if (segment.kind == SegmentKind::Event) {
        ++counters.eventsSent;
        Remember(&sent, segment.bytes);
        Log("tx " + Hex(segment.bytes) + "  " + LabelOf(segment.kind) + SpeedNote(segment));
        answers_.Sent(AwaitedPacket{step.again, segment.scan, true, "event"}, now);
        return;
    }
    if (segment.kind != SegmentKind::Decode) {
        Remember(&sent, segment.bytes);
        Log("tx " + Hex(segment.bytes) + "  " + LabelOf(segment.kind) + SpeedNote(segment));
        return;
    }
    const bool current = segment.scan == activeScan_;  // not of a scan replaced meanwhile
    if (step.part == 1 && step.piece == 1 && !segment.bytes.empty()) {
        // Records the end of the decode's first byte on the wire, kept until the last part
        // completes and lastDecode is filled.
        decodeStartedAt_ = output_.EndOf(segment.wireStart, 1);
    }
    // Each piece is logged alone, but history gets the whole part once: three pieces make three
    // log lines and one entry in `sent`.
    if (step.pieces > 1) {
        Log("tx " + Hex(segment.bytes) + "  decode " + (step.parts > 1 ? PartName(step) + ", " : "") + "piece " +
            std::to_string(step.piece) + "/" + std::to_string(step.pieces) + SpeedNote(segment));
    }
    if (!step.endsPart) return;
    Remember(&sent, step.whole);
    if (step.pieces <= 1) Log("tx " + Hex(step.whole) + "  " + DecodeLabel(step) + SpeedNote(segment));
    if (step.lastBeforeSilence) Log("decode stopped after " + PartName(step) + ": the engine goes silent");
    if (step.endsDecode) {
        // Counted as soon as the last byte is out, whether or not the host answers it later.
        ++counters.decodesSent;
        lastDecode = SentDecode{step.barcode, step.asPacket, decodeStartedAt_, now};
    }
    // When an answer is due, the scan stays active and Proceed ends it afterwards. Without one it
    // ends here, but only if still current; otherwise EndScan would drop the newer scan's packets.
    if (step.needsAnswer) {
        answers_.Sent(AwaitedPacket{step.again, segment.scan, false, DecodeLabel(step)}, now);
    } else if (step.endsScan && current) {
        EndScan();
    }
}

void EngineCore::CutOff(const Segment& segment, Clock::time_point now) {
    Remember(&sent, segment.bytes);
    Log("tx " + Hex(segment.bytes) + "  decode, cut off");
    EndScan();
    // From here Receive ignores the host, and HangUpDue turns true once the linger time has
    // passed.
    hangUpAt_ = now + faultSettings_.vanishLinger;
}

void EngineCore::LineHungUp(const std::string& why, Clock::time_point now) {
    output_.Clear(now);
    framer_.Clear();
    hangUpAt_.reset();
    answers_.Forget();
    resendOnItsWay_ = false;
    EndScan();
    // Stays set until PowerOn clears it.
    vanished = true;
    Log("hung up (" + why + ")");
}

// Has to cover every deadline Step acts on, or the caller could sleep past one. The sleep time
// counts only while idle, as Step lets the engine doze off only then. A held run needs no entry:
// the answer deadline wakes it.
std::optional<Clock::time_point> EngineCore::NextWake() const {
    const std::optional<Clock::time_point> sleep = Idle() ? lowPower_.SleepsAt() : std::nullopt;
    return Earliest(Earliest(Earliest(output_.NextDue(), hangUpAt_), Earliest(framer_.Deadline(), scanDeadline_)),
                    Earliest(answers_.Deadline(), sleep));
}

// --- Observation ---------------------------------------------------------

Snapshot EngineCore::Snap() const {
    Snapshot snapshot;
    // Assigns only the settings part of the state; the remaining fields are filled in below.
    static_cast<CommandSettings&>(snapshot.state) = machine_.Settings();
    snapshot.state.scanPending = activeScan_ != 0;
    // A pending hang-up counts as output, so the engine does not look finished between the cut-off
    // and the hang-up.
    snapshot.state.outputPending = !output_.Empty() || hangUpAt_.has_value();
    snapshot.state.waitingForHost = answers_.Waiting();
    snapshot.state.vanished = vanished;
    snapshot.state.asleep = lowPower_.Asleep();
    snapshot.counters = counters;
    return snapshot;
}

// Clears what was observed, not what is going on: the queue, the active scan and any wait
// continue.
void EngineCore::ForgetObservations() {
    received.clear();
    sent.clear();
    counters = Counters{};
    lastDecode.reset();
}

void EngineCore::Remember(std::deque<Bytes>* history, Bytes bytes) {
    history->push_back(std::move(bytes));
    while (history->size() > kHistoryLimit) history->pop_front();
}

void EngineCore::Log(const std::string& text) {
    if (!logging_) return;
    // Uses the real clock rather than the `now` handed to the other methods, so a stamp tells when
    // the line was logged. 12.5 seconds gives "[   12.500] ".
    const double seconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ", seconds);
    pendingLog_.push_back(stamp + text);
}

std::vector<std::string> EngineCore::TakeLog() {
    std::vector<std::string> lines;
    // The swap leaves pendingLog_ empty, so each line is handed out once.
    lines.swap(pendingLog_);
    return lines;
}

}  // namespace vexa::sim
