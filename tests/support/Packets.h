// Packets as the tests write and expect them. The engine's packets are built
// with the one wire vocabulary (protocol/Packets.h), whose checksum is itself
// checked against literal bytes; what the host must send is written here as
// literal bytes, the oracle every test compares with.
//
// The virtual engine builds its own packets (virtual_engine/Wire.cpp) from
// the same vocabulary. These builders stay apart from its on purpose: they
// are what the engine's output is compared with, so they must not share its
// code or its leniency.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/Packets.h"

namespace vexa::packets {

using Bytes = std::vector<uint8_t>;

// A whole packet: L, opcode, source, status, payload, checksum.
inline Bytes Packet(uint8_t opcode, const Bytes& payload, uint8_t status = 0, uint8_t source = kSourceEngine) {
    Bytes bytes(payload.size() + kHeaderBytes + kChecksumBytes);
    bytes.resize(BuildPacket(opcode, source, status, payload.data(), payload.size(), bytes.data()));
    return bytes;
}

// A packet from the engine (source 0).
inline Bytes EnginePacket(uint8_t opcode, const Bytes& payload, uint8_t status = 0) {
    return Packet(opcode, payload, status);
}

// `body` (bytes 0 to L-1, byte 0 = L, any L) followed by its checksum.
inline Bytes WithChecksum(Bytes body) {
    const unsigned short checksum = Checksum(body.data(), body.size());
    body.push_back(static_cast<uint8_t>(checksum >> 8));
    body.push_back(static_cast<uint8_t>(checksum & 0xFF));
    return body;
}

// The bytes from index `from` up to, not including, index `to`.
inline Bytes BytesFromTo(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// The bytes of `text`, one a character.
inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Decode data: the code type, then the data bytes.
inline Bytes Decode(uint8_t codeType, const Bytes& data, uint8_t status = 0) {
    Bytes payload = {codeType};
    payload.insert(payload.end(), data.begin(), data.end());
    return EnginePacket(kOpcodeDecodeData, payload, status);
}
inline Bytes Decode(uint8_t codeType, const std::string& data) { return Decode(codeType, BytesOf(data)); }

// A decode too long for one packet, as the engine sends it: parts of at most
// `partSize` data bytes, every one but the last marked "more parts follow".
// Unlike the engine's builder, which holds any part size it is given to one
// packet, this one takes only a size a part can have (1 to 250): for any
// other it returns no parts, so that a test asking for one fails on its
// comparison instead of agreeing with the engine's correction.
inline std::vector<Bytes> DecodeParts(uint8_t codeType, const Bytes& data, size_t partSize = kLongestDecodeData) {
    std::vector<Bytes> parts;
    if (partSize < 1 || partSize > static_cast<size_t>(kLongestDecodeData)) return parts;
    for (size_t at = 0; at < data.size() || parts.empty(); at += partSize) {
        const size_t end = std::min(data.size(), at + partSize);
        const bool last = end == data.size();
        parts.push_back(Decode(codeType, Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(end)),
                               last ? 0 : kStatusMorePartsFollow));
    }
    return parts;
}

// `count` data bytes that show where each one stands.
inline Bytes Numbered(size_t count) {
    Bytes data(count);
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(0x20 + i % 95);
    return data;
}

// The parts one behind another.
inline Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
inline Bytes Concat(std::initializer_list<Bytes> parts) { return Concat(std::vector<Bytes>(parts)); }
inline Bytes Concat(const Bytes& first, const Bytes& second) { return Concat({first, second}); }

// The engine's acknowledgement (04 D0 00 00 FF 2C) and its denial (cause 6).
inline Bytes Ack() { return EnginePacket(kOpcodeAcknowledge, {}); }
inline Bytes Nak() { return EnginePacket(kOpcodeNegativeAcknowledge, {kNakDenied}); }
inline const Bytes kEngineAck{0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2C};

// The library's command packets, as they must go out.
inline const Bytes kInit{0x07, 0xC6, 0x04, 0x08, 0xFF, 0xEE, 0x01, 0xFD, 0x39};
inline const Bytes kFactoryDefaults{0x04, 0xC8, 0x04, 0x00, 0xFF, 0x30};
// The scan time-out of 700 ms: a temporary parameter send (status 00, no
// beep) of parameter 88 = 7 tenths of a second.
inline const Bytes kScanTimeout700{0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x07, 0xFD, 0xA1};
inline const Bytes kScanEnable{0x04, 0xE9, 0x04, 0x00, 0xFF, 0x0F};
inline const Bytes kScanDisable{0x04, 0xEA, 0x04, 0x00, 0xFF, 0x0E};
inline const Bytes kStartDecode{0x04, 0xE4, 0x04, 0x00, 0xFF, 0x14};
inline const Bytes kStopDecode{0x04, 0xE5, 0x04, 0x00, 0xFF, 0x13};
inline const Bytes kHostAck{0x04, 0xD0, 0x04, 0x00, 0xFF, 0x28};
// The host's refusals: send it again (cause 1), denied (cause 6).
inline const Bytes kHostAskAgain{0x05, 0xD1, 0x04, 0x00, 0x01, 0xFF, 0x25};
inline const Bytes kHostDeny{0x05, 0xD1, 0x04, 0x00, 0x06, 0xFF, 0x20};
inline const Bytes kRequestRevision{0x04, 0xA3, 0x04, 0x00, 0xFF, 0x55};

// A refusal from the engine (source 0), or from the host (source 4), with
// its cause: 01 send it again, 02 unknown, 06 denied.
inline Bytes Refusal(uint8_t cause) { return EnginePacket(kOpcodeNegativeAcknowledge, {cause}); }
inline Bytes HostRefusal(uint8_t cause) { return Packet(kOpcodeNegativeAcknowledge, {cause}, 0x00, kSourceHost); }

// A packet as it is sent again: bit 0 of its status (the retransmit bit)
// set, its checksum anew.
inline Bytes Again(Bytes packet) {
    packet.resize(packet.size() - kChecksumBytes);
    packet[kStatusOffset] |= 0x01;
    return WithChecksum(packet);
}

// The same as written to the line: the wake-up byte, then the packet.
inline Bytes Woken(const Bytes& packet) { return Concat({Bytes{kWakeUp}, packet}); }

// The host's packets in what it wrote (wake-up bytes left out), in order; a
// packet cut short comes last as it was written.
inline std::vector<Bytes> Commands(const Bytes& written) {
    std::vector<Bytes> commands;
    for (size_t at = 0; at < written.size();) {
        if (written[at] == kWakeUp) {
            ++at;
            continue;
        }
        const size_t end = std::min(written.size(), at + written[at] + kChecksumBytes);
        commands.emplace_back(written.begin() + static_cast<long>(at), written.begin() + static_cast<long>(end));
        at = end;
    }
    return commands;
}

// The scan time-out of `tenths` of a second, as kScanTimeout700.
inline Bytes ScanTimeout(uint8_t tenths) { return WithChecksum({0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, tenths}); }

}  // namespace vexa::packets
