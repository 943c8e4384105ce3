// SIGINT and SIGTERM end a run of scans between two scans: the scan in
// progress finishes, the library is closed, the exit status is as usual.
#pragma once

#include <signal.h>

namespace vexa::scan_tool {

// From here on, SIGINT and SIGTERM only ask the run to stop.
void CatchStopSignals();
// True once SIGINT or SIGTERM has arrived.
bool StopRequested();

// Holds SIGINT and SIGTERM off the calling thread while alive, so that a
// thread started meanwhile (the virtual engine's, the countdown's) never
// takes them: they reach the main thread, whose waits carry on through them.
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
