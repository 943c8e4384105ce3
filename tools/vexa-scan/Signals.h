// SIGINT and SIGTERM end a run of scans between two scans: the scan in
// progress finishes, the library is closed, the exit status is as usual. A
// call of the tool's own that is blocked when one arrives (a write to a
// reader that has stopped reading) ends, so that nothing keeps the run from
// stopping.
#pragma once

#include <signal.h>

#include <string_view>

namespace vexa::scan_tool {

// From here on, SIGINT and SIGTERM only ask the run to stop. Blocking calls
// are not restarted after them: each fails with EINTR, and its caller
// carries on or ends as the stop request says.
void CatchStopSignals();
// True once SIGINT or SIGTERM has arrived.
bool StopRequested();

// Waits `milliseconds`, or until SIGINT or SIGTERM asks the run to stop;
// false when a stop was asked for (before the wait or during it).
bool PauseUnlessStopped(long milliseconds);

// Writes all of `text` to `fd`, through partial writes. A write that a stop
// request interrupts ends there: false, as when the descriptor fails.
bool WriteUnlessStopped(int fd, std::string_view text);

// Holds SIGINT and SIGTERM off the calling thread while alive, so that a
// thread started meanwhile (the virtual engine's, the countdown's) never
// takes them: they reach the main thread, where the library's waits carry
// on through them and the tool's own may end.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace vexa::scan_tool
