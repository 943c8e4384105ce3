// The packets the host sends, prepared once by Init and kept in the decoder
// state: seven commands, and the three answers it gives the engine (the
// acknowledgement and two refusals).
#pragma once

#include "Packets.h"

namespace vexa {

const int kLongestCommandPacket = 9;

// A command packet as sent, checksum included.
struct CommandPacket {
    Byte bytes[kLongestCommandPacket];
    int totalLength;  // L + 2; 0 until built
};

// The packets, in the order the decoder state keeps them.
enum PacketIndex {
    kPacketInit,
    kPacketFactoryDefaults,
    kPacketScanTimeout,
    kPacketScanEnable,
    kPacketScanDisable,
    kPacketStartDecode,
    kPacketStopDecode,
    kPacketAcknowledge,
    kPacketRefuseResend,  // the engine's packet could not be read: send it again
    kPacketRefuseDenied,  // the engine's decode is refused: drop it
    kPacketCount
};

// Builds every packet from its constant template.
void BuildAllPackets(CommandPacket (&packets)[kPacketCount]);

// The engine's scan time-out for `milliseconds`: tenths of a second,
// rounded down and held to the engine's range of 5 to 99.
Byte ScanTimeoutTenths(VEXA_ULONG milliseconds);

// Puts the engine's scan time-out for `milliseconds` into the scan-timeout
// packet and recomputes its checksum.
void SetScanTimeout(CommandPacket& packet, VEXA_ULONG milliseconds);

}  // namespace vexa
