// The engine's thread, which waits in ppoll for the host's bytes, the next
// byte due and its time-outs, and hands them to the engine's core; and the
// facade, whose every method takes the engine's lock.
#include "VirtualEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "EngineCore.h"
#include "EngineLine.h"

namespace vexa::sim {

namespace {

constexpr size_t kReadChunk = 1024;

// A moment already past gives zero, as ppoll rejects a negative time-out. 1.5 s becomes 1 second
// and 500000000 nanoseconds.
timespec Timeout(Clock::duration left) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(Clock::duration::zero(), left)).count();
    return timespec{static_cast<time_t>(nanoseconds / 1000000000LL), static_cast<long>(nanoseconds % 1000000000LL)};
}

}  // namespace

// State shared by the engine's thread and the facade's callers. `mutex` guards the line, the core
// and the flags; Run releases it while it polls, reads and logs, so callers get in between.
// `options` is declared before `core` because the core is constructed from it.
struct VirtualEngine::Impl {
    explicit Impl(Options given) : options(std::move(given)), core(options) {}

    Options options;
    mutable std::mutex mutex;
    // Notified after each pass of the thread and by Reopen and Stop; WaitFor sleeps on it.
    // Mutable, like the mutex, so that const methods can lock and wait.
    mutable std::condition_variable changed;
    std::mutex logMutex;  // keeps lines from two threads apart
    std::thread thread;
    // An eventfd that ends the thread's ppoll early; -1 while there is none.
    int wakeFd = -1;
    bool stopRequested = false;
    bool threadRunning = false;
    detail::EngineLine line;
    uint64_t lineGeneration = 0;  // changes whenever the line is closed or replaced
    std::optional<Clock::time_point> returnAt;  // gone, and coming back then
    EngineCore core;

    // --- Called with the mutex held ---------------------------------------

    void WriteAll(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size() && line.fd >= 0) {
            const ssize_t n = write(line.fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                // An interrupted write has written nothing, so the same bytes are tried again.
                continue;
            } else {
                return;  // nobody drains the line: a real receiver would overrun too
            }
        }
    }

    void HangUp(const std::string& why) {
        detail::HangUp(&line);
        ++lineGeneration;
        const Clock::time_point now = Clock::now();
        core.LineHungUp(why, now);
        // The device is gone, and its name with it.
        if (!options.linkPath.empty()) detail::RemoveLink(options.linkPath);
        // Without a delay the line stays gone until Reopen, or until ReturnAfter sets one.
        if (options.returnAfter) returnAt = now + *options.returnAfter;
    }

    // On a new line, as after power-on; false (and logged) when it cannot be
    // opened.
    bool ComeBack(std::string* error) {
        // The present line goes first, so a failed opening leaves the engine without a line rather
        // than on the old one.
        detail::HangUp(&line);
        ++lineGeneration;
        returnAt.reset();
        if (!OpenLine(error)) {
            // Marks the engine as gone, so that a later ReturnAfter still schedules a return.
            core.vanished = true;
            return false;
        }
        core.PowerOn(Clock::now());
        core.Log("engine back on " + line.path);
        return true;
    }

    bool OpenLine(std::string* error) {
        // Opened apart from `line`, which stays as it was unless both the opening and the link
        // succeed.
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
        // `line` takes over the descriptor, so `opened` must not be released after this.
        line = opened;
        ++lineGeneration;
        return true;
    }

    // --- Without the mutex --------------------------------------------------

    void Wake() const {
        // An eventfd takes an eight-byte count and stays readable until it is read, so a wake sent
        // before the thread reaches ppoll is not lost.
        const uint64_t one = 1;
        if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof one);
    }

    // Called with the engine's mutex released, so a slow log does not hold up the engine, and
    // `options.log` can call a method such as GetCounters without deadlock.
    void FlushLog(const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        std::lock_guard<std::mutex> guard(logMutex);
        for (const std::string& text : lines) {
            if (options.logToStderr) std::fprintf(stderr, "vexa-engine %s\n", text.c_str());
            if (options.log) options.log(text);
        }
        if (options.logToStderr) std::fflush(stderr);
    }

    // --- The thread ----------------------------------------------------------

    void Run() {
        // Each pass settles the line first (hang-up, then return), writes what is due, and only
        // then works out how long to sleep. The lock is held except around logging, ppoll and
        // read.
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopRequested) {
            const Clock::time_point now = Clock::now();
            if (core.HangUpDue(now)) HangUp("vanish");
            if (returnAt && now >= *returnAt) {
                std::string error;
                if (!ComeBack(&error)) {
                    core.Log("cannot come back: " + error);
                    // ComeBack cleared `returnAt`, so a failed try sets the next one here, a
                    // second later when no delay is configured.
                    returnAt = now + options.returnAfter.value_or(Milliseconds{1000});
                }
            }
            WriteAll(core.Step(now));
            std::optional<Clock::time_point> wake = core.NextWake();
            if (returnAt && (!wake || *returnAt < *wake)) wake = returnAt;
            // Copied under the lock, because Reopen may replace the line while the thread polls or
            // reads without it.
            const int fd = line.fd;
            const uint64_t generation = lineGeneration;
            changed.notify_all();
            std::vector<std::string> lines = core.TakeLog();
            lock.unlock();
            FlushLog(lines);

            pollfd watched[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            // The clock is read again, since writing and logging took time after `now`. With
            // nothing to wait for, ppoll gets no time-out and sleeps until the line or `wakeFd`
            // stirs.
            const timespec timeout = Timeout(wake ? *wake - Clock::now() : Clock::duration::zero());
            const int ready = ppoll(watched, fd >= 0 ? 2 : 1, wake ? &timeout : nullptr, nullptr);

            uint8_t buffer[kReadChunk];
            ssize_t got = 0;
            bool lost = false;
            // A hang-up or error is read too, because the read's result is what tells a lost line
            // from one with bytes left.
            if (ready > 0 && fd >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                got = read(fd, buffer, sizeof buffer);
                // End of file or a real error loses the line; EAGAIN and EINTR only mean that
                // there is nothing this time.
                lost = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
            }
            // One read resets the count however many wakes came in. Left unread, it would make
            // each later ppoll return at once.
            if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
                uint64_t count;
                (void)!read(wakeFd, &count, sizeof count);
            }
            lock.lock();
            // Bytes or a failure from the old line must not be charged to the new one, so both are
            // dropped here.
            if (generation != lineGeneration) continue;  // hung up or reopened meanwhile
            if (lost) {
                HangUp("the line failed");
                continue;
            }
            if (got > 0) core.Receive(buffer, static_cast<size_t>(got), Clock::now());
        }
        changed.notify_all();
        std::vector<std::string> lines = core.TakeLog();
        lock.unlock();
        FlushLog(lines);
    }
};

namespace {

// Runs `action` on the engine under its lock and returns what it returns.
template <typename Action>
auto Locked(VirtualEngine::Impl& impl, Action action) {
    // The return type is a plain `auto`, so the caller gets a value copied under the lock, not a
    // reference into the core.
    std::lock_guard<std::mutex> guard(impl.mutex);
    return action(impl.core);
}

}  // namespace

VirtualEngine::VirtualEngine(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The thread uses the Impl through a raw pointer, so it has to be joined before `impl_` is
// destroyed.
VirtualEngine::~VirtualEngine() { Stop(); }

bool VirtualEngine::Start(std::string* error) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        // A second Start leaves the running engine alone and reports success.
        if (impl_->threadRunning) return true;
        if (!impl_->OpenLine(error)) return false;
        impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (impl_->wakeFd < 0) {
            if (error != nullptr) *error = "eventfd failed";
            detail::Release(&impl_->line);
            return false;
        }
        impl_->core.startedAt = Clock::now();
        impl_->core.PowerOn(impl_->core.startedAt);
        impl_->stopRequested = false;
        impl_->threadRunning = true;
        impl_->core.Log("engine on " + impl_->line.path);
        lines = impl_->core.TakeLog();
        // The new thread blocks on the mutex until this scope ends, so it sees the setup complete.
        impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
    }
    impl_->FlushLog(lines);
    return true;
}

void VirtualEngine::Stop() {
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        if (!impl_->threadRunning) return;
        // Set under the lock, then the thread is woken and joined without it: Run needs the mutex
        // to leave its loop. The descriptors are closed only after the join, as ppoll may be using
        // them until then.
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
    impl_->core.DropOutput(Clock::now());
    impl_->changed.notify_all();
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
        ok = impl_->ComeBack(error);
        impl_->changed.notify_all();
        lines = impl_->core.TakeLog();
    }
    // The thread may still be polling the old descriptor; waking it makes it pick up the new line.
    impl_->Wake();
    impl_->FlushLog(lines);
    return ok;
}

void VirtualEngine::ReturnAfter(std::optional<Milliseconds> delay) {
    {
        // No delay cancels a pending return. If the engine is already gone, the delay counts from
        // this call, not from the hang-up: 200 ms set 5 s after it brings the line back 200 ms
        // from now.
        std::lock_guard<std::mutex> guard(impl_->mutex);
        impl_->options.returnAfter = delay;
        if (!delay) {
            impl_->returnAt.reset();
        } else if (impl_->core.vanished) {
            impl_->returnAt = Clock::now() + *delay;
        }
    }
    impl_->Wake();
}

std::string VirtualEngine::Path() const {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    return impl_->line.path;
}

void VirtualEngine::QueueBarcode(Barcode barcode) {
    Locked(*impl_, [&](EngineCore& core) { core.Queue(std::move(barcode)); });
}

bool VirtualEngine::QueueBarcode(std::string_view text, std::string* error) {
    // Parsing needs no lock; the other overload takes it. On failure nothing is queued.
    std::optional<Barcode> barcode = ParseBarcode(text, error);
    if (barcode) QueueBarcode(std::move(*barcode));
    return barcode.has_value();
}

void VirtualEngine::ClearQueue() {
    Locked(*impl_, [](EngineCore& core) { core.queue.clear(); });
}

size_t VirtualEngine::QueuedBarcodes() const {
    return Locked(*impl_, [](EngineCore& core) { return core.queue.size(); });
}

void VirtualEngine::SetDefaultBarcode(Barcode barcode) {
    Locked(*impl_, [&](EngineCore& core) { core.SetDefaultBarcode(std::move(barcode)); });
}

void VirtualEngine::SetDefaultDelay(Milliseconds delay) {
    // A negative delay is taken as zero.
    Locked(*impl_, [delay](EngineCore& core) { core.defaultDelay = std::max(delay, Milliseconds{0}); });
}

void VirtualEngine::InjectFault(Fault fault, FaultScope scope) {
    Locked(*impl_, [=](EngineCore& core) { core.Arm(fault, scope); });
}

void VirtualEngine::ClearFault(Fault fault) {
    // Disarming is arming with no scope.
    Locked(*impl_, [=](EngineCore& core) { core.Arm(fault, std::nullopt); });
}

void VirtualEngine::SetFaultSettings(const FaultSettings& settings) {
    Locked(*impl_, [&](EngineCore& core) { core.SetFaultSettings(settings); });
}

std::vector<Bytes> VirtualEngine::ReceivedPackets() const {
    return Locked(*impl_, [](EngineCore& core) {
        return std::vector<Bytes>(core.received.begin(), core.received.end());
    });
}

std::vector<Bytes> VirtualEngine::SentPackets() const {
    return Locked(*impl_, [](EngineCore& core) { return std::vector<Bytes>(core.sent.begin(), core.sent.end()); });
}

Counters VirtualEngine::GetCounters() const {
    return Locked(*impl_, [](EngineCore& core) { return core.counters; });
}

EngineState VirtualEngine::State() const {
    return Locked(*impl_, [](EngineCore& core) { return core.Snap().state; });
}

uint64_t VirtualEngine::CountReceived(uint8_t opcode) const {
    return Locked(*impl_, [opcode](EngineCore& core) { return core.counters.receivedByOpcode[opcode]; });
}

uint64_t VirtualEngine::StartDecodes() const { return CountReceived(kOpcodeStartDecode); }

uint64_t VirtualEngine::HostAcknowledgements() const { return CountReceived(kOpcodeAcknowledge); }

uint64_t VirtualEngine::DecodesSent() const {
    return Locked(*impl_, [](EngineCore& core) { return core.counters.decodesSent; });
}

std::optional<SentDecode> VirtualEngine::LastDecode() const {
    return Locked(*impl_, [](EngineCore& core) { return core.lastDecode; });
}

void VirtualEngine::ResetObservations() {
    Locked(*impl_, [](EngineCore& core) { core.ForgetObservations(); });
}

bool VirtualEngine::WaitFor(const std::function<bool(const Snapshot&)>& condition, Milliseconds timeout) const {
    // The condition runs with the mutex held, so it must look only at the snapshot: calling a
    // locking method of the engine from it would deadlock. One that already holds returns at once;
    // at the time-out it is tried a last time and its result returned.
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return condition(impl_->core.Snap()); });
}

bool VirtualEngine::WaitForHostAcknowledgements(uint64_t count, Milliseconds timeout) const {
    return WaitForReceived(kOpcodeAcknowledge, count, timeout);
}

bool VirtualEngine::WaitForReceived(uint8_t opcode, uint64_t count, Milliseconds timeout) const {
    // `count` is a total, not a number of further packets: with 3 already counted, waiting for 3
    // returns at once.
    return WaitFor([opcode, count](const Snapshot& s) { return s.counters.receivedByOpcode[opcode] >= count; },
                   timeout);
}

bool VirtualEngine::WaitForDecodesSent(uint64_t count, Milliseconds timeout) const {
    return WaitFor([count](const Snapshot& s) { return s.counters.decodesSent >= count; }, timeout);
}

bool VirtualEngine::WaitForIdle(Milliseconds timeout) const {
    // All three must be clear in the same snapshot, so a pause in the output while the host's
    // answer is awaited is not idle.
    return WaitFor(
        [](const Snapshot& s) { return !s.state.scanPending && !s.state.outputPending && !s.state.waitingForHost; },
        timeout);
}

}  // namespace vexa::sim
