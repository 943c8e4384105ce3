// Scan benchmark: the shared library, called through its exported interface,
// against the virtual engine over a pseudo-terminal paced at 9600 baud.
// Prints one table: decode success by data length, the time from the
// engine's last byte to the delivery, the length of scans that time out,
// the library's CPU time per second of scanning and heap allocations per
// scan, each against its bound. Exit status 1 when a bound is missed.
//
//   vexa-scan-benchmark [--scans N] [--timeouts-1000 N] [--timeouts-9900 N] [--seed N]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "VexaDecodeApi.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::sim::Barcode;
using vexa::sim::Bytes;
using vexa::sim::Clock;
using vexa::sim::Milliseconds;
using vexa::sim::VirtualEngine;

constexpr int kLengths[] = {1, 10, 50, 100, 150, 200, 250};
constexpr double kExchangeMilliseconds = 200.0;  // the start-decode exchange's two pauses
constexpr double kLatencyMedianBound = 60.0;
constexpr double kLatencyMaxBound = 110.0;
constexpr double kTimedOutFactor = 1.05;
constexpr double kCpuBound = 1.0;  // ms per second of scanning
const Milliseconds kPatience{2000};

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Reads the window messages from the pipe in a thread of its own, and
// stamps each the moment it arrives.
class NotificationWatcher {
public:
    explicit NotificationWatcher(int readEnd) : fd_(readEnd), thread_([this] { Run(); }) {}
    ~NotificationWatcher() {
        stop_ = true;
        thread_.join();
    }

    size_t Count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return arrivals_.size();
    }
    // The arrival of message number `index` (from 0), waiting for it a while.
    std::optional<Clock::time_point> Arrival(size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, kPatience, [&] { return arrivals_.size() > index; })) return std::nullopt;
        return arrivals_[index];
    }

private:
    void Run() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 50) != 1) continue;
            uint8_t message[4];
            const ssize_t got = read(fd_, message, sizeof message);
            const Clock::time_point now = Clock::now();
            if (got != 4) continue;
            std::lock_guard<std::mutex> guard(mutex_);
            arrivals_.push_back(now);
            changed_.notify_all();
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> arrivals_;
    std::thread thread_;
};

// What the scanning thread spent inside Vexa_Decode_Trigger.
struct ScanCost {
    double wallMs = 0;
    double cpuMs = 0;
    uint64_t allocations = 0;
    uint64_t allocationsMost = 0;
    int scans = 0;

    void Add(double wall, double cpu, uint64_t allocated) {
        wallMs += wall;
        cpuMs += cpu;
        allocations += allocated;
        allocationsMost = std::max(allocationsMost, allocated);
        ++scans;
    }
};

struct Triggered {
    int result;
    Clock::time_point started;
    Clock::time_point ended;
};

Triggered MeasuredTrigger(ScanCost& cost) {
    const double cpuBefore = ThreadCpuMilliseconds();
    const Clock::time_point started = Clock::now();
    vexa::bench::StartCountingAllocations();
    const int result = Vexa_Decode_Trigger(1);
    const uint64_t allocated = vexa::bench::StopCountingAllocations();
    const Clock::time_point ended = Clock::now();
    cost.Add(MillisecondsBetween(started, ended), ThreadCpuMilliseconds() - cpuBefore, allocated);
    return {result, started, ended};
}

bool RecordMatches(const Barcode& barcode) {
    DECODE_RESULT result;
    Vexa_Decode_GetResult(&result);
    if (result.DataLength != static_cast<int32_t>(barcode.data.size() + 1)) return false;
    for (size_t i = 0; i < 260; ++i) {
        const VEXA_WCHAR wanted = i < barcode.data.size() ? barcode.data[i] : 0;
        if (result.Data[i] != wanted || result.RawData[i] != wanted) return false;
    }
    return true;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

struct Options {
    int scans = 100;
    int timeouts1000 = 10;
    int timeouts9900 = 3;
    uint32_t seed = 20240611;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return false;
        const int value = std::atoi(argv[++i]);
        if (value < 0) return false;
        if (name == "--scans") {
            options->scans = value;
        } else if (name == "--timeouts-1000") {
            options->timeouts1000 = value;
        } else if (name == "--timeouts-9900") {
            options->timeouts9900 = value;
        } else if (name == "--seed") {
            options->seed = static_cast<uint32_t>(value);
        } else {
            return false;
        }
    }
    return true;
}

class Table {
public:
    void Row(const std::string& measure, const std::string& value, const std::string& bound, bool met) {
        rows_.push_back({measure, value, bound, met ? "yes" : "NO"});
        allMet_ = allMet_ && met;
    }
    void Print() const {
        std::printf("| %-44s | %-22s | %-14s | %-3s |\n", "measure", "value", "bound", "met");
        std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(24, '-').c_str(),
                    std::string(16, '-').c_str(), std::string(5, '-').c_str());
        for (const auto& row : rows_) {
            std::printf("| %-44s | %-22s | %-14s | %-3s |\n", row[0].c_str(), row[1].c_str(), row[2].c_str(),
                        row[3].c_str());
        }
    }
    bool AllMet() const { return allMet_; }

private:
    std::vector<std::array<std::string, 4>> rows_;
    bool allMet_ = true;
};

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: %s [--scans N] [--timeouts-1000 N] [--timeouts-9900 N] [--seed N]\n", argv[0]);
        return 2;
    }
    std::mt19937 random(options.seed);

    int ends[2];
    if (pipe(ends) != 0) return 1;
    NotificationWatcher watcher(ends[0]);
    VirtualEngine engine;
    std::string error;
    if (!engine.Start(&error)) {
        std::fprintf(stderr, "virtual engine: %s\n", error.c_str());
        return 1;
    }
    setenv("VEXA_COM3", engine.Path().c_str(), 1);
    if (Vexa_Decode_Init(1) != 1) {
        std::fprintf(stderr, "Init failed on %s\n", engine.Path().c_str());
        return 1;
    }
    Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE);
    Vexa_Decode_SetResultTarget(reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(ends[1])));

    ScanCost cost;
    Table table;
    std::vector<double> latencies;
    std::uniform_int_distribution<int> anyByte(0, 255);
    // A delay spread over two poll periods puts the decode's end at any
    // phase of the polls.
    std::uniform_int_distribution<int> anyDelay(0, 199);
    std::vector<uint8_t> codeTypes;  // every symbology's
    for (VEXA_ULONG id = 0; id < 47; ++id) {
        VEXA_WCHAR name[64] = {};
        Vexa_Decode_SymGetName(id, name);
        std::string narrow;
        for (const VEXA_WCHAR* unit = name; *unit != 0; ++unit) narrow += static_cast<char>(*unit);
        if (const auto codeType = vexa::sim::CodeTypeForName(narrow)) codeTypes.push_back(*codeType);
    }
    std::uniform_int_distribution<size_t> anyCodeType(0, codeTypes.size() - 1);

    // The counter must see allocations inside the shared library: its POSIX
    // clipboard takes a heap block for every decode delivered that way.
    Vexa_Decode_SetResultType(RESULT_TYPE_CLIPBOARD);
    engine.QueueBarcode(Barcode{0x03, Bytes{'C', 'H', 'E', 'C', 'K'}, Milliseconds{0}});
    ScanCost check;
    const bool counterSeesLibrary = MeasuredTrigger(check).result == 1 && check.allocations > 0;
    engine.WaitForIdle(kPatience);
    Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE);
    table.Row("allocation counter sees the library's heap", counterSeesLibrary ? "yes" : "no", "yes",
              counterSeesLibrary);

    for (const int length : kLengths) {
        int decoded = 0;
        for (int scan = 0; scan < options.scans; ++scan) {
            Barcode barcode;
            barcode.codeType = codeTypes[anyCodeType(random)];
            for (int i = 0; i < length; ++i) barcode.data.push_back(static_cast<uint8_t>(anyByte(random)));
            barcode.delay = Milliseconds{anyDelay(random)};
            engine.QueueBarcode(barcode);
            const size_t before = watcher.Count();
            const Triggered triggered = MeasuredTrigger(cost);
            const std::optional<Clock::time_point> lastByte = engine.LastDecodeWritten();
            const std::optional<Clock::time_point> arrival =
                triggered.result == 1 ? watcher.Arrival(before) : std::nullopt;
            if (triggered.result == 1 && arrival && RecordMatches(barcode) && watcher.Count() == before + 1) {
                ++decoded;
                if (lastByte && *lastByte >= triggered.started) latencies.push_back(MillisecondsBetween(*lastByte, *arrival));
            }
            engine.WaitForIdle(kPatience);
            engine.ClearQueue();
        }
        const double rate = options.scans > 0 ? 100.0 * decoded / options.scans : 100.0;
        table.Row("decode success, " + std::to_string(length) + " data bytes",
                  std::to_string(decoded) + "/" + std::to_string(options.scans) + Format(" (%.0f%%)", rate), "100%",
                  decoded == options.scans);
    }

    const double median = Percentile(latencies, 0.5);
    const double p99 = Percentile(latencies, 0.99);
    const double most = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    const std::string of = " (" + std::to_string(latencies.size()) + " decodes)";
    table.Row("last byte -> delivery, median" + of, Format("%.1f ms", median), "<= 60 ms", median <= kLatencyMedianBound);
    table.Row("last byte -> delivery, p99", Format("%.1f ms", p99), "-", true);
    table.Row("last byte -> delivery, max", Format("%.1f ms", most), "<= 110 ms", most <= kLatencyMaxBound);

    // Scans that time out: the engine holds its decode beyond its own
    // time-out, so it never sends one.
    const struct {
        VEXA_ULONG timeout;
        int runs;
    } timedOut[] = {{1000, options.timeouts1000}, {9900, options.timeouts9900}};
    for (const auto& run : timedOut) {
        if (run.runs == 0) continue;
        Vexa_Decode_SetScanTimeout(run.timeout);
        std::vector<double> lengths;
        bool allFailed = true;
        for (int i = 0; i < run.runs; ++i) {
            engine.QueueBarcode(Barcode{0x03, Bytes{'X'}, Milliseconds{static_cast<int>(run.timeout) + 2000}});
            const Triggered triggered = MeasuredTrigger(cost);
            allFailed = allFailed && triggered.result == 0;
            lengths.push_back(MillisecondsBetween(triggered.started, triggered.ended));
            engine.WaitForIdle(Milliseconds{static_cast<int>(run.timeout) + 5000});
            engine.ClearQueue();
        }
        const double bound = kTimedOutFactor * (kExchangeMilliseconds + run.timeout);
        const double longest = *std::max_element(lengths.begin(), lengths.end());
        table.Row("timed-out scan, " + std::to_string(run.timeout) + " ms, max of " + std::to_string(run.runs),
                  Format("%.0f ms", longest) + Format(" (median %.0f)", Percentile(lengths, 0.5)),
                  Format("<= %.0f ms", bound), longest <= bound && allFailed);
    }

    const double cpuPerSecond = cost.wallMs > 0 ? cost.cpuMs / (cost.wallMs / 1000.0) : 0;
    table.Row("CPU per second of scanning (scanning thread)",
              Format("%.3f ms", cpuPerSecond) + Format(" over %.0f s", cost.wallMs / 1000.0), "< 1 ms",
              cpuPerSecond < kCpuBound);
    const double perScan = cost.scans > 0 ? static_cast<double>(cost.allocations) / cost.scans : 0;
    table.Row("heap allocations per scan (" + std::to_string(cost.scans) + " scans)",
              Format("%.2f", perScan) + " (most " + std::to_string(cost.allocationsMost) + ")", "0",
              cost.allocations == 0);

    Vexa_Decode_DeInit();
    engine.Stop();
    table.Print();
    close(ends[1]);
    return table.AllMet() ? 0 : 1;
}
