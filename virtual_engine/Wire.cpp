// The engine's packets and hex.
#include "Wire.h"

#include <cstdio>

namespace vexa::sim {

namespace {

Bytes EnginePacket(uint8_t opcode, uint8_t status, const Bytes& payload) {
    Bytes packet(payload.size() + kHeaderBytes + kChecksumBytes);
    packet.resize(BuildPacket(opcode, kSourceEngine, status, payload.data(), payload.size(), packet.data()));
    return packet;
}

}  // namespace

Bytes AcknowledgePacket() { return EnginePacket(kOpcodeAcknowledge, 0x00, {}); }

Bytes NegativeAcknowledgePacket(uint8_t cause) { return EnginePacket(kOpcodeNegativeAcknowledge, 0x00, {cause}); }

Bytes DecodePacket(uint8_t codeType, const Bytes& data) {
    Bytes payload{codeType};
    payload.insert(payload.end(), data.begin(), data.end());
    return EnginePacket(kOpcodeDecodeData, 0x00, payload);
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
