// Engine packets as the tests write them: framing and checksum computed here,
// apart from the library's own code, so a fault there cannot hide itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::packets {

using Bytes = std::vector<uint8_t>;

inline Bytes WithChecksum(Bytes bytes) {
    uint32_t sum = 0;
    for (uint8_t byte : bytes) sum += byte;
    const uint16_t checksum = static_cast<uint16_t>(0x10000u - (sum & 0xFFFFu));
    bytes.push_back(static_cast<uint8_t>(checksum >> 8));
    bytes.push_back(static_cast<uint8_t>(checksum & 0xFF));
    return bytes;
}

// A packet from the engine (source 0): L, opcode, source, status, payload.
inline Bytes EnginePacket(uint8_t opcode, const Bytes& payload, uint8_t status = 0) {
    Bytes bytes = {static_cast<uint8_t>(4 + payload.size()), opcode, 0x00, status};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return WithChecksum(bytes);
}

// Decode data: the code type, then the data bytes.
inline Bytes Decode(uint8_t codeType, const std::string& data) {
    Bytes payload = {codeType};
    payload.insert(payload.end(), data.begin(), data.end());
    return EnginePacket(0xF3, payload);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The engine's acknowledgement and its denial (cause 6).
inline Bytes Ack() { return {0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2C}; }
inline Bytes Nak() { return EnginePacket(0xD1, {0x06}); }

// What the host writes: the wake-up byte, then the packet.
inline const Bytes kStartDecode = {0x00, 0x04, 0xE4, 0x04, 0x00, 0xFF, 0x14};
inline const Bytes kStopDecode = {0x00, 0x04, 0xE5, 0x04, 0x00, 0xFF, 0x13};
inline const Bytes kHostAck = {0x00, 0x04, 0xD0, 0x04, 0x00, 0xFF, 0x28};

}  // namespace vexa::packets
