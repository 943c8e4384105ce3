// The engine's side of the framing: checksums, the packets it sends, hex.
#include <cstdio>

#include "VirtualEngine.h"

namespace vexa::sim {

uint16_t Checksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint16_t>((sum ^ 0xFFFFu) + 1u);
}

Bytes WithChecksum(Bytes body) {
    const uint16_t checksum = Checksum(body.data(), body.size());
    body.push_back(static_cast<uint8_t>(checksum >> 8));
    body.push_back(static_cast<uint8_t>(checksum & 0xFF));
    return body;
}

// Message source 0: the engine.
Bytes AcknowledgePacket() { return WithChecksum({0x04, kOpcodeAcknowledge, 0x00, 0x00}); }

Bytes NegativeAcknowledgePacket(uint8_t cause) {
    return WithChecksum({0x05, kOpcodeNegativeAcknowledge, 0x00, 0x00, cause});
}

Bytes DecodePacket(uint8_t codeType, const Bytes& data) {
    Bytes body{static_cast<uint8_t>(5 + data.size()), kOpcodeDecodeData, 0x00, 0x00, codeType};
    body.insert(body.end(), data.begin(), data.end());
    return WithChecksum(std::move(body));
}

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count * 3);
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    return text;
}

std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

}  // namespace vexa::sim
