// The engine's side of the framing: checksums, the packets it sends, hex.
#include <cstdio>

#include "VirtualEngine.h"

namespace vexa::sim {

namespace {

// Message source 0: the engine.
Bytes EnginePacket(uint8_t opcode, const Bytes& payload) {
    // Room for the payload plus the framing around it; BuildPacket fills the buffer and its return
    // value becomes the packet's size.
    Bytes packet(payload.size() + kHeaderBytes + kChecksumBytes);
    packet.resize(BuildPacket(opcode, kSourceEngine, 0x00, payload.data(), payload.size(), packet.data()));
    return packet;
}

}  // namespace

Bytes AcknowledgePacket() { return EnginePacket(kOpcodeAcknowledge, {}); }

Bytes NegativeAcknowledgePacket(uint8_t cause) { return EnginePacket(kOpcodeNegativeAcknowledge, {cause}); }

Bytes DecodePacket(uint8_t codeType, const Bytes& data) {
    // The code type leads the payload, so three data bytes make a payload of four.
    Bytes payload{codeType};
    payload.insert(payload.end(), data.begin(), data.end());
    return EnginePacket(kOpcodeDecodeData, payload);
}

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    // Three characters a byte cover the digits and the space before them; `digits` needs a fourth
    // for the terminator. No bytes give an empty string.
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
