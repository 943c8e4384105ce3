// Scan benchmark: the shared library, called through its exported interface,
// against the virtual engine over a pseudo-terminal, under every way a line
// brings bytes (the engine's arrival models: one at a time, in tens, a
// 14-byte FIFO, a USB adapter), and beside it, on the same engine and line
// in the same run, a model of the host that polls every 100 ms
// (FixedPoll.h). Prints one table, each figure next to its target, writes
// the figures as JSON with --json (bench/plot.py draws them); exit status 1
// when a target is missed.
//
//   vexa-scan-benchmark [--scans N] [--long N] [--timeouts N] [--seed N] [--json FILE]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "EnginePty.h"
#include "FixedPoll.h"
#include "LibraryHost.h"
#include "Report.h"
#include "Statistics.h"
#include "protocol/Commands.h"
#include "protocol/Packets.h"
#include "state/DecoderState.h"
#include "virtual_engine/Arrival.h"
#include "virtual_engine/PacedOutput.h"
#include "virtual_engine/VirtualEngine.h"

namespace vexa::bench {
namespace {

using sim::Arrival;
using sim::Barcode;
using sim::Bytes;
using sim::Clock;
using sim::Milliseconds;
using testing::kPatience;

constexpr int kShortLengths[] = {1, 10, 50, 100, 150, 200, 250};
// Decodes in parts of as much as a packet carries, as the engine sends them.
constexpr int kLongLengths[] = {251, 1000, kMostDecodeBytes};
constexpr size_t kLongCount = std::size(kLongLengths);
constexpr size_t kLongest = kLongCount - 1;
constexpr int kPartBytes = kLongestDecodeData;
constexpr int kPacketBytesBesideData = kDecodeDataOffset + kChecksumBytes;  // header, code type, checksum
constexpr int kBaud = static_cast<int>(kDefaultBaudRate);
constexpr int kFastBaud = 115200;

// The columns, in the table's order.
enum HostIndex { kPoll, kLibrary, kHostCount };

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

int PartsOf(int length) { return (length + kPartBytes - 1) / kPartBytes; }

// Every byte of a decode both ways at `baud`, in ms: its parts, and the
// host's answer to each part but the last (the wake-up byte and the
// acknowledgement), which the engine waits for before the next. The last
// part's answer follows the delivery, outside the receive time.
double WireMilliseconds(int length, int baud) {
    CommandPacket packets[kPacketCount];
    BuildAllPackets(packets);
    const int answer = 1 + packets[kPacketAcknowledge].totalLength;
    const int parts = PartsOf(length);
    const int bytes = length + kPacketBytesBesideData * parts + answer * (parts - 1);
    return bytes * sim::kBitsPerByte * 1000.0 / baud;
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

struct Options {
    int scans = 20;     // decodes per short length, arrival model and host
    int longScans = 5;  // decodes per long length
    int timeouts = 5;   // timed-out scans of 1000 ms
    uint32_t seed = 20240611;
    std::string json;   // where the figures go as JSON; empty: nowhere
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return false;
        const std::string text = argv[++i];
        if (name == "--json") {
            options->json = text;
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || value < 0 || value > 1000000) return false;
        if (name == "--scans") {
            options->scans = static_cast<int>(value);
        } else if (name == "--long") {
            options->longScans = static_cast<int>(value);
        } else if (name == "--timeouts") {
            options->timeouts = static_cast<int>(value);
        } else if (name == "--seed") {
            options->seed = static_cast<uint32_t>(value);
        } else {
            return false;
        }
    }
    return true;
}

// Decodes of one length: how many came whole, and their times.
struct LongFigures {
    int decoded = 0, tried = 0;
    std::vector<double> receive;  // first byte on the line -> delivery, ms
    std::vector<double> ratio;    // that over the decode's wire time
};

// What one host measured under one arrival model.
struct Figures {
    int decoded = 0, tried = 0;         // short decodes
    std::vector<double> latency;        // last byte readable -> delivery, ms
    std::vector<double> cpuPerScan;     // ms of the scanning thread per decoding scan
    std::vector<double> wakeUpsPerScan;  // per decoding scan
    LongFigures longs[kLongCount];      // at 9600 baud; the shorter two under `one` only
    std::optional<LongFigures> fast;    // the longest at 115200; none when the host cannot open at it
    // Under `one` only.
    std::vector<double> shortTrigger;   // Trigger, start to return, 10-byte decode at once
    std::vector<double> command;        // SetEnable's round trip
    std::vector<double> timedOut;       // Trigger of a 1000 ms time-out with no decode
    std::vector<double> timedOutUnderSignals;
    uint64_t allocations = 0;
    int scans = 0;
};

// The bar codes every host is given under one model: the same for each.
struct Workload {
    std::vector<Barcode> shorts;
    std::vector<Barcode> longs[kLongCount];
};

Workload MakeWorkload(const Options& options, std::mt19937& random) {
    std::uniform_int_distribution<int> anyByte(0x20, 0x7E);
    // A delay spread over a poll period puts the decode's end at any phase
    // of a 100 ms poll (and of a USB adapter's timer).
    std::uniform_int_distribution<int> anyDelay(0, 99);
    const auto make = [&](uint8_t codeType, int length) {
        Barcode barcode{codeType, {}, Milliseconds{anyDelay(random)}};
        for (int i = 0; i < length; ++i) barcode.data.push_back(static_cast<uint8_t>(anyByte(random)));
        return barcode;
    };
    Workload workload;
    for (const int length : kShortLengths) {
        for (int scan = 0; scan < options.scans; ++scan) workload.shorts.push_back(make(0x03, length));
    }
    for (size_t which = 0; which < kLongCount; ++which) {
        for (int scan = 0; scan < options.longScans; ++scan) {
            workload.longs[which].push_back(make(0x1C, kLongLengths[which]));
        }
    }
    return workload;
}

// One host on one engine's line.
class Bench {
public:
    Bench(ScanHost& host, testing::EnginePty& line, NotificationWatcher& watcher)
        : host_(host), line_(line), watcher_(watcher) {}

    // One decode; the scan's cost counted.
    struct Decoded {
        bool ok = false;
        double fromFirstByte = 0, fromLastByte = 0, triggerMs = 0, cpu = 0, wakeUps = 0;
    };
    Decoded Scan(const Barcode& barcode, Figures& figures) {
        line_.engine.QueueBarcode(barcode);
        const size_t before = watcher_.Count();
        const double cpuBefore = ThreadCpuMilliseconds();
        const long wakeUpsBefore = ThreadWakeUps();
        const Clock::time_point started = Clock::now();
        StartCountingAllocations();
        const int result = host_.Trigger();
        figures.allocations += StopCountingAllocations();
        const Clock::time_point ended = Clock::now();
        ++figures.scans;
        Decoded decoded;
        decoded.triggerMs = MillisecondsBetween(started, ended);
        decoded.cpu = ThreadCpuMilliseconds() - cpuBefore;
        decoded.wakeUps = static_cast<double>(ThreadWakeUps() - wakeUpsBefore);
        const std::optional<sim::SentDecode> sent = line_.engine.LastDecode();
        const std::optional<Clock::time_point> arrival = result == 1 ? watcher_.Arrival(before) : std::nullopt;
        if (result == 1 && arrival && sent && host_.LastDecodeIs(barcode.data) && watcher_.Count() == before + 1) {
            decoded.ok = true;
            decoded.fromFirstByte = MillisecondsBetween(sent->firstByteWritten, *arrival);
            decoded.fromLastByte = MillisecondsBetween(sent->lastByteWritten, *arrival);
        }
        line_.engine.WaitForIdle(kPatience);
        line_.engine.ClearQueue();
        return decoded;
    }

    void Shorts(const std::vector<Barcode>& barcodes, Figures& figures) {
        for (const Barcode& barcode : barcodes) {
            const Decoded decoded = Scan(barcode, figures);
            ++figures.tried;
            if (!decoded.ok) continue;
            ++figures.decoded;
            figures.latency.push_back(decoded.fromLastByte);
            figures.cpuPerScan.push_back(decoded.cpu);
            figures.wakeUpsPerScan.push_back(decoded.wakeUps);
        }
    }

    void Longs(const std::vector<Barcode>& barcodes, int baud, Figures& figures, LongFigures& longs) {
        for (const Barcode& barcode : barcodes) {
            const Decoded decoded = Scan(barcode, figures);
            ++longs.tried;
            if (!decoded.ok) continue;
            ++longs.decoded;
            longs.receive.push_back(decoded.fromFirstByte);
            longs.ratio.push_back(decoded.fromFirstByte /
                                  WireMilliseconds(static_cast<int>(barcode.data.size()), baud));
        }
    }

    // Today's measures of a short decode at once, a command and scans that
    // time out.
    void Exchanges(const Options& options, Figures& figures) {
        for (int i = 0; i < 20; ++i) {
            Figures ignored;
            const Decoded decoded = Scan(Barcode{0x03, Bytes(10, 'T'), Milliseconds{0}}, ignored);
            if (decoded.ok) figures.shortTrigger.push_back(decoded.triggerMs);
        }
        for (int i = 0; i < 20; ++i) {
            const Clock::time_point started = Clock::now();
            if (host_.SetEnable(1) == 1) figures.command.push_back(MillisecondsBetween(started, Clock::now()));
        }
        TimedOut(options.timeouts, figures.timedOut);
        SignalStorm storm;
        TimedOut(options.timeouts, figures.timedOutUnderSignals);
    }

private:
    // Scans of 1000 ms that time out: the engine holds its decode back.
    void TimedOut(int runs, std::vector<double>& lengths) {
        host_.SetScanTimeout(1000);
        for (int i = 0; i < runs; ++i) {
            line_.engine.QueueBarcode(Barcode{0x03, Bytes{'X'}, Milliseconds{60000}});
            const Clock::time_point started = Clock::now();
            if (host_.Trigger() == 0) lengths.push_back(MillisecondsBetween(started, Clock::now()));
            line_.engine.WaitForIdle(kPatience);
            line_.engine.ClearQueue();
        }
        host_.SetScanTimeout(kDefaultScanTimeout);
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

    ScanHost& host_;
    testing::EnginePty& line_;
    NotificationWatcher& watcher_;
};

// The engine at `baud` under `arrival`, on a new terminal; its threads
// never take the storm's signals.
std::unique_ptr<testing::EnginePty> StartEngine(Arrival arrival, int baud) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    sim::Options options;
    options.arrival = arrival;
    options.baud = baud;
    auto line = std::make_unique<testing::EnginePty>(options);
    std::string error;
    const bool started = line->Start(&error);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    if (!started) {
        std::fprintf(stderr, "virtual engine: %s\n", error.c_str());
        return nullptr;
    }
    return line;
}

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

std::string Rate(int decoded, int tried) { return std::to_string(decoded) + "/" + std::to_string(tried); }

// The longest decode's rows at one speed: delivered whole, receive time,
// and that over its wire time, held to 1.05 of it, and under the USB
// model to that and the adapter's timer once a part.
void LongestRows(Report& report, const std::string& prefix, int baud, Arrival arrival,
                 const std::optional<LongFigures>& poll, const std::optional<LongFigures>& library,
                 const char* missing) {
    const int length = kLongLengths[kLongest];
    const double wire = WireMilliseconds(length, baud);
    double allowed = 1.05;
    if (arrival == Arrival::Usb) {
        const double timer = static_cast<double>(sim::InfoOf(Arrival::Usb).timer.count());
        allowed = (1.05 * wire + timer * PartsOf(length)) / wire;
    }
    const std::string at = prefix + std::to_string(length) + " bytes at " + std::to_string(baud) + ": ";
    const auto text = [&](const std::optional<LongFigures>& figures, auto show) {
        return figures ? show(*figures) : std::string(missing);
    };
    const auto rate = [](const LongFigures& f) { return Rate(f.decoded, f.tried); };
    const auto receive = [](const LongFigures& f) { return Ms(Median(f.receive)); };
    const auto ratio = [](const LongFigures& f) { return Fixed("%.3f", Median(f.ratio)); };
    const Met whole = !library ? Met::NotMeasured
                               : library->decoded == library->tried && library->tried > 0 ? Met::Yes : Met::No;
    report.Row(at + "delivered whole", text(poll, rate), text(library, rate), "all", whole);
    report.Row(at + "receive time, median (wire " + Ms(wire) + ")", text(poll, receive), text(library, receive),
               "-", Met::NoTarget);
    const Met within = !library || library->ratio.empty() ? Met::NotMeasured
                       : Median(library->ratio) <= allowed ? Met::Yes
                                                           : Met::No;
    report.Row(at + "that over its wire time", text(poll, ratio), text(library, ratio),
               Fixed("<= %.3f", allowed), within);
}

void ShorterLongRows(Report& report, const Figures (&figures)[kHostCount]);

void ModelRows(Report& report, Arrival arrival, const Figures (&figures)[kHostCount]) {
    const Figures& poll = figures[kPoll];
    const Figures& now = figures[kLibrary];
    const std::string prefix = std::string("[") + sim::InfoOf(arrival).name + "] ";
    report.Row(prefix + "decodes of 1 to 250 bytes delivered whole", Rate(poll.decoded, poll.tried),
               Rate(now.decoded, now.tried), "all", now.decoded == now.tried && now.tried > 0);
    report.Row(prefix + "last byte readable -> delivery, median (" + std::to_string(now.latency.size()) + ")",
               Ms(Median(poll.latency)), Ms(Median(now.latency)), "<= 2 ms",
               !now.latency.empty() && Median(now.latency) <= 2.0);
    report.Row(prefix + "last byte readable -> delivery, p99", Ms(Percentile(poll.latency, 0.99)),
               Ms(Percentile(now.latency, 0.99)), "-", Met::NoTarget);
    report.Row(prefix + "last byte readable -> delivery, max", Ms(Most(poll.latency)), Ms(Most(now.latency)),
               "<= 10 ms", !now.latency.empty() && Most(now.latency) <= 10.0);
    const double cpuPoll = Median(poll.cpuPerScan);
    const double cpuNow = Median(now.cpuPerScan);
    report.Row(prefix + "CPU per decoding scan, median", Fixed("%.3f ms", cpuPoll), Fixed("%.3f ms", cpuNow),
               Fixed("<= %.3f ms", 1.5 * cpuPoll), cpuNow <= 1.5 * cpuPoll);
    report.Row(prefix + "wake-ups per decoding scan, median", Fixed("%.0f", Median(poll.wakeUpsPerScan)),
               Fixed("%.0f", Median(now.wakeUpsPerScan)), "-", Met::NoTarget);
    if (arrival == Arrival::One) ShorterLongRows(report, figures);
    LongestRows(report, prefix, kBaud, arrival, poll.longs[kLongest], now.longs[kLongest], "");
    LongestRows(report, prefix, kFastBaud, arrival, poll.fast, now.fast, "n/a (library has no SetBaudRate)");
}

// The decodes in parts shorter than the longest: under `one` only.
void ShorterLongRows(Report& report, const Figures (&figures)[kHostCount]) {
    for (size_t which = 0; which < kLongest; ++which) {
        const std::string length = std::to_string(kLongLengths[which]);
        const LongFigures& p = figures[kPoll].longs[which];
        const LongFigures& n = figures[kLibrary].longs[which];
        report.Row("[one] " + length + "-byte decode in parts delivered whole", Rate(p.decoded, p.tried),
                   Rate(n.decoded, n.tried), "all", n.decoded == n.tried && n.tried > 0);
        report.Row("[one] " + length + " bytes: receive time, median (wire " +
                       Ms(WireMilliseconds(kLongLengths[which], kBaud)) + ")",
                   Ms(Median(p.receive)), Ms(Median(n.receive)), "-", Met::NoTarget);
        report.Row("[one] " + length + " bytes: that over its wire time", Fixed("%.3f", Median(p.ratio)),
                   Fixed("%.3f", Median(n.ratio)), "-", Met::NoTarget);
    }
}

// Today's rows of a decode at once, a command and scans that time out:
// under `one` only.
void ExchangeRows(Report& report, const Figures (&figures)[kHostCount]) {
    const Figures& poll = figures[kPoll];
    const Figures& now = figures[kLibrary];
    report.Row("[one] Trigger, 10-byte decode at once, median", Ms(Median(poll.shortTrigger)),
               Ms(Median(now.shortTrigger)), "-", Met::NoTarget);
    report.Row("[one] a command's round trip (SetEnable), median", Ms(Median(poll.command)), Ms(Median(now.command)),
               "<= 120 ms", !now.command.empty() && Median(now.command) <= 120.0);
    report.Row("[one] a command's round trip, max", Ms(Most(poll.command)), Ms(Most(now.command)), "<= 120 ms",
               !now.command.empty() && Most(now.command) <= 120.0);
    const double bound = 200.0 + 1000.0 + 2.0;
    report.Row("[one] timed-out 1000 ms scan, max", Ms(Most(poll.timedOut)), Ms(Most(now.timedOut)),
               Fixed("<= %.0f ms", bound), !now.timedOut.empty() && Most(now.timedOut) <= bound);
    report.Row("[one] the same, a signal every 100 us, max", Ms(Most(poll.timedOutUnderSignals)),
               Ms(Most(now.timedOutUnderSignals)), Fixed("<= %.0f ms", bound),
               !now.timedOutUnderSignals.empty() && Most(now.timedOutUnderSignals) <= bound);
}

}  // namespace
}  // namespace vexa::bench

int main(int argc, char** argv) {
    using namespace vexa::bench;
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: %s [--scans N] [--long N] [--timeouts N] [--seed N] [--json FILE]\n", argv[0]);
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
    auto watcher = std::make_unique<NotificationWatcher>(ends[0]);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

    LibraryHost library;
    std::string error;
    if (!library.Load(VEXA_LIBRARY, &error)) {
        std::fprintf(stderr, "cannot load the library: %s\n", error.c_str());
        return 1;
    }
    FixedPoll polling;
    ScanHost* const hosts[kHostCount] = {&polling, &library};

    Report report;
    uint64_t allocations[kHostCount] = {};
    int scans[kHostCount] = {};
    for (const vexa::sim::ArrivalInfo& model : vexa::sim::ArrivalTable()) {
        std::fprintf(stderr, "arrival %s ...\n", model.name);
        const Workload workload = MakeWorkload(options, random);
        Figures figures[kHostCount];
        {
            const std::unique_ptr<vexa::testing::EnginePty> line = StartEngine(model.arrival, kBaud);
            if (!line) return 1;
            for (size_t host = 0; host < kHostCount; ++host) {
                if (!hosts[host]->Open(line->engine.Path(), kBaud, ends[1])) {
                    std::fprintf(stderr, "%s: cannot open %s\n", hosts[host]->Name(), line->engine.Path().c_str());
                    return 1;
                }
                Bench bench(*hosts[host], *line, *watcher);
                Figures& measured = figures[host];
                bench.Shorts(workload.shorts, measured);
                for (size_t which = 0; which < kLongCount; ++which) {
                    if (which != kLongest && model.arrival != vexa::sim::Arrival::One) continue;
                    bench.Longs(workload.longs[which], kBaud, measured, measured.longs[which]);
                }
                if (model.arrival == vexa::sim::Arrival::One) bench.Exchanges(options, measured);
                hosts[host]->Close();
            }
        }
        {
            const std::unique_ptr<vexa::testing::EnginePty> fast = StartEngine(model.arrival, kFastBaud);
            if (!fast) return 1;
            for (size_t host = 0; host < kHostCount; ++host) {
                if (!hosts[host]->CanOpenAt(kFastBaud)) continue;
                if (!hosts[host]->Open(fast->engine.Path(), kFastBaud, ends[1])) {
                    std::fprintf(stderr, "%s: cannot open %s at %d baud\n", hosts[host]->Name(),
                                 fast->engine.Path().c_str(), kFastBaud);
                    return 1;
                }
                Bench bench(*hosts[host], *fast, *watcher);
                figures[host].fast.emplace();
                bench.Longs(workload.longs[kLongest], kFastBaud, figures[host], *figures[host].fast);
                hosts[host]->Close();
            }
        }
        ModelRows(report, model.arrival, figures);
        if (model.arrival == vexa::sim::Arrival::One) ExchangeRows(report, figures);
        for (size_t host = 0; host < kHostCount; ++host) {
            report.Latencies(model.name, hosts[host]->Name(), figures[host].latency);
        }
        for (size_t host = 0; host < kHostCount; ++host) {
            allocations[host] += figures[host].allocations;
            scans[host] += figures[host].scans;
        }
    }

    // Allocations made inside another shared object reach the counter, as
    // the library's would: strdup is libc's.
    StartCountingAllocations();
    char* copy = strdup("counted");
    const bool counterSees = StopCountingAllocations() > 0;
    free(copy);
    const auto perScan = [&](size_t host) {
        return Fixed("%.2f", scans[host] ? static_cast<double>(allocations[host]) / scans[host] : 0);
    };
    report.Row("heap allocations per scan (" + std::to_string(scans[kLibrary]) + " scans)", perScan(kPoll),
               perScan(kLibrary), "0", allocations[kLibrary] == 0 && counterSees);
    const std::vector<double> floor = PhysicalFloor(1000);
    report.Row("floor: byte written -> readable, median", "", Ms(Median(floor)), "-", Met::NoTarget);
    report.Row("floor: byte written -> readable, max", "", Ms(Most(floor)), "-", Met::NoTarget);

    report.Print();
    report.Setting("scans_per_length", options.scans);
    report.Setting("long_scans", options.longScans);
    report.Setting("timeouts", options.timeouts);
    report.Setting("seed", options.seed);
    report.Setting("baud", kBaud);
    report.Setting("fast_baud", kFastBaud);
    if (!options.json.empty() && !report.WriteJson(options.json, floor)) {
        std::fprintf(stderr, "cannot write %s\n", options.json.c_str());
        return 1;
    }
    watcher.reset();
    close(ends[1]);
    close(ends[0]);
    return report.AllMet() ? 0 : 1;
}
