/*
 * Builds and checks packets, and names opcodes for logs. One checksum function serves both
 * directions: SetChecksum stores its result behind the bytes it covers, and ChecksumMatches
 * compares it with the two bytes found there. Both take the covered length from the packet's first
 * byte, so that byte must be in place before either runs.
 */
#include "Packets.h"

namespace vexa {

namespace {

struct OpcodeLabel {
    Byte opcode;
    const char* name;
};

const OpcodeLabel kOpcodeLabels[] = {
    {kOpcodeRequestRevision, "request revision"},
    {kOpcodeReplyRevision, "reply revision"},
    {kOpcodeParameterSend, "parameter send"},
    {kOpcodeFactoryDefaults, "factory defaults"},
    {kOpcodeAcknowledge, "acknowledgement"},
    {kOpcodeNegativeAcknowledge, "negative acknowledgement"},
    {kOpcodeStartDecode, "start decode"},
    {kOpcodeStopDecode, "stop decode"},
    {kOpcodeScanEnable, "scan enable"},
    {kOpcodeScanDisable, "scan disable"},
    {kOpcodeDecodeData, "decode data"},
    {kOpcodeEvent, "event"},
};

}  // namespace

unsigned short Checksum(const Byte* bytes, size_t count) {
    unsigned long sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    // Flipping the low 16 bits and adding one negates the sum: 04 D0 04 00 adds up to 0x00D8 and
    // gives 0xFF28. The last mask turns the 0x10000 of a zero sum into 0.
    return static_cast<unsigned short>(((sum ^ 0xFFFFu) + 1u) & 0xFFFFu);
}

bool ChecksumMatches(const Byte* packet) {
    const size_t length = packet[kLengthOffset];
    const unsigned carried = (static_cast<unsigned>(packet[length]) << 8) | packet[length + 1];
    return Checksum(packet, length) == carried;
}

void SetChecksum(Byte* packet) {
    const size_t length = packet[kLengthOffset];
    const unsigned short checksum = Checksum(packet, length);
    packet[length] = static_cast<Byte>(checksum >> 8);
    packet[length + 1] = static_cast<Byte>(checksum & 0xFF);
}

size_t BuildPacket(Byte opcode, Byte source, Byte status, const Byte* payload, size_t payloadLength,
                   Byte* out) {
    // At most 251 payload bytes, so that length still fits its one byte; tested before the first
    // write to out.
    if (payloadLength > static_cast<size_t>(kLongestPacketLength - kHeaderBytes)) return 0;
    const size_t length = kHeaderBytes + payloadLength;
    out[kLengthOffset] = static_cast<Byte>(length);
    out[kOpcodeOffset] = opcode;
    out[kSourceOffset] = source;
    out[kStatusOffset] = status;
    for (size_t i = 0; i < payloadLength; ++i) out[kHeaderBytes + i] = payload[i];
    SetChecksum(out);
    return length + kChecksumBytes;
}

const char* OpcodeName(Byte opcode) {
    for (size_t i = 0; i < sizeof kOpcodeLabels / sizeof kOpcodeLabels[0]; ++i) {
        if (kOpcodeLabels[i].opcode == opcode) return kOpcodeLabels[i].name;
    }
    return "unknown command";
}

}  // namespace vexa
