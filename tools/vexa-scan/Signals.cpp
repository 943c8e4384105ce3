// The stop request is a flag set by the handler and read between scans, and
// by every call of the tool's own that a signal can end.
#include "Signals.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vexa::scan_tool {

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call restarted after the signal could block for
    // ever, and Ctrl-C or `timeout` could then not stop the run.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

bool PauseUnlessStopped(long milliseconds) {
    // The stop signals are held while the flag is read and let in only
    // within ppoll, atomically: one that arrives just before the wait ends
    // it, rather than waiting behind it.
    const sigset_t signals = StopSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    sigset_t during = previous;
    sigdelset(&during, SIGINT);
    sigdelset(&during, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!StopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
        ppoll(nullptr, 0, &wait, &during);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !StopRequested();
}

bool WriteUnlessStopped(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR && !StopRequested()) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace vexa::scan_tool
