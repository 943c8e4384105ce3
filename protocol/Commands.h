// The eight command packets the host sends, prepared once by Init and kept
// in the decoder state.
#pragma once

#include "Packets.h"

namespace vexa {

const int kLongestCommandPacket = 9;

// A command packet as sent, checksum included.
struct CommandPacket {
    Byte bytes[kLongestCommandPacket];
    int totalLength;  // L + 2; 0 until built
};

// The eight packets, in the order the decoder state keeps them.
enum PacketIndex {
    kPacketInit,
    kPacketFactoryDefaults,
    kPacketScanTimeout,
    kPacketScanEnable,
    kPacketScanDisable,
    kPacketStartDecode,
    kPacketStopDecode,
    kPacketAcknowledge,
    kPacketCount
};

// Builds all eight packets from their constant templates.
void BuildAllPackets(CommandPacket (&packets)[kPacketCount]);

// The engine's scan time-out for `milliseconds`: tenths of a second,
// rounded down and held to the engine's range of 5 to 99.
Byte ScanTimeoutTenths(VEXA_ULONG milliseconds);

// Puts the engine's scan time-out for `milliseconds` into the scan-timeout
// packet and recomputes its checksum.
void SetScanTimeout(CommandPacket& packet, VEXA_ULONG milliseconds);

}  // namespace vexa
