// The frame reader, fed byte strings poll by poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Packets.h"
#include "protocol/FrameReader.h"

namespace {

using vexa::FrameDecode;
using vexa::FrameReader;
using namespace vexa::packets;

// Copies the code type and data out of the decode, which itself holds just a pointer and a length.
Bytes Payload(const FrameDecode& packet) {
    return Bytes(packet.payload, packet.payload + packet.payloadLength);
}

// The length byte counts itself but not the two checksum bytes: 0x0B is 11, and 13 bytes are sent.
// The eleven add up to 0x0235, and 0x10000 - 0x0235 = 0xFDCB is the checksum, high byte first.
const Bytes kUpcA = {0x0B, 0xF3, 0x00, 0x00, 0x08, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0xFD, 0xCB};
// What remains without length, opcode, source, status and checksum: the code type 0x08, then the
// data.
const Bytes kUpcAPayload = {0x08, '0', '1', '2', '3', '4', '5'};

// Takes its argument by value, so the shared constants stay intact. Flipping one bit makes sure
// the byte differs.
Bytes Corrupted(Bytes bytes, size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

std::vector<Bytes> OneBytePerPoll(const Bytes& bytes) {
    std::vector<Bytes> polls;
    for (uint8_t byte : bytes) polls.push_back({byte});
    return polls;
}

const char* TakenName(vexa::TakenPacket taken) {
    switch (taken) {
        case vexa::kTakenPart: return "part";
        case vexa::kTakenDecode: return "decode";
        case vexa::kTakenOther: return "other";
        case vexa::kTakenTooShort: return "too-short";
        case vexa::kTakenRefused: return "refused";
    }
    // Reached for a value the switch does not list, which then shows as "?" in the transcript.
    return "?";
}

// Feeds the polls in order, taking every packet as it is held; what each
// packet did, and "unreadable" (once) when bytes are no packet.
std::string Transcript(FrameReader& frame, const std::vector<Bytes>& polls) {
    std::string out;
    bool unreadable = false;
    for (const Bytes& poll : polls) {
        int at = 0;
        // The second condition lets an empty poll reach Feed once. A poll may hold several
        // packets: with an acknowledgement and a decode in it, Feed stops after the first 6 bytes,
        // the packet is taken, and the loop feeds the other 13.
        while (at < static_cast<int>(poll.size()) || poll.empty()) {
            int used = 0;
            const vexa::FrameEvent event = frame.Feed(poll.data() + at, static_cast<int>(poll.size()) - at, &used);
            at += used;
            // The flag lasts for one call of Transcript, so a reader that stays unreadable is
            // reported again in the next transcript.
            if (event == vexa::kFrameUnreadable && !unreadable) {
                unreadable = true;
                out += out.empty() ? "unreadable" : " unreadable";
            }
            // Without a held packet this poll is finished. This is also what ends the loop for an
            // empty poll, whose condition stays true.
            if (event != vexa::kFramePacket) break;
            out += out.empty() ? "" : " ";
            out += TakenName(frame.Take());
        }
    }
    return out;
}

// An empty payload in a row means that no decode is expected, and the reader must then report a
// payload length of 0.
struct Row {
    const char* legend;
    std::vector<Bytes> polls;  // one Feed each, as far as it takes them
    std::string transcript;
    Bytes payload;  // of the decode taken
};

TEST(FrameReader, TableOfByteStrings) {
    // Puts 0xF3, the opcode of decode data, where it means something else: in the status and
    // payload here, and as the length byte of the next packet. That one has 0xF3 - 4 = 239 payload
    // bytes, so its length byte is 243 and 245 bytes are sent.
    const Bytes event = EnginePacket(0xF6, {0xF3, 0xF3}, 0xF3);
    const Bytes longNonDecode = EnginePacket(0x55, Bytes(0xF3 - 4, 0xF3));
    // The most one packet can carry: 4 header bytes, the code type and 250 data bytes make 255,
    // the largest length byte.
    const std::string longest(250, 'Z');
    Bytes longestPayload(251, 'Z');  // the code type, then the data
    longestPayload[0] = 0x03;
    // Each inner list is one poll, and BytesFromTo leaves out its end index. In the stray byte row
    // the extra 0x0B is read as the length, so the 13 bytes taken end one short of the real
    // packet. 35 FD then stands where the checksum should be and does not match.
    const Row rows[] = {
        {"UPC-A decode of the example, checksum FD CB", {kUpcA}, "decode", kUpcAPayload},
        {"nothing yet", {{}}, "", {}},
        {"a length byte alone waits", {{0x0B}}, "", {}},
        {"decode without its last checksum byte waits", {BytesFromTo(kUpcA, 0, 12)}, "", {}},
        {"decode split over two polls", {BytesFromTo(kUpcA, 0, 5), BytesFromTo(kUpcA, 5, 13)}, "decode", kUpcAPayload},
        {"decode split over three polls, cut inside the checksum",
         {BytesFromTo(kUpcA, 0, 1), BytesFromTo(kUpcA, 1, 12), BytesFromTo(kUpcA, 12, 13)}, "decode", kUpcAPayload},
        {"decode one byte per poll", OneBytePerPoll(kUpcA), "decode", kUpcAPayload},
        {"acknowledgement alone is handed over", {Ack()}, "other", {}},
        {"acknowledgement then decode in one poll", {Concat({Ack(), kUpcA})}, "other decode", kUpcAPayload},
        {"acknowledgement split, decode behind it", {BytesFromTo(Ack(), 0, 3), Concat({BytesFromTo(Ack(), 3, 6), kUpcA})},
         "other decode", kUpcAPayload},
        {"denial then decode", {Nak(), kUpcA}, "other decode", kUpcAPayload},
        {"event with 0xF3 in status and payload is not decode data", {event}, "other", {}},
        {"event with 0xF3 in status and payload, then decode", {Concat({event, kUpcA})}, "other decode",
         kUpcAPayload},
        {"245-byte packet whose length byte is 0xF3 is not decode data", {Concat({longNonDecode, kUpcA})},
         "other decode", kUpcAPayload},
        {"decode with a bad checksum", {Corrupted(kUpcA, 12)}, "unreadable", {}},
        {"decode with a corrupted data byte", {Corrupted(kUpcA, 7)}, "unreadable", {}},
        {"acknowledgement with a bad checksum before a decode: all of it unreadable",
         {Concat({Corrupted(Ack(), 5), kUpcA})}, "unreadable", {}},
        {"length byte 3", {{0x03}}, "unreadable", {}},
        {"length byte 0", {{0x00}}, "unreadable", {}},
        {"short length after a good packet", {Ack(), {0x02, 0xF3}}, "other unreadable", {}},
        {"decode with length byte 4 has no code type", {EnginePacket(0xF3, {})}, "too-short", {}},
        {"empty decode, length byte 5", {Decode(0x03, "")}, "decode", {0x03}},
        {"250 data bytes, length byte 255", {Decode(0x03, longest)}, "decode", longestPayload},
        {"a second decode behind the first is refused", {Concat({kUpcA, Decode(0x03, "X")})}, "decode refused",
         kUpcAPayload},
        {"a stray byte before a decode", {Concat({Bytes{0x0B}, kUpcA})}, "unreadable", {}},
        {"source and status of decode data are not judged", {WithChecksum({0x06, 0xF3, 0x07, 0x55, 0x08, '9'})},
         "decode", {0x08, '9'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // A new reader for each row, since an unreadable state or a decode already taken would
        // carry over.
        FrameReader frame;
        EXPECT_EQ(Transcript(frame, row.polls), row.transcript);
        if (!row.payload.empty()) {
            EXPECT_EQ(frame.Decode().opcode, 0xF3);
            EXPECT_EQ(Payload(frame.Decode()), row.payload);
        } else {
            EXPECT_EQ(frame.Decode().payloadLength, 0);
        }
    }
}

// A decode too long for one packet comes in parts, each marked by bit 1 of
// its status but the last: taken whole, or refused.
TEST(FrameReader, DecodesInParts) {
    // The parts count leaves out the packet that completes the decode: four packets give three
    // parts and one decode.
    struct PartRow {
        const char* legend;
        std::vector<Bytes> polls;
        std::string transcript;
        Bytes data;  // of the decode taken
        int parts;   // taken, each to be acknowledged
    };
    const Bytes thousand = Numbered(1000);
    const std::vector<Bytes> four = DecodeParts(0x1C, thousand);  // 250, 250, 250, 250
    const Bytes all = Concat({four[0], four[1], four[2], four[3]});
    // 3900 is 15 * 250 + 150, so sixteen packets: fifteen parts and a last one. With 3901 bytes
    // the last packet carries 151, and that one byte gets it refused after fifteen parts were
    // taken.
    const std::vector<Bytes> most = DecodeParts(0x1C, Numbered(3900));
    const Bytes most16 = Concat(most);
    const std::vector<Bytes> tooMany = DecodeParts(0x1C, Numbered(3901));
    const Bytes tooMany16 = Concat(tooMany);
    // The right data for the second part and the status of a part, so the code type 0x03 instead
    // of 0x1C is what gets it refused.
    const Bytes otherType = Decode(0x03, Bytes(thousand.begin() + 250, thousand.begin() + 500),
                                   vexa::kStatusMorePartsFollow);
    std::string fifteenParts;
    for (int i = 0; i < 15; ++i) fifteenParts += "part ";
    // After the corrupted part nothing more appears in the transcript, although two good packets
    // follow: the reader stays unreadable until DropHeld is called.
    const PartRow rows[] = {
        {"four parts, one per poll", four, "part part part decode", thousand, 3},
        {"four parts back to back in one poll", {all}, "part part part decode", thousand, 3},
        {"parts split across polls", {BytesFromTo(all, 0, 100), BytesFromTo(all, 100, 300), BytesFromTo(all, 300, all.size())},
         "part part part decode", thousand, 3},
        {"a part right behind the acknowledgement", {Concat({Ack(), four[0]}), four[1], four[2], four[3]},
         "other part part part decode", thousand, 3},
        {"an event between parts", {four[0], EnginePacket(0xF6, {0x01}), four[1], four[2], four[3]},
         "part other part part decode", thousand, 3},
        {"the first parts alone wait for the rest", {four[0], four[1]}, "part part", {}, 2},
        {"3900 data bytes", {most16}, fifteenParts + "decode", Numbered(3900), 15},
        {"3901 data bytes are refused", {tooMany16}, fifteenParts + "refused", {}, 15},
        {"a part of another code type", {four[0], otherType}, "part refused", {}, 1},
        {"a corrupted middle part", {four[0], Corrupted(four[1], 40), four[2], four[3]}, "part unreadable", {}, 1},
        {"an empty last part ends the decode", {four[0], Decode(0x1C, Bytes{})}, "part decode", BytesFromTo(thousand, 0, 250),
         1},
    };
    for (const PartRow& row : rows) {
        SCOPED_TRACE(row.legend);
        FrameReader frame;
        EXPECT_EQ(Transcript(frame, row.polls), row.transcript);
        EXPECT_EQ(frame.PartsTaken(), row.parts);
        // Rows without data end before a decode is complete, so there is no payload to compare.
        if (!row.data.empty()) {
            const Bytes payload = Payload(frame.Decode());
            // Stops here on an empty payload, because the next lines read its first byte.
            ASSERT_FALSE(payload.empty());
            EXPECT_EQ(payload[0], 0x1C);
            // Each part brings its own code type byte, but the joined decode has just one, in
            // front. A type byte left in from a later part would break this comparison.
            EXPECT_EQ(Bytes(payload.begin() + 1, payload.end()), row.data);
        }
    }
}

// Unreadable bytes are dropped until the caller has let the line fall quiet;
// the decode taken so far stays, and the packet sent again completes it.
TEST(FrameReader, UnreadableUntilDroppedThenTheResendFits) {
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(500), 250);
    FrameReader frame;
    EXPECT_EQ(Transcript(frame, {parts[0], Corrupted(parts[1], 9)}), "part unreadable");
    EXPECT_TRUE(frame.Unreadable());
    // Nothing is worth waiting for once the bytes make no sense, so no count is given.
    EXPECT_EQ(frame.BytesStillExpected(), 0);
    // Even a valid packet is dropped in this state, since a packet boundary can't be trusted until
    // the line has been quiet.
    EXPECT_EQ(Transcript(frame, {kUpcA}), "unreadable");  // still dropped
    // Clears the unreadable state but keeps the first part, so sending the second again is enough.
    frame.DropHeld();
    EXPECT_FALSE(frame.Unreadable());
    EXPECT_EQ(Transcript(frame, {parts[1]}), "decode");
    // Skips the code type at index 0; the 500 data bytes run from 1 up to 501.
    EXPECT_EQ(Bytes(frame.Decode().payload + 1, frame.Decode().payload + 501), Numbered(500));
}

// A held packet passed over adds nothing; nothing is taken until the caller
// says so.
TEST(FrameReader, SkippedPacketAddsNothing) {
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(500), 250);
    FrameReader frame;
    int used = 0;
    const Bytes line = Concat(parts[0], parts[1]);
    ASSERT_EQ(frame.Feed(line.data(), static_cast<int>(line.size()), &used), vexa::kFramePacket);
    // Feed stops at the end of the first packet and leaves the second to the caller: 4 + 1 + 250 +
    // 2 = 257 bytes used.
    EXPECT_EQ(used, static_cast<int>(parts[0].size()));
    EXPECT_EQ(Bytes(frame.Packet(), frame.Packet() + frame.PacketSize()), parts[0]);
    int again = 0;
    // While a packet is held Feed uses no bytes and reports the same event, so a caller has to
    // Take or Skip before it can go on.
    EXPECT_EQ(frame.Feed(line.data() + used, 5, &again), vexa::kFramePacket);
    EXPECT_EQ(again, 0);
    frame.Skip();
    EXPECT_EQ(frame.PartsTaken(), 0);
    EXPECT_EQ(frame.Feed(line.data() + used, static_cast<int>(line.size()) - used, &again), vexa::kFramePacket);
    EXPECT_EQ(frame.Take(), vexa::kTakenDecode);
    // 251 is the code type and the second part's 250 bytes. Had the skipped part been joined on,
    // it would be 501.
    EXPECT_EQ(frame.Decode().payloadLength, 251);
}

// A reply answers a command only with a whole, valid acknowledgement or
// refusal (opcode 0xD0 or 0xD1, checksum matching) somewhere in it.
TEST(FrameReader, WhatAnswersACommand) {
    struct AnswerRow {
        const char* legend;
        Bytes reply;
        int at;  // where the answer starts; -1: none
    };
    // The byte behind the refusal has the value of an acknowledgement's opcode but no packet
    // around it, so the answer stays at index 0.
    Bytes nakThenNoise = Nak();
    nakThenNoise.push_back(0xD0);
    Bytes noise(260);
    // A fixed seed gives the same noise in each run, so the result expected for it can't change.
    std::mt19937 random(7);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    // In the row of noise before the acknowledgement, 13 D0 looks like the start of an answer, but
    // its length promises 19 bytes and a checksum where the reply has ten in all. The search has
    // to go on to index 4.
    const AnswerRow rows[] = {
        {"the engine's acknowledgement", Ack(), 0},
        {"nothing", {}, -1},
        {"the byte 0xD0 alone", {0xD0}, -1},
        {"a refusal whose checksum ends in D0", {0x05, 0xD1, 0x00, 0x00, 0x5A, 0xFE, 0xD0}, 0},
        {"a refusal followed by one noise byte", nakThenNoise, 0},
        {"an acknowledgement with a bad checksum", Corrupted(Ack(), 5), -1},
        {"an acknowledgement cut short", BytesFromTo(Ack(), 0, 5), -1},
        {"noise, then the acknowledgement", Concat({Bytes{0x13, 0xD0, 0x01, 0x02}, Ack()}), 4},
        {"a decode, then the acknowledgement", Concat({kUpcA, Ack()}), 13},
        {"260 bytes of a line at the wrong speed", noise, -1},
    };
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.legend);
        int size = 0;
        EXPECT_EQ(vexa::FindAnswerPacket(row.reply.data(), static_cast<int>(row.reply.size()), &size), row.at);
        if (row.at >= 0) {
            // The length byte leaves out the two checksum bytes, so the whole answer is two bytes
            // longer than it says.
            EXPECT_EQ(size, row.reply[static_cast<size_t>(row.at)] + 2);
        }
    }
}

// Sends 5000 events of 9 bytes, 45000 in all, through one reader without DropHeld. Each packet
// taken has to free its room, or the decode at the end would not fit.
TEST(FrameReader, ChattyEngineNeverFillsTheFrame) {
    FrameReader frame;
    const Bytes event = EnginePacket(0xF6, {0x01, 0x02, 0x03});
    std::vector<Bytes> polls;
    for (int i = 0; i < 5000; ++i) polls.push_back(event);
    polls.push_back(kUpcA);
    const std::string transcript = Transcript(frame, polls);
    // "other decode" has 12 characters, so this looks at the last event and the decode behind it.
    EXPECT_EQ(transcript.substr(transcript.size() - 12), "other decode");
    EXPECT_EQ(Payload(frame.Decode()), kUpcAPayload);
}

// Whatever the line sends, a packet held is one that was on the line, whole
// and valid; a decode reported is made of decode-data packets on the line.
TEST(FrameReader, AnyBytesKeepTheInvariants) {
    // The seed is fixed, so a failing run can be repeated.
    std::mt19937 random(20240607);
    int decodes = 0;
    for (int run = 0; run < 3000; ++run) {
        Bytes line;
        // From none to four pieces; an empty line feeds nothing and is passed over below.
        const int pieces = static_cast<int>(random() % 5);
        for (int i = 0; i < pieces; ++i) {
            Bytes piece;
            switch (random() % 4) {
            case 0:
                piece = Ack();
                break;
            case 1:
                // At most 250 data bytes, so that the length byte does not go past 255.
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
            // Damages one bit in about one piece out of eight, so that whole packets with a wrong
            // length, header or checksum turn up as well.
            if (random() % 8 == 0 && !piece.empty()) piece[random() % piece.size()] ^= 0x40;
            line.insert(line.end(), piece.begin(), piece.end());
        }
        FrameReader frame;
        size_t fed = 0;
        bool decoded = false;
        // Stops at the first decode, so the checks below look at that one alone.
        while (fed < line.size() && !decoded) {
            // Chunks of 1 to 40 bytes cut the line anywhere, inside a packet or across two.
            const size_t chunk = std::min(line.size() - fed, static_cast<size_t>(random() % 40 + 1));
            int used = 0;
            const vexa::FrameEvent event = frame.Feed(line.data() + fed, static_cast<int>(chunk), &used);
            ASSERT_LE(used, static_cast<int>(chunk));
            fed += static_cast<size_t>(used);
            if (event != vexa::kFramePacket) continue;
            const Bytes held(frame.Packet(), frame.Packet() + frame.PacketSize());
            // The held bytes have to form exactly one valid packet, with nothing left over behind
            // it.
            ASSERT_EQ(vexa::WholePacketAt(held.data(), static_cast<int>(held.size()), 0), static_cast<int>(held.size()));
            EXPECT_NE(std::search(line.begin(), line.end(), held.begin(), held.end()), line.end());
            decoded = frame.Take() == vexa::kTakenDecode;
        }
        if (!decoded) continue;
        ++decodes;
        const FrameDecode packet = frame.Decode();
        ASSERT_GE(packet.payloadLength, 1);
        // Keeps the sum within a byte, so the cast below can't wrap.
        ASSERT_LE(packet.payloadLength + 4, 255);
        EXPECT_EQ(packet.opcode, 0xF3);
        // Builds the decode's packet again from its fields, with a new checksum, and looks for it
        // on the line. A field mixed up with bytes of another packet would not be found there.
        Bytes whole = {static_cast<uint8_t>(packet.payloadLength + 4), packet.opcode, packet.source, packet.status};
        const Bytes payload = Payload(packet);
        whole.insert(whole.end(), payload.begin(), payload.end());
        whole = WithChecksum(whole);
        EXPECT_NE(std::search(line.begin(), line.end(), whole.begin(), whole.end()), line.end());
    }
    // Guards against a test that proves nothing: the checks above run only for decodes, so enough
    // of the 3000 lines have to yield one.
    EXPECT_GT(decodes, 100);
}

}  // namespace
