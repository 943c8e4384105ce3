// Command packets in the engine's framing: length L, opcode, source, status,
// payload, then a 16-bit checksum (high byte first) over bytes 0 to L-1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

constexpr int kLongestCommandPacket = 9;

struct EnginePacket {
    uint8_t bytes[kLongestCommandPacket];
    int32_t totalLength;  // L + 2; 0 until built
};

// The eight packets, in the order the decoder state keeps them.
enum PacketIndex : int {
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

// Opcodes the library reads in replies.
constexpr uint8_t kOpcodeAcknowledge = 0xD0;
constexpr uint8_t kOpcodeDecodeData = 0xF3;

// Where the scan-timeout packet carries its value (in units of 100 ms).
constexpr int kScanTimeoutValueOffset = 4;

// Two's complement of the 16-bit sum of `bytes`.
uint16_t Checksum(const uint8_t* bytes, size_t count);

// True when the two bytes after bytes 0 to L-1 (L = packet[0]) carry their
// checksum. The caller guarantees all L + 2 bytes are there.
bool ChecksumMatches(const uint8_t* packet);

// Computes the checksum over bytes 0 to totalLength - 3 and stores it in the
// last two bytes.
void SetChecksum(uint8_t* buffer, int totalLength);

// Copies totalLength - 2 template bytes into `buffer`, then sets the checksum.
void BuildPacket(uint8_t* buffer, const uint8_t* packetTemplate, int totalLength);

// Builds all eight packets from their constant templates.
void BuildAllPackets(EnginePacket (&packets)[kPacketCount]);

}  // namespace vexa
