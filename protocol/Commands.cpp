#include "Commands.h"

namespace vexa {

namespace {

// Each packet before its checksum, its length byte saying how much of it
// there is, in PacketIndex order. The init packet is a parameter send
// (status 0x08, beep code 0xFF) that sets 0xEE to 1, so that decode data
// comes as packets.
const Byte kTemplates[kPacketCount][kLongestCommandPacket - kChecksumBytes] = {
    {0x07, kOpcodeParameterSend, kSourceHost, 0x08, 0xFF, kParameterDecodeAsPacket, 0x01},
    {0x04, kOpcodeFactoryDefaults, kSourceHost, 0x00},
    {0x06, kOpcodeScanTimeout, kSourceHost, 0x00, 0x00, 0x00},
    {0x04, kOpcodeScanEnable, kSourceHost, 0x00},
    {0x04, kOpcodeScanDisable, kSourceHost, 0x00},
    {0x04, kOpcodeStartDecode, kSourceHost, 0x00},
    {0x04, kOpcodeStopDecode, kSourceHost, 0x00},
    {0x04, kOpcodeAcknowledge, kSourceHost, 0x00},
    {0x05, kOpcodeNegativeAcknowledge, kSourceHost, 0x00, kNakResend},
    {0x05, kOpcodeNegativeAcknowledge, kSourceHost, 0x00, kNakDenied},
};

}  // namespace

void BuildAllPackets(CommandPacket (&packets)[kPacketCount]) {
    for (int i = 0; i < kPacketCount; ++i) {
        const Byte* source = kTemplates[i];
        const int length = source[kLengthOffset];
        packets[i].totalLength = length + kChecksumBytes;
        for (int at = 0; at < length; ++at) packets[i].bytes[at] = source[at];
        SetChecksum(packets[i].bytes);
    }
}

void SetScanTimeoutUnits(CommandPacket& packet, Byte units) {
    packet.bytes[kScanTimeoutValueOffset] = units;
    packet.bytes[kScanTimeoutValueOffset + 1] = units;
    SetChecksum(packet.bytes);
}

}  // namespace vexa
