// The engine's core on a virtual line, for tests without a terminal: bytes
// in at a virtual time, the time stepped from one thing due to the next,
// every byte out. Nothing here waits on a real clock.
#pragma once

#include "Packets.h"
#include "virtual_engine/EngineCore.h"

namespace vexa::sim::tests {

using namespace packets;

class CoreLine {
public:
    explicit CoreLine(const Options& options = {}) : core_(options) { core_.PowerOn(now_); }

    void Send(const Bytes& bytes) { core_.Receive(bytes.data(), bytes.size(), now_); }
    // A command as the library sends it: wake-up byte, then the packet.
    void Command(const Bytes& packet) { Send(Woken(packet)); }

    // Runs `span` of virtual time; the bytes written meanwhile.
    Bytes RunFor(Milliseconds span) { return Run(now_ + span, false); }
    // Runs until nothing is due any more, or what was sent waits for the
    // host's answer with nothing more to write; the bytes written meanwhile.
    Bytes Settle() { return Run(now_ + kLongest, true); }
    // Runs until the engine writes something, then on until it settles; the
    // bytes written. Empty when nothing is ever written.
    Bytes NextWritten() {
        Bytes written;
        while (written.empty()) {
            const std::optional<Clock::time_point> wake = core_.NextWake();
            if (!wake) return written;
            now_ = std::max(now_, *wake);
            written = Run(now_ + kLongest, true);
        }
        return written;
    }

    EngineCore& Core() { return core_; }
    EngineState State() const { return core_.Snap().state; }
    Clock::time_point Now() const { return now_; }
    bool HungUp() const { return hungUp_; }

private:
    static constexpr Milliseconds kLongest{600000};

    Bytes Run(Clock::time_point end, bool untilWaiting) {
        Bytes written;
        for (;;) {
            const Bytes due = core_.Step(now_);
            written.insert(written.end(), due.begin(), due.end());
            if (core_.HangUpDue(now_)) {
                core_.LineHungUp("vanish", now_);
                hungUp_ = true;
            }
            if (untilWaiting && State().waitingForHost && !State().outputPending) return written;
            const std::optional<Clock::time_point> wake = core_.NextWake();
            if (!wake || *wake > end) break;
            now_ = std::max(now_, *wake);
        }
        if (!untilWaiting) now_ = end;
        return written;
    }

    EngineCore core_;
    Clock::time_point now_{};
    bool hungUp_ = false;
};

}  // namespace vexa::sim::tests
