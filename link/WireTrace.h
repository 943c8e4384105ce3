// The wire trace: every byte the library writes to the engine and reads
// from it, a line per packet, with the time since Init and the packet's
// name, in the shape of the virtual engine's log:
//
//   [    0.214] tx 04 E4 04 00 FF 14  start decode
//   [    0.221] rx 04 D0 00 00 FF 2C  acknowledgement
//
// tx is what the library sent, rx what it read. On only when the
// environment variable VEXA_TRACE names where it goes at Init; then, as
// when off, it allocates nothing.
#pragma once

#include "platform/Platform.h"
#include "protocol/Packets.h"

namespace vexa {

class WireTrace {
public:
    WireTrace();

    // Starts a trace if VEXA_TRACE asks for one; times count from now.
    void Start();
    // Logs what is left unfinished and ends the trace.
    void Stop();

    // One write: the wake-up byte, or a packet (cut short if the write
    // failed after `count` bytes).
    void Sent(const Byte* bytes, int count, bool whole);
    // Bytes as they were read: logged a packet at a time, once whole.
    void Received(const Byte* bytes, int count);
    // Input was dropped: what was read of an unfinished packet is logged.
    void Dropped();

private:
    WireTrace(const WireTrace&);
    WireTrace& operator=(const WireTrace&);

    void Line(const char* direction, const Byte* bytes, int count, const char* label);
    void LogWholePackets();

    platform::TraceSink sink_;
    VEXA_ULONG startedAt_;
    Byte pending_[kLongestPacket];
    int pendingCount_;
    // "[    0.214] rx " + three characters a byte + two spaces, a name, a line end.
    char line_[16 + 3 * kLongestPacket + 48];
};

}  // namespace vexa
