// The countdown line of vexa-scan: redrawn every 100 ms until the scan returns.
#include "Countdown.h"

#include <unistd.h>

#include <cstdio>

#include "Signals.h"

namespace vexa::scan_tool {

Countdown::Countdown(std::string label, uint32_t timeoutMs)
    : label_(std::move(label)),
      end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
    // Without a terminal no thread starts, so thread_ stays unjoinable and the destructor returns
    // before it writes anything.
    if (isatty(STDERR_FILENO) != 1) return;
    const StopSignalsHeld held;  // the thread inherits the held signals
    thread_ = std::thread([this] { Run(); });
}

Countdown::~Countdown() {
    if (!thread_.joinable()) return;
    {
        // Set under the mutex, so the flag cannot change between Run's test of it and its going to
        // sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
    // Cleared only after the join: a thread still running could draw the line again.
    WriteUnlessStopped(STDERR_FILENO, "\r\033[K");
}

void Countdown::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end_ - std::chrono::steady_clock::now());
        // A scan that outlasts its time shows 0.0, not a negative number; 1500 ms left shows as
        // 1.5.
        const double seconds = left.count() > 0 ? static_cast<double>(left.count()) / 1000.0 : 0.0;
        std::fprintf(stderr, "\r\033[K%s: %.1f s left", label_.c_str(), seconds);
        std::fflush(stderr);
        stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
    }
}

}  // namespace vexa::scan_tool
