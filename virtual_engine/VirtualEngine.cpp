// The virtual engine's thread: frames the host's packets, answers them, runs
// scans, and writes everything at the line's byte time.
#include "VirtualEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "EngineLine.h"

namespace vexa::sim {

namespace {

// A packet left unfinished this long is taken for garbage, so that one stray
// length byte cannot swallow the commands behind it.
constexpr Milliseconds kFrameSilence{500};
constexpr int kBitsPerByte = 10;  // start, 8 data, stop
constexpr size_t kReadChunk = 1024;

// Host packets that are answers themselves and get none.
bool IsHostAnswer(uint8_t opcode) {
    return opcode == kOpcodeAcknowledge || opcode == kOpcodeNegativeAcknowledge;
}

enum class SegmentKind { Acknowledge, Resend, Denial, Garbage, Decode };

const char* SegmentLabel(SegmentKind kind) {
    switch (kind) {
        case SegmentKind::Acknowledge: return "acknowledgement";
        case SegmentKind::Resend: return "negative acknowledgement (resend)";
        case SegmentKind::Denial: return "negative acknowledgement (denied)";
        case SegmentKind::Garbage: return "garbage";
        case SegmentKind::Decode: return "decode";
    }
    return "";
}

// Bytes written back to back, once the line is free and notBefore has come.
struct Segment {
    SegmentKind kind;
    Clock::time_point notBefore;
    Bytes bytes;
    uint64_t scan = 0;     // the scan it belongs to; 0 for replies
    // Set on the segment that completes a decode (the last piece of a split).
    bool completesDecode = false;
    bool endsScan = false;
    Bytes wholeDecode;     // what is recorded as sent when the decode completes
    Barcode barcode;
    bool asPacket = false;
    int piece = 0;         // 1-based when split, else 0
    int pieces = 0;
    int vanishAfter = -1;  // hang up after this many bytes of the segment
};

enum FaultArm : int { kDisarmed = 0, kArmedOnce = 1, kArmedAlways = 2 };

}  // namespace

struct VirtualEngine::Impl {
    explicit Impl(Options given)
        : options(std::move(given)),
          defaultBarcode(options.defaultBarcode),
          defaultDelay(options.defaultDelay),
          faultSettings(options.faults),
          random(options.faults.seed) {
        const int baud = options.baud > 0 ? options.baud : kDefaultBaud;
        byteTime = options.pace ? std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::nanoseconds(1000000000LL * kBitsPerByte / baud))
                                : Clock::duration::zero();
    }

    Options options;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::mutex logMutex;  // keeps lines from two threads apart
    std::thread thread;
    int wakeFd = -1;
    bool stopRequested = false;
    bool threadRunning = false;
    detail::EngineLine line;
    uint64_t lineGeneration = 0;  // changes whenever the line is closed or replaced
    Clock::time_point startedAt = Clock::now();

    EngineState state;
    Counters counters;

    Bytes frame;
    Clock::time_point frameDeadline;

    std::deque<Barcode> queue;
    Barcode defaultBarcode;
    Milliseconds defaultDelay;
    uint64_t lastScan = 0;
    uint64_t activeScan = 0;
    std::optional<Clock::time_point> scanDeadline;

    std::array<int, kFaultCount> faults{};
    FaultSettings faultSettings;
    std::mt19937 random;

    Clock::duration byteTime;
    std::deque<Segment> output;
    bool writing = false;  // output.front() has started
    Clock::time_point segmentStart;
    size_t written = 0;
    Clock::time_point lineFreeAt;
    std::optional<Clock::time_point> hangUpAt;  // a vanish under way

    std::deque<Bytes> received;
    std::deque<Bytes> sent;
    std::optional<SentDecode> lastDecode;
    std::vector<std::string> pendingLog;

    // --- Called with the mutex held --------------------------------------

    void Log(const std::string& text) {
        if (!options.logToStderr && !options.log) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%9.3f] ", seconds);
        pendingLog.push_back(stamp + text);
    }

    void Remember(std::deque<Bytes>* history, Bytes bytes) {
        history->push_back(std::move(bytes));
        while (history->size() > options.historyLimit) history->pop_front();
    }

    Snapshot Snap() const {
        Snapshot snapshot{state, counters};
        snapshot.state.outputPending = !output.empty() || hangUpAt.has_value();
        snapshot.state.running = threadRunning && !stopRequested;
        return snapshot;
    }

    bool TakeFault(Fault fault) {
        int& arm = faults[static_cast<size_t>(fault)];
        if (arm == kDisarmed) return false;
        if (arm == kArmedOnce) arm = kDisarmed;
        Log(std::string("fault: ") + FaultName(fault));
        return true;
    }

    void PowerOn() {
        state.packetMode = false;
        state.scanEnabled = true;
        state.timeoutUnits = kDefaultTimeoutUnits;
        state.vanished = false;
        EndScan();
        output.clear();
        writing = false;
        frame.clear();
        hangUpAt.reset();
        lineFreeAt = Clock::now();
    }

    // When a segment scheduled at `at` would start, given what the line is
    // writing now.
    Clock::time_point PredictStart(Clock::time_point at) const {
        Clock::time_point free = lineFreeAt;
        if (writing) free = segmentStart + byteTime * static_cast<long>(output.front().bytes.size());
        return std::max(at, free);
    }

    Clock::time_point EndOf(Clock::time_point start, size_t count) const {
        return start + byteTime * static_cast<long>(count);
    }

    // Keeps output in time order; equal times keep their order of arrival,
    // and the segment being written stays first.
    void Schedule(Segment segment) {
        auto position = output.begin() + (writing ? 1 : 0);
        position = std::upper_bound(position, output.end(), segment.notBefore,
                                    [](Clock::time_point at, const Segment& s) { return at < s.notBefore; });
        output.insert(position, std::move(segment));
    }

    void EndScan() {
        if (activeScan != 0) {
            const uint64_t scan = activeScan;
            auto first = output.begin() + (writing ? 1 : 0);
            output.erase(std::remove_if(first, output.end(), [scan](const Segment& s) { return s.scan == scan; }),
                         output.end());
        }
        activeScan = 0;
        scanDeadline.reset();
        state.scanPending = false;
    }

    // --- Input -------------------------------------------------------------

    void Feed(uint8_t byte, Clock::time_point now) {
        ++counters.bytesReceived;
        if (hangUpAt) return;  // the engine is going away
        if (frame.empty()) {
            if (byte == 0x00) return;  // wake-up byte
            if (byte < 4) {            // no packet is shorter than its header
                ++counters.bytesDiscarded;
                Log("rx dropped " + Hex(&byte, 1) + " (cannot start a packet)");
                return;
            }
        }
        frame.push_back(byte);
        frameDeadline = now + kFrameSilence;
        if (frame.size() == static_cast<size_t>(frame[0]) + 2) {
            Bytes complete;
            complete.swap(frame);
            HandleFrame(std::move(complete), now);
        }
    }

    void ExpireFrame(Clock::time_point now) {
        if (frame.empty() || now < frameDeadline) return;
        counters.bytesDiscarded += frame.size();
        Log("rx dropped " + Hex(frame) + " (unfinished packet)");
        frame.clear();
    }

    void HandleFrame(Bytes packet, Clock::time_point now) {
        Remember(&received, packet);
        if (!ChecksumMatches(packet.data())) {
            ++counters.badChecksums;
            Log("rx " + Hex(packet) + "  bad checksum");
            Reply(SegmentKind::Resend, now);
            return;
        }
        const uint8_t opcode = packet[1];
        ++counters.packetsReceived;
        ++counters.receivedByOpcode[opcode];
        Log("rx " + Hex(packet) + "  " + OpcodeName(opcode));
        if (IsHostAnswer(opcode)) return;

        SegmentKind reply = SegmentKind::Acknowledge;
        bool scan = false;
        switch (opcode) {
            case kOpcodeParameterSend: SetParameters(packet); break;
            case kOpcodeFactoryDefaults:
                state.packetMode = false;
                state.scanEnabled = true;
                state.timeoutUnits = kDefaultTimeoutUnits;
                EndScan();
                break;
            case kOpcodeScanTimeout:
                if (packet.size() > 6) state.timeoutUnits = packet[4];
                break;
            case kOpcodeScanEnable: state.scanEnabled = true; break;
            case kOpcodeScanDisable:
                state.scanEnabled = false;
                EndScan();
                break;
            case kOpcodeStartDecode:
                if (state.scanEnabled) {
                    scan = true;
                } else {
                    reply = SegmentKind::Denial;
                }
                break;
            case kOpcodeStopDecode: EndScan(); break;
            default: break;
        }

        Clock::time_point replyAt = now;
        bool answered = true;
        if (TakeFault(Fault::NoAck)) {
            answered = false;
        } else if (TakeFault(Fault::LateAck)) {
            replyAt = now + faultSettings.lateAck;
        }
        const Clock::time_point replyEnd = answered ? Reply(reply, replyAt) : now;
        if (scan) StartScan(replyEnd);
    }

    // Parameter send: a beep code, then parameter-value pairs.
    void SetParameters(const Bytes& packet) {
        const size_t end = packet.size() - 2;
        for (size_t i = 5; i + 1 < end; i += 2) {
            if (packet[i] == kParameterDecodeAsPacket && packet[i + 1] <= 1) {
                state.packetMode = packet[i + 1] == 1;
            }
        }
    }

    // Returns when the reply's last byte is due.
    Clock::time_point Reply(SegmentKind kind, Clock::time_point at) {
        Segment segment{};
        segment.kind = kind;
        segment.notBefore = at;
        segment.bytes = kind == SegmentKind::Acknowledge ? AcknowledgePacket()
                        : kind == SegmentKind::Denial    ? NegativeAcknowledgePacket(kNakDenied)
                                                         : NegativeAcknowledgePacket(kNakResend);
        const Clock::time_point end = EndOf(PredictStart(at), segment.bytes.size());
        Schedule(std::move(segment));
        return end;
    }

    // --- Scans ---------------------------------------------------------------

    Barcode NextBarcode() {
        if (queue.empty()) return defaultBarcode;
        Barcode next = std::move(queue.front());
        queue.pop_front();
        return next;
    }

    void StartScan(Clock::time_point from) {
        EndScan();  // a new start decode replaces a pending one
        Barcode barcode = NextBarcode();
        Milliseconds delay = barcode.delay.count() < 0 ? defaultDelay : barcode.delay;
        const uint64_t scan = ++lastScan;
        activeScan = scan;
        state.scanPending = true;
        const Milliseconds timeout{100L * state.timeoutUnits};
        if (faults[static_cast<size_t>(Fault::DecodeBehindAck)] != kDisarmed) {
            TakeFault(Fault::DecodeBehindAck);
            delay = Milliseconds{0};
        }
        if (delay > timeout) {
            scanDeadline = from + timeout;
            return;
        }

        Clock::time_point at = from + delay;
        if (TakeFault(Fault::Garbage)) {
            Segment garbage{};
            garbage.kind = SegmentKind::Garbage;
            garbage.notBefore = at;
            garbage.scan = scan;
            std::uniform_int_distribution<int> anyByte(0, 255);
            for (int i = 0; i < faultSettings.garbageBytes; ++i) {
                garbage.bytes.push_back(static_cast<uint8_t>(anyByte(random)));
            }
            at = EndOf(at, garbage.bytes.size());
            Schedule(std::move(garbage));
        }

        const bool asPacket = state.packetMode;
        Bytes decode = asPacket ? DecodePacket(barcode.codeType, barcode.data) : barcode.data;
        if (asPacket && TakeFault(Fault::BadChecksum)) decode.back() ^= 0x01;
        int vanishAt = -1;
        if (TakeFault(Fault::Vanish)) {
            const int half = static_cast<int>(decode.size()) / 2;
            vanishAt = faultSettings.vanishAfterBytes >= 0
                           ? std::min(faultSettings.vanishAfterBytes, static_cast<int>(decode.size()))
                           : std::max(half, decode.empty() ? 0 : 1);
        }
        const bool split = TakeFault(Fault::Split);
        const bool second = TakeFault(Fault::BackToBack);

        at = ScheduleDecode(scan, barcode, asPacket, decode, at, split, vanishAt, !second);
        if (second && vanishAt < 0) {
            Barcode next = NextBarcode();
            const Bytes again = asPacket ? DecodePacket(next.codeType, next.data) : next.data;
            ScheduleDecode(scan, next, asPacket, again, at, false, -1, true);
        }
    }

    // Returns when the decode's last byte is due.
    Clock::time_point ScheduleDecode(uint64_t scan, const Barcode& barcode, bool asPacket, const Bytes& decode,
                                     Clock::time_point at, bool split, int vanishAt, bool endsScan) {
        const int pieces = split ? std::max(1, std::min(faultSettings.splitPieces, static_cast<int>(decode.size())))
                                 : 1;
        const size_t size = decode.size();
        size_t offset = 0;
        for (int piece = 0; piece < pieces; ++piece) {
            const size_t length = size * static_cast<size_t>(piece + 1) / static_cast<size_t>(pieces) - offset;
            Segment segment{};
            segment.kind = SegmentKind::Decode;
            segment.notBefore = at;
            segment.scan = scan;
            segment.bytes.assign(decode.begin() + static_cast<long>(offset),
                                 decode.begin() + static_cast<long>(offset + length));
            segment.piece = pieces > 1 ? piece + 1 : 0;
            segment.pieces = pieces;
            const bool cut = vanishAt >= 0 && static_cast<size_t>(vanishAt) <= offset + length;
            if (cut) segment.vanishAfter = vanishAt - static_cast<int>(offset);
            const bool last = piece + 1 == pieces;
            if (last || cut) {
                segment.completesDecode = !cut;
                segment.endsScan = endsScan && !cut;
                segment.wholeDecode = decode;
                segment.barcode = barcode;
                segment.asPacket = asPacket;
            }
            at = EndOf(at, length);
            Schedule(std::move(segment));
            if (cut) break;
            if (!last) at += faultSettings.splitGap;
            offset += length;
        }
        return at;
    }

    void ExpireScan(Clock::time_point now) {
        if (!scanDeadline || now < *scanDeadline) return;
        ++counters.scanTimeouts;
        Log("scan: no decode within the time-out");
        EndScan();
    }

    // --- Output --------------------------------------------------------------

    void WriteBytes(const uint8_t* bytes, size_t count) {
        counters.bytesSent += count;
        size_t done = 0;
        while (done < count) {
            const ssize_t n = write(line.fd, bytes + done, count - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Nobody drains the line: a real receiver would overrun too.
                counters.bytesOverrun += count - done;
                return;
            }
        }
    }

    void Complete(const Segment& segment) {
        const char* label = SegmentLabel(segment.kind);
        switch (segment.kind) {
            case SegmentKind::Acknowledge: ++counters.acknowledgementsSent; break;
            case SegmentKind::Resend: ++counters.negativeAcknowledgementsSent; break;
            case SegmentKind::Denial:
                ++counters.negativeAcknowledgementsSent;
                ++counters.denialsSent;
                break;
            default: break;
        }
        if (segment.kind != SegmentKind::Decode) {
            Remember(&sent, segment.bytes);
            Log("tx " + Hex(segment.bytes) + "  " + label);
            return;
        }
        if (segment.pieces > 1) {
            Log("tx " + Hex(segment.bytes) + "  decode piece " + std::to_string(segment.piece) + "/" +
                std::to_string(segment.pieces));
        }
        if (!segment.completesDecode) return;
        Remember(&sent, segment.wholeDecode);
        if (segment.pieces <= 1) {
            const std::string symbology = NameForCodeType(segment.barcode.codeType);
            Log("tx " + Hex(segment.wholeDecode) + (segment.asPacket ? "  decode data" : "  decode data, bare") +
                (symbology.empty() ? "" : ", " + symbology));
        }
        ++counters.decodesSent;
        lastDecode = SentDecode{segment.barcode, segment.asPacket, Clock::now()};
        if (segment.endsScan) EndScan();
    }

    void HangUpLine(const char* why) {
        detail::HangUp(&line);
        ++lineGeneration;
        output.clear();
        writing = false;
        frame.clear();
        hangUpAt.reset();
        EndScan();
        state.vanished = true;
        ++counters.vanishes;
        Log(std::string("hung up (") + why + ")");
    }

    // Writes what is due; returns when the next byte or segment is due.
    std::optional<Clock::time_point> WriteDue(Clock::time_point now) {
        while (!output.empty() && line.fd >= 0) {
            Segment& segment = output.front();
            if (!writing) {
                if (segment.notBefore > now) return segment.notBefore;
                segmentStart = std::max(segment.notBefore, lineFreeAt);
                written = 0;
                writing = true;
            }
            const size_t size = segment.bytes.size();
            size_t limit = size;
            if (segment.vanishAfter >= 0) limit = std::min(limit, static_cast<size_t>(segment.vanishAfter));
            size_t due = limit;
            if (byteTime.count() > 0) {
                const auto elapsed = now - segmentStart;
                due = elapsed.count() <= 0 ? 0 : std::min(limit, static_cast<size_t>(elapsed / byteTime));
            }
            if (due > written) {
                WriteBytes(segment.bytes.data() + written, due - written);
                written = due;
            }
            if (segment.vanishAfter >= 0 && written >= limit) {
                const Bytes partial(segment.bytes.begin(), segment.bytes.begin() + static_cast<long>(written));
                Remember(&sent, partial);
                Log("tx " + Hex(partial) + "  decode, cut off");
                output.clear();
                writing = false;
                EndScan();
                hangUpAt = now + faultSettings.vanishLinger;
                return hangUpAt;
            }
            if (written < size) return segmentStart + byteTime * static_cast<long>(written + 1);
            lineFreeAt = EndOf(segmentStart, size);
            const Segment done = std::move(segment);
            output.pop_front();
            writing = false;
            Complete(done);
        }
        return std::nullopt;
    }

    // --- The thread ------------------------------------------------------------

    void Wake() const {
        const uint64_t one = 1;
        if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof one);
    }

    void FlushLog(std::vector<std::string>* lines) {
        if (lines->empty()) return;
        std::lock_guard<std::mutex> guard(logMutex);
        for (const std::string& text : *lines) {
            if (options.logToStderr) std::fprintf(stderr, "vexa-engine %s\n", text.c_str());
            if (options.log) options.log(text);
        }
        if (options.logToStderr) std::fflush(stderr);
        lines->clear();
    }

    void TakeLog(std::vector<std::string>* lines) { lines->swap(pendingLog); }

    void Run() {
        std::vector<std::string> lines;
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopRequested) {
            const Clock::time_point now = Clock::now();
            ExpireFrame(now);
            ExpireScan(now);
            if (hangUpAt && now >= *hangUpAt) HangUpLine("vanish");
            std::optional<Clock::time_point> wake = WriteDue(now);
            if (hangUpAt) wake = wake ? std::min(*wake, *hangUpAt) : *hangUpAt;
            if (!frame.empty()) wake = wake ? std::min(*wake, frameDeadline) : frameDeadline;
            if (scanDeadline) wake = wake ? std::min(*wake, *scanDeadline) : *scanDeadline;
            const int fd = line.fd;
            const uint64_t generation = lineGeneration;
            changed.notify_all();
            TakeLog(&lines);
            lock.unlock();
            FlushLog(&lines);

            pollfd watched[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            timespec timeout{};
            if (wake) {
                const auto left = std::max(Clock::duration::zero(), *wake - Clock::now());
                const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000LL);
                timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
            }
            const int ready = ppoll(watched, fd >= 0 ? 2 : 1, wake ? &timeout : nullptr, nullptr);

            uint8_t buffer[kReadChunk];
            ssize_t got = 0;
            bool lost = false;
            if (ready > 0 && fd >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                got = read(fd, buffer, sizeof buffer);
                lost = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
                uint64_t count;
                (void)!read(wakeFd, &count, sizeof count);
            }
            lock.lock();
            if (generation != lineGeneration) continue;  // hung up or reopened meanwhile
            if (lost) {
                HangUpLine("the line failed");
                continue;
            }
            const Clock::time_point arrived = Clock::now();
            for (ssize_t i = 0; i < got; ++i) Feed(buffer[i], arrived);
        }
        changed.notify_all();
        TakeLog(&lines);
        lock.unlock();
        FlushLog(&lines);
    }

    bool OpenLine(std::string* error) {
        detail::EngineLine opened;
        const bool ok = options.device.empty()
                            ? detail::OpenPseudoTerminal(options.baud, options.ownTerminal, &opened, error)
                            : detail::OpenSerialDevice(options.device, options.baud, &opened, error);
        if (!ok) return false;
        if (!options.linkPath.empty() && !detail::PointLink(options.linkPath, opened.path, error)) {
            detail::Release(&opened);
            return false;
        }
        // The old slave is closed only now, so the new terminal cannot get
        // the old number back.
        detail::Release(&line);
        line = opened;
        ++lineGeneration;
        return true;
    }
};

VirtualEngine::VirtualEngine(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

VirtualEngine::~VirtualEngine() { Stop(); }

bool VirtualEngine::Start(std::string* error) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        if (impl_->threadRunning) return true;
        if (!impl_->OpenLine(error)) return false;
        impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (impl_->wakeFd < 0) {
            if (error != nullptr) *error = "eventfd failed";
            detail::Release(&impl_->line);
            return false;
        }
        impl_->startedAt = Clock::now();
        impl_->PowerOn();
        impl_->stopRequested = false;
        impl_->threadRunning = true;
        impl_->Log("engine on " + impl_->line.path);
        impl_->TakeLog(&lines);
        impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
    }
    impl_->FlushLog(&lines);
    return true;
}

void VirtualEngine::Stop() {
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        if (!impl_->threadRunning) return;
        impl_->stopRequested = true;
    }
    impl_->Wake();
    impl_->thread.join();
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->threadRunning = false;
    detail::Release(&impl_->line);
    if (!impl_->options.linkPath.empty()) detail::RemoveLink(impl_->options.linkPath);
    close(impl_->wakeFd);
    impl_->wakeFd = -1;
    impl_->output.clear();
    impl_->writing = false;
    impl_->changed.notify_all();
}

std::string VirtualEngine::Path() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->line.path;
}

void VirtualEngine::QueueBarcode(Barcode barcode) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    if (barcode.data.size() > static_cast<size_t>(kLongestDecodeData)) barcode.data.resize(kLongestDecodeData);
    impl_->queue.push_back(std::move(barcode));
}

bool VirtualEngine::QueueBarcode(std::string_view text, std::string* error) {
    std::optional<Barcode> barcode = ParseBarcode(text, error);
    if (!barcode) return false;
    QueueBarcode(std::move(*barcode));
    return true;
}

void VirtualEngine::ClearQueue() {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->queue.clear();
}

size_t VirtualEngine::QueuedBarcodes() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->queue.size();
}

void VirtualEngine::SetDefaultBarcode(Barcode barcode) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    if (barcode.data.size() > static_cast<size_t>(kLongestDecodeData)) barcode.data.resize(kLongestDecodeData);
    impl_->defaultBarcode = std::move(barcode);
}

void VirtualEngine::SetDefaultDelay(Milliseconds delay) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->defaultDelay = std::max(delay, Milliseconds{0});
}

void VirtualEngine::InjectFault(Fault fault, FaultScope scope) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->faults[static_cast<size_t>(fault)] = scope == FaultScope::Always ? kArmedAlways : kArmedOnce;
}

void VirtualEngine::ClearFault(Fault fault) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->faults[static_cast<size_t>(fault)] = kDisarmed;
}

void VirtualEngine::ClearFaults() {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->faults.fill(kDisarmed);
}

void VirtualEngine::SetFaultSettings(const FaultSettings& settings) {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->faultSettings = settings;
    impl_->random.seed(settings.seed);
}

void VirtualEngine::Vanish() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        if (impl_->line.fd < 0) return;
        impl_->HangUpLine("asked to vanish");
        impl_->changed.notify_all();
        impl_->TakeLog(&lines);
    }
    impl_->Wake();
    impl_->FlushLog(&lines);
}

bool VirtualEngine::Reopen(std::string* error) {
    std::vector<std::string> lines;
    bool ok;
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        if (!impl_->threadRunning) {
            if (error != nullptr) *error = "the engine is not started";
            return false;
        }
        detail::HangUp(&impl_->line);
        ++impl_->lineGeneration;
        ok = impl_->OpenLine(error);
        if (ok) {
            impl_->PowerOn();
            impl_->Log("engine back on " + impl_->line.path);
        } else {
            impl_->state.vanished = true;
        }
        impl_->changed.notify_all();
        impl_->TakeLog(&lines);
    }
    impl_->Wake();
    impl_->FlushLog(&lines);
    return ok;
}

std::vector<Bytes> VirtualEngine::ReceivedPackets() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return {impl_->received.begin(), impl_->received.end()};
}

std::vector<Bytes> VirtualEngine::SentPackets() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return {impl_->sent.begin(), impl_->sent.end()};
}

Counters VirtualEngine::GetCounters() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->counters;
}

EngineState VirtualEngine::State() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->Snap().state;
}

Snapshot VirtualEngine::GetSnapshot() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->Snap();
}

uint64_t VirtualEngine::CountReceived(uint8_t opcode) const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->counters.receivedByOpcode[opcode];
}

uint64_t VirtualEngine::StartDecodes() const { return CountReceived(kOpcodeStartDecode); }

uint64_t VirtualEngine::HostAcknowledgements() const { return CountReceived(kOpcodeAcknowledge); }

uint64_t VirtualEngine::DecodesSent() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->counters.decodesSent;
}

std::optional<SentDecode> VirtualEngine::LastDecode() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->lastDecode;
}

std::optional<Clock::time_point> VirtualEngine::LastDecodeWritten() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    if (!impl_->lastDecode) return std::nullopt;
    return impl_->lastDecode->lastByteWritten;
}

void VirtualEngine::ResetObservations() {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->received.clear();
    impl_->sent.clear();
    impl_->counters = Counters{};
    impl_->lastDecode.reset();
}

bool VirtualEngine::WaitFor(const std::function<bool(const Snapshot&)>& condition, Milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return condition(impl_->Snap()); });
}

bool VirtualEngine::WaitForHostAcknowledgements(uint64_t count, Milliseconds timeout) const {
    return WaitFor([count](const Snapshot& s) { return s.counters.HostAcknowledgements() >= count; }, timeout);
}

bool VirtualEngine::WaitForReceived(uint8_t opcode, uint64_t count, Milliseconds timeout) const {
    return WaitFor([opcode, count](const Snapshot& s) { return s.counters.receivedByOpcode[opcode] >= count; },
                   timeout);
}

bool VirtualEngine::WaitForDecodesSent(uint64_t count, Milliseconds timeout) const {
    return WaitFor([count](const Snapshot& s) { return s.counters.decodesSent >= count; }, timeout);
}

bool VirtualEngine::WaitForIdle(Milliseconds timeout) const {
    return WaitFor([](const Snapshot& s) { return !s.state.scanPending && !s.state.outputPending; }, timeout);
}

}  // namespace vexa::sim
