// What the engine puts on the wire: its packets, built with the one wire
// vocabulary (protocol/Packets.h), and hex for the log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Packets.h"

namespace vexa::sim {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

// The engine's packets (message source 0), checksum included.
Bytes AcknowledgePacket();                                 // 04 D0 00 00 FF 2C
Bytes NegativeAcknowledgePacket(uint8_t cause);            // 05 D1 00 00 cause + checksum
// L A4 00 00 and the engine's revision text, as engines answer request
// revision.
Bytes ReplyRevisionPacket();
extern const char kRevisionText[];
// 05 F6 00 00 code + checksum: an event, such as kEventDecode.
Bytes EventPacket(uint8_t code);
// L F3 00 status type data + checksum; at most kLongestDecodeData data bytes.
Bytes DecodePacket(uint8_t codeType, const Bytes& data, uint8_t status = 0x00);
// A decode as packets of at most `partSize` data bytes each, every one but
// the last with kStatusMorePartsFollow; one packet for no data. A part size
// outside 1 to kLongestDecodeData is held to that range, so that whatever
// an option or a caller gives, every part fits one packet. (The tests build
// the packets they expect on their own, in tests/support/Packets.h, which
// takes no such liberty: it is the oracle this is checked against.)
std::vector<Bytes> DecodeParts(uint8_t codeType, const Bytes& data, size_t partSize);

// "04 D0 00 00 FF 2C".
std::string Hex(const uint8_t* bytes, size_t count);
std::string Hex(const Bytes& bytes);

}  // namespace vexa::sim
