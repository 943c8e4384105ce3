/*
 * Simulates a serial line on a manual clock, without threads. Bytes due later wait in arrivals_
 * until Pause or SerialWaitForInput moves the clock through Advance; ReleaseArrivals then appends
 * them to queued_, where SerialRead takes them. Successful writes pass through WatchForCommand,
 * which can schedule a reply by the same path. Record numbers the calls it logs, and the query
 * methods filter that log by kind or by sequence number.
 */
#include "TestPlatform.h"

#include <algorithm>

namespace vexa::platform {

namespace {

// A handle value no real backend would hand out.
SerialHandle const kTestDevice = reinterpret_cast<SerialHandle>(static_cast<intptr_t>(0x7E57));

}  // namespace

void TestPlatform::QueueAt(uint64_t at, const Bytes& bytes) {
    // Bytes already due skip the map: ReleaseArrivals runs only when the clock moves, so a read
    // straight after QueueNow would otherwise find nothing.
    if (at <= elapsed) {
        queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    } else {
        arrivals_.emplace(at, bytes);
    }
}

Bytes TestPlatform::Written() const { return WrittenAfter(0); }

std::vector<PortName> TestPlatform::Texts(Op op) const {
    std::vector<PortName> texts;
    for (const Call& call : calls) {
        if (call.op == op) texts.push_back(call.text);
    }
    return texts;
}

std::vector<Op> TestPlatform::Ops() const { return OpsAfter(0); }

Bytes TestPlatform::WrittenAfter(uint64_t sequence) const {
    Bytes written;
    for (const Call& call : calls) {
        if (call.sequence > sequence && call.op == Op::SerialWrite && !call.failed) {
            written.push_back(static_cast<uint8_t>(call.value));
        }
    }
    return written;
}

std::vector<Op> TestPlatform::OpsAfter(uint64_t sequence) const {
    std::vector<Op> ops;
    for (const Call& call : calls) {
        if (call.sequence > sequence) ops.push_back(call.op);
    }
    return ops;
}

int TestPlatform::Count(Op op) const {
    int count = 0;
    for (const Call& call : calls) count += call.op == op ? 1 : 0;
    return count;
}

void TestPlatform::Record(Op op, int64_t value, PortName text) {
    // Numbers are taken as calls are logged, so `calls` stays in rising sequence, with gaps where
    // the desktop's double took a number.
    calls.push_back(Call{op, value, std::move(text), NextSequence()});
}

void TestPlatform::Advance(uint64_t milliseconds) {
    elapsed += milliseconds;
    ReleaseArrivals();
}

void TestPlatform::ReleaseArrivals() {
    auto due = arrivals_.begin();
    // The map is sorted by time, so the first arrival not yet due ends the loop; those due at the
    // same time keep the order they were queued in.
    while (due != arrivals_.end() && due->first <= elapsed) {
        queued_.insert(queued_.end(), due->second.begin(), due->second.end());
        due = arrivals_.erase(due);
    }
}

// Follows the host's writes: a wake-up byte 0, then a packet of L + 2 bytes.
void TestPlatform::WatchForCommand(uint8_t value) {
    // Outside a packet only a 0 byte matters; inside one, a 0 is data like any other.
    if (!inCommand_) {
        if (value == 0x00) {
            inCommand_ = true;
            command_.clear();
        }
        return;
    }
    command_.push_back(value);
    // The first byte is L: with 4 there, the packet is complete at its 6th byte, and the next one
    // needs a new wake-up.
    if (command_.size() == static_cast<size_t>(command_[0]) + 2) {
        inCommand_ = false;
        // The host's answers (an acknowledgement, a refusal) are not commands.
        const bool isReply = command_.size() > 1 && (command_[1] == 0xD0 || command_[1] == 0xD1);
        const bool unanswered =
            std::find(unansweredPackets.begin(), unansweredPackets.end(), command_) != unansweredPackets.end();
        if (acknowledgeCommands_ && !isReply && !unanswered) QueueAfter(replyMilliseconds, commandReply);
    }
}

SerialHandle TestPlatform::SerialOpen(const VEXA_WCHAR* name, int port) {
    Record(Op::SerialOpen, port, PortName(name));
    if (openFails) {
        lastError = 2;  // as ENOENT or ERROR_FILE_NOT_FOUND
        return nullptr;
    }
    openPorts.push_back(port);
    return kTestDevice;
}

bool TestPlatform::SerialConfigure(SerialHandle /*device*/, int baudRate) {
    Record(Op::SerialConfigure, baudRate);
    if (configureFails) lastError = 22;  // as EINVAL
    return !configureFails;
}

void TestPlatform::SerialSetTimeouts(SerialHandle /*device*/) { Record(Op::SerialSetTimeouts); }

void TestPlatform::SerialDiscardOutput(SerialHandle /*device*/) { Record(Op::SerialDiscardOutput); }

void TestPlatform::SerialDiscardInput(SerialHandle /*device*/) {
    // The size is logged before the clear, so a test can see how much was thrown away; bytes still
    // in arrivals_ are kept and arrive later.
    Record(Op::SerialDiscardInput, static_cast<int64_t>(queued_.size()));
    queued_.clear();
}

VEXA_INT32 TestPlatform::SerialQueued(SerialHandle /*device*/) {
    const VEXA_INT32 queued = deviceVanished ? 0 : static_cast<VEXA_INT32>(queued_.size());
    Record(Op::SerialQueued, queued);
    return queued;
}

VEXA_INT32 TestPlatform::SerialRead(SerialHandle /*device*/, unsigned char* buffer, VEXA_INT32 count) {
    VEXA_INT32 taken = 0;
    if (!deviceVanished) {
        while (taken < count && static_cast<size_t>(taken) < queued_.size()) {
            buffer[taken] = queued_[static_cast<size_t>(taken)];
            ++taken;
        }
        queued_.erase(queued_.begin(), queued_.begin() + taken);
    }
    Record(Op::SerialRead, taken);
    return taken;
}

bool TestPlatform::SerialWriteByte(SerialHandle /*device*/, unsigned char value) {
    // Tested before the count goes down: starting from 2, two writes succeed and the third fails,
    // as do those after it. At -1 neither line applies.
    const bool fails = writesBeforeFailure == 0;
    if (writesBeforeFailure > 0) --writesBeforeFailure;
    Record(Op::SerialWrite, value);
    // Marks the entry Record has just added, so nothing may be logged in between. A failed byte
    // never reaches WatchForCommand and so cannot complete a packet.
    calls.back().failed = fails;
    if (fails) return false;
    WatchForCommand(value);
    return true;
}

void TestPlatform::SerialClose(SerialHandle /*device*/) {
    Record(Op::SerialClose);
    lastError = 0;  // a close that succeeds may clear or change the error
    if (!openPorts.empty()) openPorts.pop_back();
}

void TestPlatform::ReportFailure(Failure failure) {
    Record(Op::ReportFailure, failure);
    lastError = 1000 + failure;
}

// Ends when the bytes wanted are queued, as a driver's wake-up threshold
// does, or after the whole wait; a vanished device says so at once.
InputWait TestPlatform::SerialWaitForInput(SerialHandle /*device*/, int bytesWanted, VEXA_ULONG milliseconds) {
    ++waits;
    Record(Op::WaitForInput, milliseconds);
    const size_t wanted = static_cast<size_t>(BytesToWaitFor(bytesWanted));
    if (deviceVanished) return kDeviceGone;
    const uint64_t ends = elapsed + milliseconds;
    while (queued_.size() < wanted) {
        // Jumps from arrival to arrival. In a 500 ms wait from 0, a reply due at 100 that brings
        // enough bytes ends it at 100, without oversleep.
        const auto next = arrivals_.begin();
        if (next == arrivals_.end() || next->first > ends) {
            // Oversleep can release bytes due after the wait's end, so the queue is checked again:
            // with 150 added to that wait, bytes due at 600 are in by 650.
            Advance(ends - elapsed + oversleep);
            return queued_.size() >= wanted ? kInputQueued : kWaitOver;
        }
        Advance(next->first - elapsed);
    }
    return kInputQueued;
}

void TestPlatform::Pause(VEXA_ULONG milliseconds) {
    ++pauses;
    Record(Op::Pause, milliseconds);
    Advance(milliseconds + oversleep);
}

TraceSink TestPlatform::OpenTrace() {
    if (!traceRequested) return nullptr;
    ++tracesOpen;
    // The sink is only a non-null token here; WriteTrace ignores it and appends to traceText
    // directly.
    return &traceText;
}

void TestPlatform::WriteTrace(TraceSink /*sink*/, const char* text, size_t length) { traceText.append(text, length); }

void TestPlatform::CloseTrace(TraceSink /*sink*/) { --tracesOpen; }

}  // namespace vexa::platform
