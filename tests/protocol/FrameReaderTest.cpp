// The frame reader, fed byte strings poll by poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Packets.h"
#include "protocol/FrameReader.h"

namespace {

using vexa::FrameDecode;
using vexa::FrameReader;
using vexa::FrameStatus;
using namespace vexa::packets;

Bytes Payload(const FrameDecode& packet) {
    return Bytes(packet.payload, packet.payload + packet.payloadLength);
}

const Bytes kUpcA = {0x0B, 0xF3, 0x00, 0x00, 0x08, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0xFD, 0xCB};
const Bytes kUpcAPayload = {0x08, '0', '1', '2', '3', '4', '5'};

Bytes Corrupted(Bytes bytes, size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

std::vector<Bytes> OneBytePerPoll(const Bytes& bytes) {
    std::vector<Bytes> polls;
    for (uint8_t byte : bytes) polls.push_back({byte});
    return polls;
}

struct Row {
    const char* legend;
    std::vector<Bytes> polls;  // one Feed each; only the last may decide
    FrameStatus expected;
    Bytes payload;  // of the packet taken
};

TEST(FrameReader, TableOfByteStrings) {
    const Bytes event = EnginePacket(0xF6, {0xF3, 0xF3}, 0xF3);
    const Bytes longNonDecode = EnginePacket(0x55, Bytes(0xF3 - 4, 0xF3));
    const std::string longest(250, 'Z');
    Bytes longestPayload(251, 'Z');  // the code type, then the data
    longestPayload[0] = 0x03;
    const Row rows[] = {
        {"UPC-A decode of the example, checksum FD CB", {kUpcA}, FrameStatus::kDecoded, kUpcAPayload},
        {"nothing yet", {{}}, FrameStatus::kNeedMore, {}},
        {"a length byte alone waits", {{0x0B}}, FrameStatus::kNeedMore, {}},
        {"decode without its last checksum byte waits",
         {BytesFromTo(kUpcA, 0, 12)}, FrameStatus::kNeedMore, {}},
        {"decode split over two polls",
         {BytesFromTo(kUpcA, 0, 5), BytesFromTo(kUpcA, 5, 13)}, FrameStatus::kDecoded, kUpcAPayload},
        {"decode split over three polls, cut inside the checksum",
         {BytesFromTo(kUpcA, 0, 1), BytesFromTo(kUpcA, 1, 12), BytesFromTo(kUpcA, 12, 13)}, FrameStatus::kDecoded,
         kUpcAPayload},
        {"decode one byte per poll", OneBytePerPoll(kUpcA), FrameStatus::kDecoded, kUpcAPayload},
        {"acknowledgement alone is skipped", {Ack()}, FrameStatus::kNeedMore, {}},
        {"acknowledgement then decode in one poll", {Concat({Ack(), kUpcA})}, FrameStatus::kDecoded,
         kUpcAPayload},
        {"acknowledgement split, decode behind it",
         {BytesFromTo(Ack(), 0, 3), Concat({BytesFromTo(Ack(), 3, 6), kUpcA})}, FrameStatus::kDecoded,
         kUpcAPayload},
        {"denial then decode", {Nak(), kUpcA}, FrameStatus::kDecoded, kUpcAPayload},
        {"event with 0xF3 in status and payload is skipped", {event}, FrameStatus::kNeedMore, {}},
        {"event with 0xF3 in status and payload, then decode", {Concat({event, kUpcA})},
         FrameStatus::kDecoded, kUpcAPayload},
        {"245-byte packet whose length byte is 0xF3 is not decode data",
         {Concat({longNonDecode, kUpcA})}, FrameStatus::kDecoded, kUpcAPayload},
        {"decode with a bad checksum", {Corrupted(kUpcA, 12)}, FrameStatus::kMalformed, {}},
        {"decode with a corrupted data byte", {Corrupted(kUpcA, 7)}, FrameStatus::kMalformed, {}},
        {"acknowledgement with a bad checksum before a decode",
         {Concat({Corrupted(Ack(), 5), kUpcA})}, FrameStatus::kMalformed, {}},
        {"length byte 3", {{0x03}}, FrameStatus::kMalformed, {}},
        {"length byte 0", {{0x00}}, FrameStatus::kMalformed, {}},
        {"short length after a good packet", {Ack(), {0x02, 0xF3}}, FrameStatus::kMalformed, {}},
        {"decode with length byte 4 has no code type", {EnginePacket(0xF3, {})},
         FrameStatus::kMalformed, {}},
        {"empty decode, length byte 5", {Decode(0x03, "")}, FrameStatus::kDecoded, {0x03}},
        {"250 data bytes, length byte 255", {Decode(0x03, longest)}, FrameStatus::kDecoded,
         longestPayload},
        {"bytes after the decode are dropped", {Concat({kUpcA, Bytes{0x01, 0x02, 0xF3}})},
         FrameStatus::kDecoded, kUpcAPayload},
        {"a stray byte before a decode", {Concat({Bytes{0x0B}, kUpcA})}, FrameStatus::kMalformed, {}},
        {"source and status of decode data are not judged",
         {WithChecksum({0x06, 0xF3, 0x07, 0x55, 0x08, '9'})}, FrameStatus::kDecoded, {0x08, '9'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        FrameReader frame;
        for (size_t i = 0; i + 1 < row.polls.size(); ++i) {
            ASSERT_EQ(frame.Feed(row.polls[i].data(), static_cast<int>(row.polls[i].size())),
                      FrameStatus::kNeedMore);
        }
        const Bytes& last = row.polls.back();
        EXPECT_EQ(frame.Feed(last.data(), static_cast<int>(last.size())), row.expected);
        EXPECT_EQ(frame.Status(), row.expected);
        if (row.expected == FrameStatus::kDecoded) {
            EXPECT_EQ(frame.Decode().opcode, 0xF3);
            EXPECT_EQ(Payload(frame.Decode()), row.payload);
        } else {
            EXPECT_EQ(frame.Decode().payloadLength, 0);
        }
    }
}

// A decode too long for one packet comes in parts, each marked by bit 1 of
// its status but the last: taken whole, or refused whole.
TEST(FrameReader, DecodesInParts) {
    struct PartRow {
        const char* legend;
        std::vector<Bytes> polls;
        FrameStatus expected;
        Bytes data;  // of the decode taken
        int parts;   // taken, each to be acknowledged
    };
    const Bytes thousand = Numbered(1000);
    const std::vector<Bytes> four = DecodeParts(0x1C, thousand);  // 250, 250, 250, 250
    const Bytes all = Concat({four[0], four[1], four[2], four[3]});
    const std::vector<Bytes> most = DecodeParts(0x1C, Numbered(3900));
    const Bytes most16 = Concat(most);
    const std::vector<Bytes> tooMany = DecodeParts(0x1C, Numbered(3901));
    const Bytes tooMany16 = Concat(tooMany);
    const Bytes otherType = Decode(0x03, Bytes(thousand.begin() + 250, thousand.begin() + 500),
                                   vexa::kStatusMorePartsFollow);
    const PartRow rows[] = {
        {"four parts, one per poll", four, FrameStatus::kDecoded, thousand, 3},
        {"four parts back to back in one poll", {all}, FrameStatus::kDecoded, thousand, 3},
        {"parts split across polls",
         {BytesFromTo(all, 0, 100), BytesFromTo(all, 100, 300), BytesFromTo(all, 300, all.size())},
         FrameStatus::kDecoded, thousand, 3},
        {"a part right behind the acknowledgement", {Concat({Ack(), four[0]}), four[1], four[2], four[3]},
         FrameStatus::kDecoded, thousand, 3},
        {"an event between parts", {four[0], EnginePacket(0xF6, {0x01}), four[1], four[2], four[3]},
         FrameStatus::kDecoded, thousand, 3},
        {"the first parts alone wait for the rest", {four[0], four[1]}, FrameStatus::kNeedMore, {}, 2},
        {"3900 data bytes", {most16}, FrameStatus::kDecoded, Numbered(3900), 15},
        {"3901 data bytes are refused", {tooMany16}, FrameStatus::kMalformed, {}, 15},
        {"a part of another code type", {four[0], otherType}, FrameStatus::kMalformed, {}, 1},
        {"a corrupted middle part", {four[0], Corrupted(four[1], 40), four[2], four[3]}, FrameStatus::kMalformed,
         {}, 1},
        {"an empty last part ends the decode", {four[0], Decode(0x1C, Bytes{})}, FrameStatus::kDecoded,
         BytesFromTo(thousand, 0, 250), 1},
    };
    for (const PartRow& row : rows) {
        SCOPED_TRACE(row.legend);
        FrameReader frame;
        for (const Bytes& poll : row.polls) frame.Feed(poll.data(), static_cast<int>(poll.size()));
        EXPECT_EQ(frame.Status(), row.expected);
        EXPECT_EQ(frame.PartsTaken(), row.parts);
        if (row.expected == FrameStatus::kDecoded) {
            const Bytes payload = Payload(frame.Decode());
            ASSERT_FALSE(payload.empty());
            EXPECT_EQ(payload[0], 0x1C);
            EXPECT_EQ(Bytes(payload.begin() + 1, payload.end()), row.data);
        }
    }
}

// A reply acknowledges a command only with a whole, valid acknowledgement
// packet (opcode 0xD0, checksum matching) somewhere in it.
TEST(FrameReader, WhatAcknowledgesACommand) {
    struct AckRow {
        const char* legend;
        Bytes reply;
        int acknowledged;
    };
    Bytes nakThenNoise = Nak();
    nakThenNoise.push_back(0xD0);
    Bytes noise(260);
    std::mt19937 random(7);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    const AckRow rows[] = {
        {"the engine's acknowledgement", Ack(), 1},
        {"nothing", {}, 0},
        {"the byte 0xD0 alone", {0xD0}, 0},
        {"a refusal whose checksum ends in D0", {0x05, 0xD1, 0x00, 0x00, 0x5A, 0xFE, 0xD0}, 0},
        {"a refusal followed by one noise byte", nakThenNoise, 0},
        {"a denial", Nak(), 0},
        {"an acknowledgement with a bad checksum", Corrupted(Ack(), 5), 0},
        {"an acknowledgement cut short", BytesFromTo(Ack(), 0, 5), 0},
        {"noise, then the acknowledgement", Concat({Bytes{0x13, 0xD0, 0x01, 0x02}, Ack()}), 1},
        {"a decode, then the acknowledgement", Concat({kUpcA, Ack()}), 1},
        {"260 bytes of a line at the wrong speed", noise, 0},
    };
    for (const AckRow& row : rows) {
        SCOPED_TRACE(row.legend);
        EXPECT_EQ(vexa::ReplyAcknowledges(row.reply.data(), static_cast<int>(row.reply.size())), row.acknowledged);
    }
}

// In the reply to start decode, the scan's bytes begin after the engine's
// acknowledgement: what stands before it was sent earlier.
TEST(FrameReader, WhereTheScansBytesBegin) {
    struct StartRow {
        const char* legend;
        Bytes reply;
        int start;
    };
    const StartRow rows[] = {
        {"acknowledgement first", Concat({Ack(), kUpcA}), 0},
        {"no acknowledgement: the whole reply", kUpcA, 0},
        {"the tail of an earlier packet is dropped", Concat({BytesFromTo(kUpcA, 4, 13), Ack(), kUpcA}), 9 + 6},
        {"a refusal is not the acknowledgement", Concat({Nak(), kUpcA}), 0},
        {"a whole decode before the acknowledgement is kept", Concat({kUpcA, Ack()}), 0},
        {"whole packets, then a fragment, before it: dropped", Concat({Nak(), BytesFromTo(kUpcA, 0, 5), Ack()}),
         7 + 5 + 6},
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.legend);
        EXPECT_EQ(vexa::StartOfScan(row.reply.data(), static_cast<int>(row.reply.size())), row.start);
    }
}

TEST(FrameReader, DecidedFrameKeepsItsAnswer) {
    FrameReader frame;
    ASSERT_EQ(frame.Feed(kUpcA.data(), static_cast<int>(kUpcA.size())), FrameStatus::kDecoded);
    const Bytes other = Decode(0x03, "OTHER");
    EXPECT_EQ(frame.Feed(other.data(), static_cast<int>(other.size())), FrameStatus::kDecoded);
    EXPECT_EQ(Payload(frame.Decode()), kUpcAPayload);

    FrameReader broken;
    const Bytes bad = {0x01};
    ASSERT_EQ(broken.Feed(bad.data(), 1), FrameStatus::kMalformed);
    EXPECT_EQ(broken.Feed(kUpcA.data(), static_cast<int>(kUpcA.size())), FrameStatus::kMalformed);

    broken.Reset();
    EXPECT_EQ(broken.Status(), FrameStatus::kNeedMore);
    EXPECT_EQ(broken.Feed(kUpcA.data(), static_cast<int>(kUpcA.size())), FrameStatus::kDecoded);
    EXPECT_EQ(Payload(broken.Decode()), kUpcAPayload);
}

TEST(FrameReader, ChattyEngineNeverFillsTheFrame) {
    FrameReader frame;
    const Bytes event = EnginePacket(0xF6, {0x01, 0x02, 0x03});
    Bytes chatter;
    for (int i = 0; i < 5000; ++i) chatter.insert(chatter.end(), event.begin(), event.end());
    EXPECT_EQ(frame.Feed(chatter.data(), static_cast<int>(chatter.size())), FrameStatus::kNeedMore);
    EXPECT_EQ(frame.Feed(kUpcA.data(), static_cast<int>(kUpcA.size())), FrameStatus::kDecoded);
    EXPECT_EQ(Payload(frame.Decode()), kUpcAPayload);
}

// Whatever the line sends, a packet reported is one that was on the line,
// whole, decode data, with a checksum that matches.
TEST(FrameReader, AnyBytesKeepTheInvariants) {
    std::mt19937 random(20240607);
    int packets = 0;
    for (int run = 0; run < 3000; ++run) {
        Bytes line;
        const int pieces = static_cast<int>(random() % 5);
        for (int i = 0; i < pieces; ++i) {
            Bytes piece;
            switch (random() % 4) {
            case 0:
                piece = Ack();
                break;
            case 1:
                piece = Decode(static_cast<uint8_t>(random()), std::string(random() % 251, 'x'));
                break;
            case 2:
                piece = EnginePacket(static_cast<uint8_t>(random()), Bytes(random() % 20, 0xF3));
                break;
            default:
                for (int n = static_cast<int>(random() % 12); n > 0; --n) {
                    piece.push_back(static_cast<uint8_t>(random()));
                }
            }
            if (random() % 8 == 0 && !piece.empty()) piece[random() % piece.size()] ^= 0x40;
            line.insert(line.end(), piece.begin(), piece.end());
        }
        FrameReader frame;
        size_t fed = 0;
        while (fed < line.size() && frame.Status() == FrameStatus::kNeedMore) {
            const size_t chunk = std::min(line.size() - fed, static_cast<size_t>(random() % 40 + 1));
            Bytes poll = BytesFromTo(line, fed, fed + chunk);
            frame.Feed(poll.data(), static_cast<int>(poll.size()));
            fed += chunk;
        }
        if (frame.Status() != FrameStatus::kDecoded) continue;
        ++packets;
        const FrameDecode packet = frame.Decode();
        ASSERT_GE(packet.payloadLength, 1);
        ASSERT_LE(packet.payloadLength + 4, 255);
        EXPECT_EQ(packet.opcode, 0xF3);
        Bytes whole = {static_cast<uint8_t>(packet.payloadLength + 4), packet.opcode, packet.source,
                       packet.status};
        const Bytes payload = Payload(packet);
        whole.insert(whole.end(), payload.begin(), payload.end());
        whole = WithChecksum(whole);
        EXPECT_NE(std::search(line.begin(), line.end(), whole.begin(), whole.end()), line.end());
    }
    EXPECT_GT(packets, 100);
}

}  // namespace
