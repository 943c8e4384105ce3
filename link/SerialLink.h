// The serial line to the scan engine: byte-wise writes and non-blocking
// reads of whatever the driver has already queued.
#pragma once

#include "WireTrace.h"
#include "platform/Platform.h"
#include "protocol/Packets.h"

namespace vexa {

class SerialLink {
public:
    SerialLink();
    // Closes the device if it is still open, so an unload leaves none open.
    ~SerialLink();

    // Opens the device `portName` names (zero-terminated, at most
    // platform::kMostPortNameUnits units), or port `portNumber` when it is
    // empty, at `baudRate`. 1 on success, also when already open (the line
    // is then left as it is). Starts the wire trace if VEXA_TRACE asks for
    // one.
    int Open(const VEXA_WCHAR* portName, int portNumber, int baudRate);
    // True when open on the device `portName` names at `baudRate`: what
    // Open was given, the same name (the same empty name) and speed.
    bool IsOpenOn(const VEXA_WCHAR* portName, int baudRate) const;
    // Always 1.
    int Close();
    int IsOpen() const { return open_; }
    // The device went away (unplugged, hung up) while open: nothing more
    // can be sent or read until it is closed and opened again.
    bool Gone() const { return gone_; }

    int WriteByte(Byte value);
    // Writes the bytes one at a time and returns how many went out: all of
    // them, or those before the first that failed, after which nothing more
    // is written and what is still queued for output is dropped, so that no
    // fragment of a packet reaches the engine later. 0 when the link is not
    // open.
    int Write(const Byte* bytes, int count);
    // Bytes read, at most maxCount, without waiting; 0 when the link is not
    // open or nothing is queued.
    int Read(Byte* buffer, int maxCount);
    // Drops input already queued, so that stale bytes cannot pass for a reply.
    void DiscardInput();
    // The line's speed, for how long bytes take on it.
    int BaudRate() const { return baudRate_; }
    // Waits until `bytesWanted` bytes (at least one) are queued or the
    // clock reaches `until`, whichever is first: one wait, however long,
    // that the last byte wanted ends. A device that has gone away is marked
    // gone, and the wait slept out, so that nothing spins.
    void WaitForInput(int bytesWanted, VEXA_ULONG until);

private:
    SerialLink(const SerialLink&);
    SerialLink& operator=(const SerialLink&);

    bool Usable() const { return open_ != 0 && handle_ != 0; }

    platform::SerialHandle handle_;
    VEXA_INT32 open_;
    bool gone_;
    int baudRate_;
    // The name Open was given, zero-terminated.
    VEXA_WCHAR portName_[platform::kMostPortNameUnits + 1];
    WireTrace trace_;
};

}  // namespace vexa
