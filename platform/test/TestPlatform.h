// A scriptable stand-in for the operating system's line, clock and errors,
// for tests: it records every call in order and plays engine replies that
// arrive at given times on a clock of its own, which only its pauses and
// waits move. Counting waits and reading that clock is how tests check
// timing; no test reads a real one. The desktop has a double of its own
// (delivery/test/TestDesktop.h), which numbers its calls in this one's
// sequence.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vexa::platform {

// A port name as the library asked for it.
using PortName = std::basic_string<VEXA_WCHAR>;

using Bytes = std::vector<uint8_t>;

enum class Op {
    SerialOpen,
    SerialConfigure,
    SerialSetTimeouts,
    SerialDiscardInput,
    SerialDiscardOutput,
    SerialQueued,
    SerialRead,
    SerialWrite,
    SerialClose,
    Pause,
    WaitForInput,
    ReportFailure,
};

struct Call {
    Op op;
    int64_t value;        // port, baud, byte written, bytes read, milliseconds...
    PortName text;  // SerialOpen: the name
    uint64_t sequence;    // its place among the calls of this double and the desktop's
    bool failed = false;  // SerialWrite: the write failed
};

class TestPlatform final : public Platform {
public:
    TestPlatform() = default;
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    // Script ---------------------------------------------------------------
    // `bytes` become queued when the clock reaches `at` milliseconds after
    // the double started, or `after` milliseconds from now.
    void QueueAt(uint64_t at, const Bytes& bytes);
    void QueueAfter(uint64_t after, const Bytes& bytes) { QueueAt(elapsed + after, bytes); }
    void QueueNow(const Bytes& bytes) { QueueAt(elapsed, bytes); }
    // Plays an engine that answers every command packet written after a
    // wake-up byte with `commandReply`, replyMilliseconds later; the host's
    // own answers (an acknowledgement, a refusal) are never answered.
    void AcknowledgeCommands(bool on) { acknowledgeCommands_ = on; }
    Bytes commandReply;
    uint64_t replyMilliseconds = 100;
    std::vector<Bytes> unansweredPackets;  // commands the engine keeps quiet about (checksum included)

    bool openFails = false;
    bool configureFails = false;
    bool deviceVanished = false;  // queue queries fail and count as nothing; waits say it has gone
    int writesBeforeFailure = -1;  // writes that still succeed, then all fail; -1 none fail
    uint64_t oversleep = 0;        // added to every pause and every wait that runs its whole time
    bool traceRequested = false;  // as VEXA_TRACE set: the trace goes to traceText

    // What happened ----------------------------------------------------------
    std::vector<Call> calls;
    int pauses = 0;
    int waits = 0;
    uint64_t elapsed = 0;      // milliseconds since the double started
    VEXA_ULONG clockStart = 0;  // what NowMilliseconds reads at elapsed 0
    std::vector<int> openPorts;  // ports currently open
    int lastError = 0;           // the system's error code as the library left it
    std::string traceText;       // what the wire trace wrote
    int tracesOpen = 0;

    Bytes Written() const;             // every byte written, in order (failed writes left out)
    std::vector<PortName> Texts(Op op) const;  // the name of each call of this kind (SerialOpen)
    std::vector<Op> Ops() const;       // the kinds of call, in order
    int Count(Op op) const;
    // The same of the calls after the one numbered `sequence` (of either
    // double): what followed a delivery or a sound.
    Bytes WrittenAfter(uint64_t sequence) const;
    std::vector<Op> OpsAfter(uint64_t sequence) const;
    // The next number of the sequence this double and the desktop's share;
    // from 1, so that the calls after 0 are all of them.
    uint64_t NextSequence() { return sequence_++; }
    size_t QueuedBytes() const { return queued_.size(); }

    // Platform -------------------------------------------------------------
    SerialHandle SerialOpen(const VEXA_WCHAR* name, int port) override;
    bool SerialConfigure(SerialHandle device, int baudRate) override;
    void SerialSetTimeouts(SerialHandle device) override;
    void SerialDiscardInput(SerialHandle device) override;
    void SerialDiscardOutput(SerialHandle device) override;
    VEXA_INT32 SerialQueued(SerialHandle device) override;
    VEXA_INT32 SerialRead(SerialHandle device, unsigned char* buffer, VEXA_INT32 count) override;
    bool SerialWriteByte(SerialHandle device, unsigned char value) override;
    InputWait SerialWaitForInput(SerialHandle device, int bytesWanted, VEXA_ULONG milliseconds) override;
    bool SerialGone(SerialHandle /*device*/) override { return deviceVanished; }
    void SerialClose(SerialHandle device) override;
    int SavedError() override { return lastError; }
    void RestoreError(int code) override { lastError = code; }
    // Leaves 1000 + failure as the error code.
    void ReportFailure(Failure failure) override;
    void Pause(VEXA_ULONG milliseconds) override;
    VEXA_ULONG NowMilliseconds() override { return clockStart + static_cast<VEXA_ULONG>(elapsed); }
    TraceSink OpenTrace() override;
    void WriteTrace(TraceSink sink, const char* text, size_t length) override;
    void CloseTrace(TraceSink sink) override;

private:
    void Record(Op op, int64_t value = 0, PortName text = {});
    void ReleaseArrivals();
    void Advance(uint64_t milliseconds);
    void WatchForCommand(uint8_t value);

    std::multimap<uint64_t, Bytes> arrivals_;  // by the time they arrive
    Bytes queued_;
    bool acknowledgeCommands_ = false;
    Bytes command_;  // bytes of the command being written since a wake-up
    bool inCommand_ = false;
    uint64_t sequence_ = 1;
};

}  // namespace vexa::platform
