#include "CommandExchange.h"

#include "protocol/FrameReader.h"

namespace vexa {

int ReadAck(SerialLink& link, ReplyBytes* reply) {
    ReplyBytes local;
    ReplyBytes& read = reply != 0 ? *reply : local;
    read.count = 0;
    platform::Platform& os = platform::Active();
    // The reply window is 100 ms, and ends as soon as the acknowledgement
    // is in.
    const VEXA_ULONG deadline = os.NowMilliseconds() + platform::kPauseMilliseconds;
    int inFlightBefore = -1;  // as in the scan: no progress, wait for input
    for (;;) {
        const VEXA_ULONG now = os.NowMilliseconds();
        // A clock that moved past the deadline since the last look waits no more.
        const VEXA_ULONG left = platform::Reached(now, deadline) ? 0 : deadline - now;
        const int inFlight = BytesStillExpectedIn(read.bytes, read.count);
        link.WaitForMore(inFlight == inFlightBefore ? 0 : inFlight, left);
        inFlightBefore = inFlight;
        read.count += link.Read(read.bytes + read.count, ReplyBytes::kCapacity - read.count);
        if (ReplyAcknowledges(read.bytes, read.count)) return 1;
        if (platform::Reached(os.NowMilliseconds(), deadline) || read.count == ReplyBytes::kCapacity) return 0;
        if (!link.IsOpen()) return 0;
    }
}

namespace {

bool WriteWhole(SerialLink& link, const Byte* bytes, int count) { return link.Write(bytes, count) == count; }

}  // namespace

int SendCommand(SerialLink& link, const CommandPacket& packet, int waitAck, ReplyBytes* reply) {
    if (reply != 0) reply->count = 0;
    if (!link.IsOpen()) return 0;
    link.DiscardInput();
    if (!WriteWhole(link, &kWakeUp, 1)) return 0;
    platform::Active().Pause(platform::kPauseMilliseconds);
    // A late reply can still land during the wake-up pause; the engine
    // answers nothing to the wake-up byte itself.
    link.DiscardInput();
    if (!WriteWhole(link, packet.bytes, packet.totalLength)) return 0;
    if (waitAck == 0) return 1;
    return ReadAck(link, reply);
}

int SendToAwakeEngine(SerialLink& link, const CommandPacket& packet) {
    return WriteWhole(link, &kWakeUp, 1) && WriteWhole(link, packet.bytes, packet.totalLength) ? 1 : 0;
}

}  // namespace vexa
