// What the benchmark drives a scan through: the shared library by its
// exported interface (LibraryHost.h), or the model of the host that polls
// every 100 ms (FixedPoll.h), fed the same engine on the same line. Each
// delivers a decode by writing the window message to the pipe it was
// given, where the benchmark stamps its arrival.
#pragma once

#include <string>

#include "virtual_engine/Wire.h"

namespace vexa::bench {

class ScanHost {
public:
    virtual ~ScanHost() = default;
    // The column the table gives it.
    virtual const char* Name() const = 0;
    // False where the host cannot be asked for this line speed.
    virtual bool CanOpenAt(int baud) const = 0;
    // Opens the line at `path` at `baud` and puts the engine in packet
    // mode; decodes go to `notifyFd` as window messages.
    virtual bool Open(const std::string& path, int baud, int notifyFd) = 0;
    virtual void Close() = 0;
    // One scan: 1 when a decode was delivered.
    virtual int Trigger() = 0;
    virtual int SetEnable(int enable) = 0;
    virtual int SetScanTimeout(unsigned long milliseconds) = 0;
    // True when the last decode delivered carried exactly `data`.
    virtual bool LastDecodeIs(const sim::Bytes& data) = 0;
};

}  // namespace vexa::bench
