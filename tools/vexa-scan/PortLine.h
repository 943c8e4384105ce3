// A serial port opened for --probe. Only a terminal is ever written to; the
// lock the library takes on its port (flock) is taken too, so that a port
// the library has open (another vexa-scan, an application) is reported
// busy rather than disturbed; the settings found are put back on close.
#pragma once

#include <termios.h>

#include <string>

#include "PortProbe.h"

namespace vexa::scan_tool {

class PortLine : public ProbeLine {
public:
    PortLine() = default;
    ~PortLine() override;  // Close()
    PortLine(const PortLine&) = delete;
    PortLine& operator=(const PortLine&) = delete;

    // 0, or why not (errno): ENOTTY for anything but a terminal, EBUSY for
    // a port another program holds.
    int Open(const std::string& path);
    // Raw 8N1 at `baud`, whatever was queued either way dropped; 0 or errno.
    int SetSpeed(int baud);
    // Drops what was not yet sent (a close never waits for the line), puts
    // the settings back and closes.
    void Close();

    bool Write(const uint8_t* bytes, size_t count) override;
    long Read(uint8_t* into, size_t room) override;
    void Pause(int milliseconds) override;

private:
    int fd_ = -1;
    termios original_{};
    bool restore_ = false;
};

// The name of the group that owns `path`; empty when unknown.
std::string GroupOf(const std::string& path);

}  // namespace vexa::scan_tool
