// The engine's packets and hex. The tests' expected packets are built apart
// from these (tests/support/Packets.h), so that they can check them.
#include "Wire.h"

#include <algorithm>
#include <cstdio>

namespace vexa::sim {

namespace {

// Builds the packets the engine sends and the hex text of the log. The packet builders all go
// through EnginePacket, which fills in the engine as source, sizes the buffer for header, payload
// and checksum, and then cuts it to the length BuildPacket returns. DecodeParts splits long data
// and hands each piece to DecodePacket.
Bytes EnginePacket(uint8_t opcode, uint8_t status, const Bytes& payload) {
    Bytes packet(payload.size() + kHeaderBytes + kChecksumBytes);
    packet.resize(BuildPacket(opcode, kSourceEngine, status, payload.data(), payload.size(), packet.data()));
    return packet;
}

}  // namespace

Bytes AcknowledgePacket() { return EnginePacket(kOpcodeAcknowledge, 0x00, {}); }

Bytes NegativeAcknowledgePacket(uint8_t cause) { return EnginePacket(kOpcodeNegativeAcknowledge, 0x00, {cause}); }

const char kRevisionText[] = "VEXA-ENGINE " VEXA_DECODE_API_VERSION_STRING;

Bytes ReplyRevisionPacket() {
    const std::string text = kRevisionText;
    return EnginePacket(kOpcodeReplyRevision, 0x00, Bytes(text.begin(), text.end()));
}

Bytes EventPacket(uint8_t code) { return EnginePacket(kOpcodeEvent, 0x00, {code}); }

Bytes DecodePacket(uint8_t codeType, const Bytes& data, uint8_t status) {
    Bytes payload{codeType};
    payload.insert(payload.end(), data.begin(), data.end());
    return EnginePacket(kOpcodeDecodeData, status, payload);
}

std::vector<Bytes> DecodeParts(uint8_t codeType, const Bytes& data, size_t partSize) {
    // The lower bound of 1 matters: with a part size of 0 the offset below would never advance.
    const size_t most = std::clamp(partSize, size_t{1}, static_cast<size_t>(kLongestDecodeData));
    std::vector<Bytes> parts;
    size_t offset = 0;
    // The body runs once even for empty data, giving one packet with only the code type. Five
    // bytes at part size 2 give 2, 2 and 1; four give 2 and 2, with no empty part after them.
    do {
        const size_t length = std::min(most, data.size() - offset);
        const bool last = offset + length == data.size();
        const Bytes piece(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + length));
        parts.push_back(DecodePacket(codeType, piece, last ? 0x00 : kStatusMorePartsFollow));
        offset += length;
    } while (offset < data.size());
    return parts;
}

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count * 3);
    // Room for a space, two digits and the terminating null.
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    return text;
}

std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

}  // namespace vexa::sim
