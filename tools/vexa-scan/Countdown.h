// A one-line countdown of a scan's time left on standard error, kept up by a
// small thread while the scan call blocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vexa::scan_tool {

class Countdown {
public:
    // Shows nothing unless standard error is a terminal.
    Countdown(std::string label, uint32_t timeoutMs);
    // Stops the thread and clears the line.
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

private:
    void Run();

    std::string label_;
    std::chrono::steady_clock::time_point end_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vexa::scan_tool
