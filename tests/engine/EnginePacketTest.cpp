/*
 * Pins the exact bytes of the engine's packets, from the checksum function alone, through the full
 * set of built packets, to a checksum written into a packet whose value has been filled in.
 */
#include <gtest/gtest.h>

#include "engine/EnginePacket.h"
#include "platform/TestPlatform.h"

namespace {

using vexa::platform::Bytes;

// Takes only the packet's own length, so unused room at the end of its array is not compared.
Bytes AsSent(const vexa::EnginePacket& packet) {
    return Bytes(packet.bytes, packet.bytes + packet.totalLength);
}

TEST(EnginePacket, ChecksumOfAbc) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    // The two's complement of the byte sum in 16 bits: 0x61 + 0x62 + 0x63 = 0x126, and 0x10000 -
    // 0x126 = 0xFEDA.
    EXPECT_EQ(vexa::Checksum(abc, 3), 0xFEDA);
}

TEST(EnginePacket, BuildsTheEightPacketsByteForByte) {
    vexa::EnginePacket packets[vexa::kPacketCount] = {};
    vexa::BuildAllPackets(packets);
    const Bytes expected[vexa::kPacketCount] = {
        {0x07, 0xC6, 0x04, 0x08, 0xFF, 0xEE, 0x01, 0xFD, 0x39},  // init
        {0x04, 0xC8, 0x04, 0x00, 0xFF, 0x30},                    // factory defaults
        {0x06, 0x88, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x6E},        // scan timeout, no value yet
        {0x04, 0xE9, 0x04, 0x00, 0xFF, 0x0F},                    // scan enable
        {0x04, 0xEA, 0x04, 0x00, 0xFF, 0x0E},                    // scan disable
        {0x04, 0xE4, 0x04, 0x00, 0xFF, 0x14},                    // start decode
        {0x04, 0xE5, 0x04, 0x00, 0xFF, 0x13},                    // stop decode
        {0x04, 0xD0, 0x04, 0x00, 0xFF, 0x28},                    // acknowledgement
    };
    for (int i = 0; i < vexa::kPacketCount; ++i) {
        EXPECT_EQ(AsSent(packets[i]), expected[i]) << "packet " << i;
    }
}

TEST(EnginePacket, SetChecksumCoversAllButTheLastTwoBytes) {
    uint8_t packet[8] = {0x06, 0x88, 0x04, 0x00, 0x07, 0x07, 0x00, 0x00};
    vexa::SetChecksum(packet, 8);
    // The first six bytes add up to 0xA0, and 0x10000 - 0xA0 = 0xFF60, stored high byte first.
    EXPECT_EQ(packet[6], 0xFF);
    EXPECT_EQ(packet[7], 0x60);
}

}  // namespace
