// Scan benchmark: the shared library, called through its exported interface,
// against the virtual engine over a pseudo-terminal paced at 9600 baud. Two
// builds of the library run the same measures in one run, side by side: the
// library as it is, whose waits end when what they wait for arrives, and the
// same code built to poll every 100 ms as it did before (a benchmark-only
// build, VEXA_BENCHMARK_FIXED_POLL). Prints one table, each figure next to
// its target; exit status 1 when a target is missed.
//
//   vexa-scan-benchmark [--scans N] [--long N] [--timeouts N] [--seed N]
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <termios.h>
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
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "EnginePty.h"
#include "VexaDecodeApi.h"
#include "protocol/Packets.h"
#include "state/DecoderState.h"
#include "virtual_engine/PacedOutput.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::sim::Barcode;
using vexa::sim::Bytes;
using vexa::sim::Clock;
using vexa::sim::Milliseconds;
using vexa::testing::kPatience;

constexpr int kShortLengths[] = {1, 10, 50, 100, 150, 200, 250};
constexpr int kLongLengths[] = {251, 1000, vexa::kMostDecodeBytes};
constexpr size_t kLongCount = std::size(kLongLengths);
// The engine as EnginePty runs it: its default speed, and decodes in parts
// as long as a packet allows.
constexpr double kByteMilliseconds = vexa::sim::kBitsPerByte * 1000.0 / vexa::sim::kDefaultBaud;
constexpr int kPartBytes = vexa::kLongestDecodeData;
constexpr int kPacketBytesBesideData = vexa::kDecodeDataOffset + vexa::kChecksumBytes;  // header, code type, checksum

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Every time the thread gave up the processor of its own accord: each
// sleep and each wait that blocks is one.
long ThreadWakeUps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// A build of the library, loaded on its own, its functions found by name.
struct Library {
    std::string name;
    void* handle = nullptr;
    decltype(&Vexa_Decode_Init) Init = nullptr;
    decltype(&Vexa_Decode_DeInit) DeInit = nullptr;
    decltype(&Vexa_Decode_Trigger) Trigger = nullptr;
    decltype(&Vexa_Decode_SetEnable) SetEnable = nullptr;
    decltype(&Vexa_Decode_SetScanTimeout) SetScanTimeout = nullptr;
    decltype(&Vexa_Decode_SetResultType) SetResultType = nullptr;
    decltype(&Vexa_Decode_SetResultTarget) SetResultTarget = nullptr;
    decltype(&Vexa_Decode_GetResult) GetResult = nullptr;

    bool Load(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return false;
        return Find(&Init, "Vexa_Decode_Init") && Find(&DeInit, "Vexa_Decode_DeInit") &&
               Find(&Trigger, "Vexa_Decode_Trigger") && Find(&SetEnable, "Vexa_Decode_SetEnable") &&
               Find(&SetScanTimeout, "Vexa_Decode_SetScanTimeout") &&
               Find(&SetResultType, "Vexa_Decode_SetResultType") &&
               Find(&SetResultTarget, "Vexa_Decode_SetResultTarget") && Find(&GetResult, "Vexa_Decode_GetResult");
    }
    template <typename Function>
    bool Find(Function* function, const char* symbol) {
        *function = reinterpret_cast<Function>(dlsym(handle, symbol));
        return *function != nullptr;
    }
};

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
            if (poll(&ready, 1, 20) != 1) continue;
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

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}
double Median(const std::vector<double>& values) { return Percentile(values, 0.5); }
double Most(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct Options {
    int scans = 60;     // decodes per short length
    int longScans = 5;  // decodes per long length
    int timeouts = 5;   // timed-out scans of 1000 ms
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
        } else if (name == "--long") {
            options->longScans = value;
        } else if (name == "--timeouts") {
            options->timeouts = value;
        } else if (name == "--seed") {
            options->seed = static_cast<uint32_t>(value);
        } else {
            return false;
        }
    }
    return true;
}

// What one build of the library measured.
struct Figures {
    int decoded = 0, tried = 0;            // short decodes
    std::vector<double> latency;           // last byte -> delivery, ms
    int longDecoded[kLongCount] = {}, longTried[kLongCount] = {};
    std::vector<double> longRatio[kLongCount];    // first byte -> delivery, over the decode's wire time
    std::vector<double> longReceive[kLongCount];  // first byte -> delivery, ms
    std::vector<double> shortTrigger;      // Trigger, start to return, 10-byte decode at once
    std::vector<double> command;           // SetEnable's round trip
    std::vector<double> cpuPerScan;        // ms of the scanning thread per decoding scan
    std::vector<double> wakeUpsPerScan;    // per decoding scan
    std::vector<double> timedOut;          // Trigger of a 1000 ms time-out with no decode
    std::vector<double> timedOutUnderSignals;
    uint64_t allocations = 0;
    int scans = 0;
};

class Bench {
public:
    Bench(Library& library, vexa::testing::EnginePty& line, NotificationWatcher& watcher, int notifyWriteEnd,
          std::mt19937& random)
        : lib_(library), line_(line), watcher_(watcher), writeEnd_(notifyWriteEnd), random_(random) {}

    bool Open() {
        if (lib_.Init(1) != 1) return false;
        lib_.SetResultType(RESULT_TYPE_MESSAGE);
        lib_.SetResultTarget(reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(writeEnd_)));
        return true;
    }
    void Close() { lib_.DeInit(); }

    // One decode; the scan's cost counted. Returns the time from the
    // decode's first byte and from its last byte to the delivery.
    struct Decoded {
        bool ok = false;
        double fromFirstByte = 0, fromLastByte = 0, triggerMs = 0;
    };
    Decoded Scan(const Barcode& barcode, Figures& figures) {
        line_.engine.QueueBarcode(barcode);
        const size_t before = watcher_.Count();
        const double cpuBefore = ThreadCpuMilliseconds();
        const long wakeUpsBefore = ThreadWakeUps();
        const Clock::time_point started = Clock::now();
        vexa::bench::StartCountingAllocations();
        const int result = lib_.Trigger(1);
        figures.allocations += vexa::bench::StopCountingAllocations();
        const Clock::time_point ended = Clock::now();
        ++figures.scans;
        Decoded decoded;
        decoded.triggerMs = MillisecondsBetween(started, ended);
        const std::optional<vexa::sim::SentDecode> sent = line_.engine.LastDecode();
        const std::optional<Clock::time_point> arrival = result == 1 ? watcher_.Arrival(before) : std::nullopt;
        if (result == 1 && arrival && sent && RecordMatches(barcode) && watcher_.Count() == before + 1) {
            decoded.ok = true;
            decoded.fromFirstByte = MillisecondsBetween(sent->firstByteWritten, *arrival);
            decoded.fromLastByte = MillisecondsBetween(sent->lastByteWritten, *arrival);
            figures.cpuPerScan.push_back(ThreadCpuMilliseconds() - cpuBefore);
            figures.wakeUpsPerScan.push_back(static_cast<double>(ThreadWakeUps() - wakeUpsBefore));
        }
        line_.engine.WaitForIdle(kPatience);
        line_.engine.ClearQueue();
        return decoded;
    }

    void Run(const Options& options, Figures& figures) {
        std::uniform_int_distribution<int> anyByte(0x20, 0x7E);
        // A delay spread over two poll periods puts the decode's end at any
        // phase of a 100 ms poll.
        std::uniform_int_distribution<int> anyDelay(0, 199);
        for (const int length : kShortLengths) {
            for (int scan = 0; scan < options.scans; ++scan) {
                Barcode barcode{0x03, {}, Milliseconds{anyDelay(random_)}};
                for (int i = 0; i < length; ++i) barcode.data.push_back(static_cast<uint8_t>(anyByte(random_)));
                const Decoded decoded = Scan(barcode, figures);
                ++figures.tried;
                if (!decoded.ok) continue;
                ++figures.decoded;
                figures.latency.push_back(decoded.fromLastByte);
            }
        }
        for (size_t which = 0; which < kLongCount; ++which) {
            const int length = kLongLengths[which];
            const int packets = (length + kPartBytes - 1) / kPartBytes;
            const double wire = (length + kPacketBytesBesideData * packets) * kByteMilliseconds;
            for (int scan = 0; scan < options.longScans; ++scan) {
                Barcode barcode{0x1C, {}, Milliseconds{anyDelay(random_)}};
                for (int i = 0; i < length; ++i) barcode.data.push_back(static_cast<uint8_t>(anyByte(random_)));
                const Decoded decoded = Scan(barcode, figures);
                ++figures.longTried[which];
                if (!decoded.ok) continue;
                ++figures.longDecoded[which];
                figures.longReceive[which].push_back(decoded.fromFirstByte);
                figures.longRatio[which].push_back(decoded.fromFirstByte / wire);
            }
        }
        for (int i = 0; i < 20; ++i) {
            Figures ignored;
            const Decoded decoded = Scan(Barcode{0x03, Bytes(10, 'T'), Milliseconds{0}}, ignored);
            if (decoded.ok) figures.shortTrigger.push_back(decoded.triggerMs);
        }
        for (int i = 0; i < 20; ++i) {
            const Clock::time_point started = Clock::now();
            if (lib_.SetEnable(1) == 1) figures.command.push_back(MillisecondsBetween(started, Clock::now()));
        }
        TimedOut(options.timeouts, figures.timedOut);
        SignalStorm storm;
        TimedOut(options.timeouts, figures.timedOutUnderSignals);
    }

private:
    // Scans of 1000 ms that time out: the engine holds its decode back.
    void TimedOut(int runs, std::vector<double>& lengths) {
        lib_.SetScanTimeout(1000);
        for (int i = 0; i < runs; ++i) {
            line_.engine.QueueBarcode(Barcode{0x03, Bytes{'X'}, Milliseconds{60000}});
            const Clock::time_point started = Clock::now();
            if (lib_.Trigger(1) == 0) lengths.push_back(MillisecondsBetween(started, Clock::now()));
            line_.engine.WaitForIdle(kPatience);
            line_.engine.ClearQueue();
        }
        lib_.SetScanTimeout(vexa::kDefaultScanTimeout);
    }

    // A timer signal every 100 microseconds at this thread, for as long as
    // it lives (the engine's and the watcher's threads block it).
    struct SignalStorm {
        SignalStorm() {
            struct sigaction action {};
            action.sa_handler = [](int) {};
            action.sa_flags = SA_RESTART;
            sigaction(SIGALRM, &action, nullptr);
            const itimerval storm{{0, 100}, {0, 100}};
            setitimer(ITIMER_REAL, &storm, nullptr);
        }
        ~SignalStorm() {
            const itimerval quiet{};
            setitimer(ITIMER_REAL, &quiet, nullptr);
            signal(SIGALRM, SIG_DFL);
        }
    };

    bool RecordMatches(const Barcode& barcode) {
        DECODE_RESULT result;
        lib_.GetResult(&result);
        if (result.DataLength != static_cast<VEXA_INT32>(barcode.data.size() + 1)) return false;
        for (size_t i = 0; i < barcode.data.size(); ++i) {
            if (result.RawData[i] != barcode.data[i]) return false;
        }
        return true;
    }

    Library& lib_;
    vexa::testing::EnginePty& line_;
    NotificationWatcher& watcher_;
    int writeEnd_;
    std::mt19937& random_;
};

// How soon a byte written on one side of a pseudo-terminal can be read on
// the other: the floor under every figure of delivery.
std::vector<double> PhysicalFloor(int samples) {
    std::vector<double> floor;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return floor;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    for (int i = 0; i < samples; ++i) {
        const uint8_t byte = 0x55;
        const Clock::time_point written = Clock::now();
        if (write(master, &byte, 1) != 1) break;
        pollfd ready{slave, POLLIN, 0};
        if (poll(&ready, 1, 1000) != 1) break;
        floor.push_back(MillisecondsBetween(written, Clock::now()));
        uint8_t taken;
        (void)!read(slave, &taken, 1);
        usleep(200);
    }
    close(slave);
    close(master);
    return floor;
}

class Table {
public:
    void Row(const std::string& measure, const std::string& before, const std::string& now, const std::string& target,
             bool met) {
        rows_.push_back({measure, before, now, target, met ? "yes" : "NO"});
        allMet_ = allMet_ && met;
    }
    void Print() const {
        std::printf("| %-46s | %-18s | %-18s | %-15s | %-3s |\n", "measure", "100 ms poll (before)",
                    "wait for input", "target", "met");
        std::printf("|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(22, '-').c_str(),
                    std::string(20, '-').c_str(), std::string(17, '-').c_str(), std::string(5, '-').c_str());
        for (const auto& row : rows_) {
            std::printf("| %-46s | %-20s | %-18s | %-15s | %-3s |\n", row[0].c_str(), row[1].c_str(),
                        row[2].c_str(), row[3].c_str(), row[4].c_str());
        }
    }
    bool AllMet() const { return allMet_; }

private:
    std::vector<std::array<std::string, 5>> rows_;
    bool allMet_ = true;
};

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
std::string Ms(double value) { return Format(value < 10 ? "%.2f ms" : "%.1f ms", value); }

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: %s [--scans N] [--long N] [--timeouts N] [--seed N]\n", argv[0]);
        return 2;
    }
    std::mt19937 random(options.seed);

    // The storm of timer signals is for the scanning thread alone.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    int ends[2];
    if (pipe(ends) != 0) return 1;
    NotificationWatcher watcher(ends[0]);
    vexa::testing::EnginePty line;
    std::string error;
    if (!line.Start(&error)) {
        std::fprintf(stderr, "virtual engine: %s\n", error.c_str());
        return 1;
    }
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

    Library polling;
    Library waiting;
    if (!polling.Load(VEXA_FIXED_POLL_LIBRARY) || !waiting.Load(VEXA_LIBRARY)) {
        std::fprintf(stderr, "cannot load the library: %s\n", dlerror());
        return 1;
    }
    Figures before;
    Figures now;
    for (auto [library, figures] : {std::pair{&polling, &before}, std::pair{&waiting, &now}}) {
        Bench bench(*library, line, watcher, ends[1], random);
        if (!bench.Open()) {
            std::fprintf(stderr, "Init failed on %s\n", line.engine.Path().c_str());
            return 1;
        }
        bench.Run(options, *figures);
        bench.Close();
    }

    // Allocations made inside another shared object reach the counter, as
    // the library's would: strdup is libc's.
    vexa::bench::StartCountingAllocations();
    char* copy = strdup("counted");
    const bool counterSees = vexa::bench::StopCountingAllocations() > 0;
    free(copy);
    const std::vector<double> floor = PhysicalFloor(1000);

    Table table;
    const auto rate = [](int decoded, int tried) {
        return std::to_string(decoded) + "/" + std::to_string(tried);
    };
    table.Row("decodes of 1 to 250 bytes delivered whole", rate(before.decoded, before.tried),
              rate(now.decoded, now.tried), "all", now.decoded == now.tried && now.tried > 0);
    table.Row("last byte -> delivery, median (" + std::to_string(now.latency.size()) + ")", Ms(Median(before.latency)),
              Ms(Median(now.latency)), "<= 2 ms", Median(now.latency) <= 2.0);
    table.Row("last byte -> delivery, p99", Ms(Percentile(before.latency, 0.99)), Ms(Percentile(now.latency, 0.99)),
              "-", true);
    table.Row("last byte -> delivery, max", Ms(Most(before.latency)), Ms(Most(now.latency)), "<= 10 ms",
              Most(now.latency) <= 10.0);
    for (size_t which = 0; which < kLongCount; ++which) {
        const std::string length = std::to_string(kLongLengths[which]);
        table.Row(length + "-byte decode in parts delivered whole", rate(before.longDecoded[which], before.longTried[which]),
                  rate(now.longDecoded[which], now.longTried[which]), "all",
                  now.longDecoded[which] == now.longTried[which] && now.longTried[which] > 0);
        table.Row(length + " bytes: first byte -> delivery, median", Ms(Median(before.longReceive[which])),
                  Ms(Median(now.longReceive[which])), "-", true);
        const bool longest = kLongLengths[which] == vexa::kMostDecodeBytes;
        table.Row(length + " bytes: that over the decode's wire time", Format("%.3f", Median(before.longRatio[which])),
                  Format("%.3f", Median(now.longRatio[which])), longest ? "<= 1.05" : "-",
                  !longest || Median(now.longRatio[which]) <= 1.05);
    }
    table.Row("Trigger, 10-byte decode at once, median", Ms(Median(before.shortTrigger)), Ms(Median(now.shortTrigger)),
              "-", true);
    table.Row("a command's round trip (SetEnable), median", Ms(Median(before.command)), Ms(Median(now.command)),
              "<= 120 ms", Median(now.command) <= 120.0);
    table.Row("a command's round trip, max", Ms(Most(before.command)), Ms(Most(now.command)), "<= 120 ms",
              Most(now.command) <= 120.0);
    const double cpuBefore = Median(before.cpuPerScan);
    const double cpuNow = Median(now.cpuPerScan);
    table.Row("CPU per decoding scan, median", Format("%.3f ms", cpuBefore), Format("%.3f ms", cpuNow),
              Format("<= %.3f ms", 1.5 * cpuBefore), cpuNow <= 1.5 * cpuBefore);
    table.Row("wake-ups per decoding scan, median", Format("%.0f", Median(before.wakeUpsPerScan)),
              Format("%.0f", Median(now.wakeUpsPerScan)), "-", true);
    const double bound = 200.0 + 1000.0 + 2.0;
    table.Row("timed-out 1000 ms scan, max", Ms(Most(before.timedOut)), Ms(Most(now.timedOut)),
              Format("<= %.0f ms", bound), Most(now.timedOut) <= bound && now.timedOut.size() > 0);
    table.Row("the same, a signal every 100 us, max", Ms(Most(before.timedOutUnderSignals)),
              Ms(Most(now.timedOutUnderSignals)), Format("<= %.0f ms", bound),
              Most(now.timedOutUnderSignals) <= bound && now.timedOutUnderSignals.size() > 0);
    table.Row("heap allocations per scan (" + std::to_string(now.scans) + " scans)",
              Format("%.2f", before.scans ? static_cast<double>(before.allocations) / before.scans : 0),
              Format("%.2f", now.scans ? static_cast<double>(now.allocations) / now.scans : 0), "0",
              now.allocations == 0 && counterSees);
    table.Row("floor: byte written -> readable, median", "", Ms(Median(floor)), "-", true);
    table.Row("floor: byte written -> readable, max", "", Ms(Most(floor)), "-", true);

    table.Print();
    close(ends[1]);
    return table.AllMet() ? 0 : 1;
}
