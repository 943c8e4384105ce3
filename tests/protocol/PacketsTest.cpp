// The wire vocabulary against literal bytes: everything else builds its
// packets with it, so these bytes are what stands behind every test.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/Commands.h"
#include "protocol/Packets.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes AsSent(const vexa::CommandPacket& packet) {
    return Bytes(packet.bytes, packet.bytes + packet.totalLength);
}

TEST(Packets, ChecksumOfAbc) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    EXPECT_EQ(vexa::Checksum(abc, 3), 0xFEDA);
}

TEST(Packets, BuildsEveryPacketTheHostSendsByteForByte) {
    vexa::CommandPacket packets[vexa::kPacketCount] = {};
    vexa::BuildAllPackets(packets);
    const Bytes expected[vexa::kPacketCount] = {
        {0x07, 0xC6, 0x04, 0x08, 0xFF, 0xEE, 0x01, 0xFD, 0x39},  // init
        {0x04, 0xC8, 0x04, 0x00, 0xFF, 0x30},                    // factory defaults
        {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x00, 0xFD, 0xA8},  // scan time-out, no value yet
        {0x04, 0xE9, 0x04, 0x00, 0xFF, 0x0F},                    // scan enable
        {0x04, 0xEA, 0x04, 0x00, 0xFF, 0x0E},                    // scan disable
        {0x04, 0xE4, 0x04, 0x00, 0xFF, 0x14},                    // start decode
        {0x04, 0xE5, 0x04, 0x00, 0xFF, 0x13},                    // stop decode
        {0x04, 0xD0, 0x04, 0x00, 0xFF, 0x28},                    // acknowledgement
        {0x05, 0xD1, 0x04, 0x00, 0x01, 0xFF, 0x25},              // refusal: send it again
        {0x05, 0xD1, 0x04, 0x00, 0x06, 0xFF, 0x20},              // refusal: denied
    };
    for (int i = 0; i < vexa::kPacketCount; ++i) {
        EXPECT_EQ(AsSent(packets[i]), expected[i]) << "packet " << i;
    }
}

// The scan time-out as the engine's parameter 88: tenths of a second,
// rounded down, held to 0.5 to 9.9 s; the value byte is the packet's
// seventh, its checksum anew.
TEST(Packets, ScanTimeoutIsParameter88InTenthsHeldToTheEnginesRange) {
    const struct {
        VEXA_ULONG milliseconds;
        uint8_t tenths;
    } cases[] = {{0, 5}, {100, 5}, {499, 5}, {500, 5}, {599, 5}, {700, 7}, {9900, 99}, {9999, 99}, {60000, 99}};
    for (const auto& c : cases) {
        EXPECT_EQ(vexa::ScanTimeoutTenths(c.milliseconds), c.tenths) << c.milliseconds;
    }
    vexa::CommandPacket packets[vexa::kPacketCount] = {};
    vexa::BuildAllPackets(packets);
    vexa::SetScanTimeout(packets[vexa::kPacketScanTimeout], 2500);
    EXPECT_EQ(AsSent(packets[vexa::kPacketScanTimeout]), (Bytes{0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x19, 0xFD, 0x8F}));
}

TEST(Packets, BuildsWholePacketsAndRefusesPayloadsThatDoNotFit) {
    Bytes packet(257 + 1, 0xEE);
    const uint8_t cause = vexa::kNakDenied;
    ASSERT_EQ(vexa::BuildPacket(vexa::kOpcodeNegativeAcknowledge, vexa::kSourceEngine, 0, &cause, 1, packet.data()), 7u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 8), (Bytes{0x05, 0xD1, 0x00, 0x00, 0x06, 0xFF, 0x24, 0xEE}));
    EXPECT_TRUE(vexa::ChecksumMatches(packet.data()));
    packet[4] ^= 1;
    EXPECT_FALSE(vexa::ChecksumMatches(packet.data()));

    const Bytes longest(251, 'Z');
    EXPECT_EQ(vexa::BuildPacket(vexa::kOpcodeDecodeData, 0, 0, longest.data(), 251, packet.data()), 257u);
    EXPECT_EQ(packet[0], 255);
    packet.assign(packet.size(), 0xEE);
    EXPECT_EQ(vexa::BuildPacket(vexa::kOpcodeDecodeData, 0, 0, longest.data(), 252, packet.data()), 0u);
    EXPECT_EQ(packet[0], 0xEE);
}

TEST(Packets, SetChecksumCoversAllButTheLastTwoBytes) {
    uint8_t packet[9] = {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x07, 0x00, 0x00};
    vexa::SetChecksum(packet);
    EXPECT_EQ(packet[7], 0xFD);
    EXPECT_EQ(packet[8], 0xA1);
}

}  // namespace
