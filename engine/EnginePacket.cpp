#include "EnginePacket.h"

namespace vexa {

namespace {

struct PacketTemplate {
    int totalLength;
    uint8_t bytes[kLongestCommandPacket - 2];
};

// In PacketIndex order. Source 4 is the host; the init packet sets engine
// parameter 0xEE to 1 so that decode data comes as packets, not bare.
constexpr PacketTemplate kTemplates[kPacketCount] = {
    {9, {0x07, 0xC6, 0x04, 0x08, 0xFF, 0xEE, 0x01}},  // init (parameter send)
    {6, {0x04, 0xC8, 0x04, 0x00}},                    // factory defaults
    {8, {0x06, 0x88, 0x04, 0x00, 0x00, 0x00}},        // scan timeout
    {6, {0x04, 0xE9, 0x04, 0x00}},                    // scan enable
    {6, {0x04, 0xEA, 0x04, 0x00}},                    // scan disable
    {6, {0x04, 0xE4, 0x04, 0x00}},                    // start decode
    {6, {0x04, 0xE5, 0x04, 0x00}},                    // stop decode
    {6, {0x04, 0xD0, 0x04, 0x00}},                    // acknowledgement
};

}  // namespace

uint16_t Checksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint16_t>((sum ^ 0xFFFFu) + 1u);
}

bool ChecksumMatches(const uint8_t* packet) {
    const size_t length = packet[0];
    const uint16_t carried = static_cast<uint16_t>((packet[length] << 8) | packet[length + 1]);
    return Checksum(packet, length) == carried;
}

void SetChecksum(uint8_t* buffer, int totalLength) {
    const uint16_t checksum = Checksum(buffer, static_cast<size_t>(totalLength - 2));
    buffer[totalLength - 2] = static_cast<uint8_t>(checksum >> 8);
    buffer[totalLength - 1] = static_cast<uint8_t>(checksum & 0xFF);
}

void BuildPacket(uint8_t* buffer, const uint8_t* packetTemplate, int totalLength) {
    for (int i = 0; i < totalLength - 2; ++i) buffer[i] = packetTemplate[i];
    SetChecksum(buffer, totalLength);
}

void BuildAllPackets(EnginePacket (&packets)[kPacketCount]) {
    for (int i = 0; i < kPacketCount; ++i) {
        packets[i].totalLength = kTemplates[i].totalLength;
        BuildPacket(packets[i].bytes, kTemplates[i].bytes, kTemplates[i].totalLength);
    }
}

}  // namespace vexa
