// What an engine sends, scripted by a fuzzer's input from a small menu:
// decode parts and whole decodes, resends with the retransmit bit, events,
// answers, corrupted packets, noise, pieces of packets. Each sending comes
// some milliseconds after the one before has ended, whole or cut in two,
// and all of it at once (as a USB adapter hands bytes over) or paced through
// a 16-byte receive FIFO at the line's speed (as a UART does). Shared by the
// receiver's and the scan's fuzzers, which read the same items.
//
// An item is three bytes:
//   kind   low nibble: what is sent (Kind, modulo kKinds); high nibble h:
//          1 to 7 cuts the sending in two, the second piece h * 6 ms after
//          the first, at h / 8 of its bytes
//   gap    milliseconds after the sending before: 0 to 159 as they are,
//          160 and over in steps of 40 ms (up to 3960)
//   param  what the kind reads from it (which decode, which part, ...)
//
// Start decode's answer is placed among the items by one byte: bits 0-1 an
// acknowledgement, none, a refusal (of cause 0x01, 0x02, 0x06 or 0x5A by
// bits 2-3), an acknowledgement cut after 4 bytes; bits 4-7 how many items
// are sent before it. A second byte is its gap, as an item's.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ReferenceFraming.h"

namespace vexa::script {

using Bytes = std::vector<uint8_t>;

struct Arrival {
    uint64_t at;  // milliseconds after the reply or the scan began
    Bytes bytes;
};

// The decodes the menu sends: code types, one of them unknown to the table.
constexpr uint8_t kCodeTypes[] = {0x1C, 0x03, 0x08, 0x99};
// Data bytes of part k of a decode.
constexpr size_t kPartSizes[] = {250, 250, 40, 1, 250, 0, 100, 7};
constexpr size_t kFifo = 16;
// The causes of start decode's refusal, by bits 2-3 of its answer's byte.
constexpr uint8_t kRefusalCauses[] = {0x01, 0x02, 0x06, 0x5A};
// An input's items beyond these are not read.
constexpr size_t kMostItems = 64;

enum Kind {
    kPart,         // part (param >> 2) & 7 of decode param & 3, more parts to follow
    kFinal,        // the same, the last part (or a decode in one packet)
    kResend,       // the param % 4-th last decode packet sent (as the engine holds it,
                   // whole; the scan before's at first), the retransmit bit set
    kEvent,        // an event (0xF6) carrying param
    kEngineAnswer, // the engine's acknowledgement (param even) or a refusal of cause param / 2
    kCorrupted,    // the menu's decode of param (a part when bit 5 is set) with bit 0 of one
                   // byte flipped: by param >> 6, its last checksum byte, a data byte, its
                   // length or its status
    kNoise,        // 1 + param % 8 bytes that are no packet, made from param
    kPiece,        // the first 1 + param % (size - 1) bytes of the menu's decode of param, a last part
    kTooShort,     // decode data without its code type
    kManyParts,    // 1 + param % 16 parts of 250 bytes of decode param >> 4 & 3, back to back
    kRawByte,      // the byte param
    kKinds
};

inline Bytes WithChecksum(Bytes body) {
    const unsigned short sum = Checksum(body.data(), body.size());
    body.push_back(static_cast<uint8_t>(sum >> 8));
    body.push_back(static_cast<uint8_t>(sum & 0xFF));
    return body;
}

inline Bytes EnginePacket(uint8_t opcode, const Bytes& payload, uint8_t status = 0) {
    Bytes body = {static_cast<uint8_t>(4 + payload.size()), opcode, 0x00, status};
    body.insert(body.end(), payload.begin(), payload.end());
    return WithChecksum(body);
}

// Part `part` of decode `decode`: data that says where it stands.
inline Bytes DecodePacket(size_t decode, size_t part, bool more, size_t size) {
    Bytes payload = {kCodeTypes[decode % 4]};
    for (size_t i = 0; i < size; ++i) payload.push_back(static_cast<uint8_t>(0x20 + (decode * 31 + part * 7 + i) % 95));
    return EnginePacket(kOpcodeDecodeData, payload, more ? reference::kMoreParts : 0);
}
inline Bytes MenuDecode(uint8_t param, bool more) {
    const size_t part = param >> 2 & 7;
    return DecodePacket(param & 3, part, more, kPartSizes[part]);
}

inline Bytes Resent(const Bytes& packet) {
    Bytes body(packet.begin(), packet.end() - 2);
    body[3] |= reference::kRetransmitted;
    return WithChecksum(body);
}

class Script {
public:
    // `remembered`: the decode packet the scan before answered last, which
    // the engine may send again.
    Script(int baudRate, bool paced, const Bytes& remembered) : baud_(baudRate), paced_(paced) {
        if (!remembered.empty()) decodesSent_.push_back(remembered);
    }

    // A sending placed by hand (the engine's answer to start decode).
    void AddSending(const Bytes& bytes, uint64_t gap) { Send(bytes, gap, 0); }

    const std::vector<Arrival>& Arrivals() const { return arrivals_; }
    uint64_t LastArrival() const { return arrivals_.empty() ? 0 : arrivals_.back().at; }

    static uint64_t Gap(uint8_t gap) { return gap < 160 ? gap : 160 + (gap - 160) * 40u; }

    void Add(uint8_t kindByte, uint8_t gapByte, uint8_t param) {
        const uint64_t gap = Gap(gapByte);
        const unsigned cut = kindByte >> 4;
        switch (static_cast<Kind>((kindByte & 0x0F) % kKinds)) {
            case kPart: SendDecode(MenuDecode(param, true), gap, cut); break;
            case kFinal: SendDecode(MenuDecode(param, false), gap, cut); break;
            case kResend: {
                if (decodesSent_.empty()) return;
                const size_t back = std::min<size_t>(param % 4, decodesSent_.size() - 1);
                SendDecode(Resent(decodesSent_[decodesSent_.size() - 1 - back]), gap, cut);
                break;
            }
            case kEvent: Send(EnginePacket(kOpcodeEvent, {param}), gap, cut); break;
            case kEngineAnswer:
                Send(param % 2 == 0 ? EnginePacket(kOpcodeAcknowledge, {})
                                    : EnginePacket(kOpcodeNegativeAcknowledge, {static_cast<uint8_t>(param / 2)}),
                     gap, cut);
                break;
            case kCorrupted: {
                // The engine's own copy is whole: what it sends again.
                const Bytes whole = MenuDecode(param, (param & 0x20) != 0);
                decodesSent_.push_back(whole);
                Bytes bytes = whole;
                const size_t where[] = {bytes.size() - 1, std::min<size_t>(5, bytes.size() - 3), 0, 3};
                bytes[where[param >> 6]] ^= 0x01;
                Send(bytes, gap, cut);
                break;
            }
            case kNoise: {
                Bytes noise;
                uint32_t state = param * 2654435761u + 1;
                for (unsigned n = 1 + param % 8; n > 0; --n) {
                    state = state * 1103515245u + 12345;
                    noise.push_back(static_cast<uint8_t>(state >> 16));
                }
                Send(noise, gap, cut);
                break;
            }
            case kPiece: {
                const Bytes whole = MenuDecode(param, false);
                decodesSent_.push_back(whole);
                Send(Bytes(whole.begin(), whole.begin() + 1 + param % (whole.size() - 1)), gap, cut);
                break;
            }
            case kTooShort: Send(EnginePacket(kOpcodeDecodeData, {}), gap, cut); break;
            case kManyParts: {
                Bytes all;
                for (size_t part = 0; part <= param % 16u; ++part) {
                    const Bytes one = DecodePacket(param >> 4 & 3, part, true, 250);
                    decodesSent_.push_back(one);
                    all.insert(all.end(), one.begin(), one.end());
                }
                Send(all, gap, cut);
                break;
            }
            case kRawByte: Send({param}, gap, cut); break;
            case kKinds: break;
        }
    }

private:
    void SendDecode(const Bytes& packet, uint64_t gap, unsigned cut) {
        decodesSent_.push_back(packet);
        Send(packet, gap, cut);
    }

    // The sending starts `gap` ms after the last one ended.
    void Send(const Bytes& bytes, uint64_t gap, unsigned cut) {
        uint64_t at = (arrivals_.empty() ? 1 : arrivals_.back().at) + gap;
        const bool cutInTwo = cut >= 1 && cut <= 7 && bytes.size() > 1;
        const size_t first = cutInTwo ? std::max<size_t>(1, bytes.size() * cut / 8) : bytes.size();
        at = Deliver(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(first)), at);
        if (first < bytes.size()) Deliver(Bytes(bytes.begin() + static_cast<long>(first), bytes.end()), at + cut * 6);
    }

    // Whole at `at`, or paced through the FIFO: its first byte starts on the
    // line at `at`, and the FIFO hands over 16 bytes as soon as they are in,
    // a shorter tail after four byte times of silence. Returns when the last
    // of it came.
    uint64_t Deliver(const Bytes& bytes, uint64_t at) {
        if (!paced_) {
            arrivals_.push_back({at, bytes});
            return at;
        }
        for (size_t from = 0; from < bytes.size(); from += kFifo) {
            const size_t end = std::min(bytes.size(), from + kFifo);
            const uint64_t handed =
                at + reference::Wire(end, baud_) + (end - from < kFifo ? reference::Wire(4, baud_) : 0);
            arrivals_.push_back({handed, Bytes(bytes.begin() + static_cast<long>(from),
                                               bytes.begin() + static_cast<long>(end))});
        }
        return arrivals_.back().at;
    }

    int baud_;
    bool paced_;
    std::vector<Arrival> arrivals_;
    std::vector<Bytes> decodesSent_;
};

// Start decode's answer of `answerByte` (see the top): empty for none.
inline Bytes StartDecodeAnswer(uint8_t answerByte) {
    const Bytes ack = EnginePacket(kOpcodeAcknowledge, {});
    const Bytes answers[] = {ack,
                             {},
                             EnginePacket(kOpcodeNegativeAcknowledge, {kRefusalCauses[answerByte >> 2 & 3]}),
                             Bytes(ack.begin(), ack.begin() + 4)};
    return answers[answerByte & 3];
}

// The items in `bytes` bytes from `items` (kMostItems at most, a last one
// cut short left out), in order; with start decode's answer of
// `answerByte` among them, `answerGap` after the sending before, when
// `answered`.
inline void AddItems(Script& script, const uint8_t* items, size_t bytes, bool answered, uint8_t answerByte,
                     uint8_t answerGap) {
    const size_t count = std::min(bytes / 3, kMostItems);
    const Bytes answer = StartDecodeAnswer(answerByte);
    for (size_t item = 0; item <= count; ++item) {
        if (answered && item == static_cast<size_t>(answerByte >> 4) && !answer.empty()) {
            script.AddSending(answer, Script::Gap(answerGap));
        }
        if (item < count) script.Add(items[3 * item], items[3 * item + 1], items[3 * item + 2]);
    }
}

}  // namespace vexa::script
