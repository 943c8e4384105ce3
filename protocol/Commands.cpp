#include "Commands.h"

namespace vexa {

namespace {

// Each packet before its checksum, its length byte saying how much of it
// there is, in PacketIndex order. The init packet is a permanent parameter
// send (no beep) that sets 0xEE to 1, so that decode data comes as packets.
// The scan time-out is a temporary one of parameter 0x88, whose value is
// put in before each send.
const Byte kTemplates[kPacketCount][kLongestCommandPacket - kChecksumBytes] = {
    {0x07, kOpcodeParameterSend, kSourceHost, kParameterChangePermanent, kBeepCodeNone, kParameterDecodeAsPacket,
     0x01},
    {0x04, kOpcodeFactoryDefaults, kSourceHost, 0x00},
    {0x07, kOpcodeParameterSend, kSourceHost, kParameterChangeTemporary, kBeepCodeNone, kParameterScanTimeout,
     0x00},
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

Byte ScanTimeoutTenths(VEXA_ULONG milliseconds) {
    const VEXA_ULONG tenths = milliseconds / 100;
    if (tenths < static_cast<VEXA_ULONG>(kShortestScanTimeoutTenths)) return kShortestScanTimeoutTenths;
    if (tenths > static_cast<VEXA_ULONG>(kLongestScanTimeoutTenths)) return kLongestScanTimeoutTenths;
    return static_cast<Byte>(tenths);
}

void SetScanTimeout(CommandPacket& packet, VEXA_ULONG milliseconds) {
    // The value of the one parameter the packet sets.
    packet.bytes[kFirstParameterOffset + 1] = ScanTimeoutTenths(milliseconds);
    SetChecksum(packet.bytes);
}

}  // namespace vexa
