// The engine's packet framing, written once for the library, the virtual
// engine, the fuzzers and the tests:
//
//   byte 0      length L: the bytes before the checksum (bytes 0 to L-1)
//   byte 1      opcode
//   byte 2      message source (the engine 0, the host 4)
//   byte 3      status
//   4 .. L-1    payload
//   L, L+1      checksum of bytes 0 to L-1, high byte first
//
// A packet is L + 2 bytes; L is one byte, so none is longer than 257.
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"

namespace vexa {

typedef unsigned char Byte;

enum Opcode {
    kOpcodeRequestRevision = 0xA3,
    kOpcodeReplyRevision = 0xA4,
    kOpcodeParameterSend = 0xC6,
    kOpcodeFactoryDefaults = 0xC8,
    kOpcodeAcknowledge = 0xD0,
    kOpcodeNegativeAcknowledge = 0xD1,
    kOpcodeStartDecode = 0xE4,
    kOpcodeStopDecode = 0xE5,
    kOpcodeScanEnable = 0xE9,
    kOpcodeScanDisable = 0xEA,
    kOpcodeDecodeData = 0xF3,
    kOpcodeEvent = 0xF6
};

// An answer to a packet: an acknowledgement or a refusal.
inline bool IsAnswerOpcode(Byte opcode) {
    return opcode == kOpcodeAcknowledge || opcode == kOpcodeNegativeAcknowledge;
}

enum PacketLayout {
    kLengthOffset = 0,
    kOpcodeOffset = 1,
    kSourceOffset = 2,
    kStatusOffset = 3,
    kHeaderBytes = 4,
    kChecksumBytes = 2,
    // No packet is shorter than its header.
    kShortestPacketLength = kHeaderBytes,
    kLongestPacketLength = 255,
    kLongestPacket = kLongestPacketLength + kChecksumBytes
};

enum MessageSource { kSourceEngine = 0x00, kSourceHost = 0x04 };

// Sent before every command: the engine may be asleep.
const Byte kWakeUp = 0x00;

// Decode data: the code type, then the decoded bytes. A decode too long for
// one packet comes in parts: every part but the last carries
// kStatusMorePartsFollow in its status byte; together they carry at most
// kMostDecodeBytes, what the result record has room for.
enum DecodeLayout {
    kCodeTypeOffset = kHeaderBytes,
    kDecodeDataOffset = kHeaderBytes + 1,
    kShortestDecodeLength = kDecodeDataOffset,
    kLongestDecodeData = kLongestPacketLength - kDecodeDataOffset,
    kMostDecodeBytes = 3900
};

// Status bits: bit 0 marks a packet sent again, because its first sending
// was not answered or was refused with kNakResend; bit 1 a part of a decode
// that more parts follow.
const Byte kStatusRetransmit = 0x01;
const Byte kStatusMorePartsFollow = 0x02;

// Causes a negative acknowledgement carries as its payload: send it again;
// a message the receiver has no meaning for; refused.
enum NakCause { kNakResend = 0x01, kNakBadContext = 0x02, kNakDenied = 0x06 };

// The event an engine sends just before a decode, when that event is on.
const Byte kEventDecode = 0x01;

// A parameter send: its status says how long the change holds, its payload
// is a beep code, then pairs of a parameter and its value.
enum ParameterChange { kParameterChangeTemporary = 0x00, kParameterChangePermanent = 0x08 };
enum ParameterSendLayout { kBeepCodeOffset = kHeaderBytes, kFirstParameterOffset = kHeaderBytes + 1 };
const Byte kBeepCodeNone = 0xFF;

// The parameter that switches decode data between bare bytes (0) and
// packets (1).
const Byte kParameterDecodeAsPacket = 0xEE;

// The engine's scan time-out, in tenths of a second: 0.5 to 9.9 s.
const Byte kParameterScanTimeout = 0x88;
enum ScanTimeoutRange { kShortestScanTimeoutTenths = 5, kLongestScanTimeoutTenths = 99 };

// How long `bytes` take on a line at `baudRate`: ten bits each (start,
// eight data, stop), rounded up to the millisecond.
inline VEXA_ULONG WireMilliseconds(int bytes, int baudRate) {
    if (bytes <= 0 || baudRate <= 0) return 0;
    const VEXA_ULONG bits = static_cast<VEXA_ULONG>(bytes) * 10;
    return (bits * 1000 + static_cast<VEXA_ULONG>(baudRate) - 1) / static_cast<VEXA_ULONG>(baudRate);
}

// Two's complement of the 16-bit sum of `bytes`.
unsigned short Checksum(const Byte* bytes, size_t count);

// True when the two bytes after bytes 0 to L-1 (L = packet[0]) carry their
// checksum. The caller guarantees all L + 2 bytes are there.
bool ChecksumMatches(const Byte* packet);

// Computes the checksum over bytes 0 to L-1 (L = packet[0]) and stores it
// in bytes L and L+1.
void SetChecksum(Byte* packet);

// Writes a whole packet to `out` (room for payloadLength + 6 bytes) and
// returns its size; 0, and nothing written, when the payload does not fit
// one packet.
size_t BuildPacket(Byte opcode, Byte source, Byte status, const Byte* payload, size_t payloadLength,
                   Byte* out);

// What a packet with this opcode is, for logs: "acknowledgement", "decode
// data", ...; "unknown command" for any other.
const char* OpcodeName(Byte opcode);

}  // namespace vexa
