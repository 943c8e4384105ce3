// The engine between its line and its parts: it frames what the host sends,
// answers it through the command machine and the faults, runs the scans,
// and says which bytes go out when. Called under the engine's lock by its
// thread and its facade; no I/O, no thread, the time passed in.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AnswerWait.h"
#include "CommandMachine.h"
#include "EngineOptions.h"
#include "Faults.h"
#include "HostFramer.h"
#include "LowPower.h"
#include "Observations.h"
#include "PacedOutput.h"
#include "ScanSchedule.h"

namespace vexa::sim {

class EngineCore {
public:
    explicit EngineCore(const Options& options);

    // As after power-on, on a line (re)opened at `now`: bare data, scanning
    // enabled, default time-out, nothing pending.
    void PowerOn(Clock::time_point now);
    // Bytes from the host that arrived at `now`.
    void Receive(const uint8_t* bytes, size_t count, Clock::time_point now);
    // What falls due by `now`: framing and scan time-outs, and the bytes to
    // write now.
    Bytes Step(Clock::time_point now);
    // When Step next has something to do; none: only the host can wake it.
    std::optional<Clock::time_point> NextWake() const;
    // A vanish's hang-up is due by `now`.
    bool HangUpDue(Clock::time_point now) const { return hangUpAt_ && now >= *hangUpAt_; }
    // The line has been hung up (a vanish, or the line failed).
    void LineHungUp(const std::string& why, Clock::time_point now);
    // Nothing more goes out (the engine stops).
    void DropOutput(Clock::time_point now) { output_.Clear(now); }

    void Arm(Fault fault, std::optional<FaultScope> scope);
    void SetFaultSettings(const FaultSettings& settings);
    // Bar codes longer than a decode can carry lose their tail.
    void Queue(Barcode barcode);
    void SetDefaultBarcode(Barcode barcode);
    void ForgetObservations();

    Snapshot Snap() const;
    // The log lines since the last call.
    std::vector<std::string> TakeLog();
    void Log(const std::string& text);

    // Read and set by the facade.
    Clock::time_point startedAt = Clock::now();  // of the log's clock
    std::deque<Barcode> queue;
    Milliseconds defaultDelay;
    bool vanished = false;
    Counters counters;
    std::deque<Bytes> received;
    std::deque<Bytes> sent;
    std::optional<SentDecode> lastDecode;

private:
    void Handle(Framed framed, Clock::time_point now);
    void HandlePacket(const Bytes& packet, bool checksumMatches, Clock::time_point now);
    // The host's acknowledgement is lost on the line (a fault): true when
    // this one is, and it is then gone.
    bool LoseAcknowledgement(const Bytes& packet);
    void HostAcknowledged(Clock::time_point now);
    void HostRefused(uint8_t cause, Clock::time_point now);
    // Nothing waits for the host's answer any more, nor goes out again.
    void StopWaiting();
    // Acts on what the wait for the host's answer says.
    void Follow(AnswerWait::Next next, Clock::time_point now);
    // The wait is over: the scan goes on, begins, or is done.
    void Proceed(Clock::time_point now);
    // Puts the reply on the schedule; returns when its last byte goes out.
    Clock::time_point Answer(ReplyPlan reply, Clock::time_point at);
    // Adds the faults that shaped the scan to `acted` when its decode goes out.
    void StartScan(Clock::time_point from, std::vector<Fault>* acted);
    void BeginRun(Clock::time_point from);
    // Every packet of the scan as the host reads it at the wrong line speed.
    void SendAtWrongSpeed(ScanPlan* plan);
    void EndScan();
    // Nothing to do and nothing on its way: the engine may sleep.
    bool Idle() const;
    void ExpireScan(Clock::time_point now);
    void Schedule(std::vector<Segment> segments);
    void Finished(const Segment& segment, Clock::time_point now);
    void CutOff(const Segment& segment, Clock::time_point now);
    Barcode NextBarcode();
    // The faults armed for a reply (or a scan) that shape it; those that
    // acted, in table order.
    std::vector<Fault> ShapeReply(ReplyPlan& reply);
    std::vector<Fault> ShapeScan(ScanPlan& scan);
    // Disarms what was armed once, and logs it; once for a fault that shaped
    // both a reply and its scan.
    void Consume(const std::vector<Fault>& faults);
    void Remember(std::deque<Bytes>* history, Bytes bytes);

    bool logging_;
    size_t partSize_;
    bool waitForHost_;
    bool events_;
    HostFramer framer_;
    CommandMachine machine_;
    PacedOutput output_;
    AnswerWait answers_;
    bool resendOnItsWay_ = false;
    LowPower lowPower_;
    Barcode defaultBarcode_;
    FaultSettings faultSettings_;
    std::mt19937 random_;
    std::array<std::optional<FaultScope>, kFaultCount> armed_{};
    uint64_t lastScan_ = 0;
    uint64_t activeScan_ = 0;  // 0: none
    std::optional<ScanRun> run_;  // of the active scan, once its decode goes out
    // The active scan's first packet waits until the wait for an earlier
    // packet's answer is over; then it begins as from this reply's end.
    std::optional<Clock::time_point> runHeldFrom_;
    std::optional<Clock::time_point> scanDeadline_;  // the scan's decode will not come
    // The host's answers taken for the active scan's packets, and which of
    // them (by its place among those packets) a fault loses.
    size_t answersTaken_ = 0;
    std::optional<size_t> acknowledgementToLose_;
    Clock::time_point decodeStartedAt_;  // the first byte of the decode going out
    std::optional<Clock::time_point> hangUpAt_;  // a vanish under way
    std::vector<std::string> pendingLog_;
};

}  // namespace vexa::sim
