// The command state machine: a packet in, the state it sets, its reply and
// what it does to a scan.
#include <gtest/gtest.h>

#include <functional>

#include "Packets.h"
#include "virtual_engine/CommandMachine.h"

namespace vexa::sim {
namespace {

using namespace packets;

Bytes Damaged(Bytes bytes) {
    bytes.back() ^= 0x01;
    return bytes;
}

Bytes ParameterSend(const Bytes& pairs) {
    Bytes payload{0xFF};  // the beep code
    payload.insert(payload.end(), pairs.begin(), pairs.end());
    return Packet(kOpcodeParameterSend, payload, 0x00, kSourceHost);
}

TEST(CommandMachine, EveryPacketItsReplyItsStateAndItsScan) {
    struct Row {
        const char* legend;
        std::vector<Bytes> before;  // sent first, for a state to change from
        Bytes packet;
        Reply reply;
        ScanChange scan;
        std::function<bool(const CommandSettings&)> holds;
    };
    const auto defaults = [](const CommandSettings& s) {
        return !s.packetMode && s.scanEnabled && s.scanTimeoutTenths == kDefaultScanTimeoutTenths;
    };
    const Row rows[] = {
        {"init turns packet mode on", {}, kInit, Reply::Acknowledge, ScanChange::Keep,
         [](const CommandSettings& s) { return s.packetMode; }},
        {"parameter EE = 0 turns it off", {kInit}, ParameterSend({0xEE, 0x00}), Reply::Acknowledge,
         ScanChange::Keep, [](const CommandSettings& s) { return !s.packetMode; }},
        {"parameter EE = 2 is no value of it", {kInit}, ParameterSend({0xEE, 0x02}), Reply::Acknowledge,
         ScanChange::Keep, [](const CommandSettings& s) { return s.packetMode; }},
        {"EE found behind another pair", {}, ParameterSend({0x01, 0x02, 0xEE, 0x01}), Reply::Acknowledge,
         ScanChange::Keep, [](const CommandSettings& s) { return s.packetMode; }},
        {"factory defaults restore everything and end the scan", {kInit, kScanDisable, kScanTimeout700},
         kFactoryDefaults, Reply::Acknowledge, ScanChange::End, defaults},
        {"scan time-out 700 ms", {}, kScanTimeout700, Reply::Acknowledge, ScanChange::Keep,
         [](const CommandSettings& s) { return s.scanTimeoutTenths == 7; }},
        {"scan disable ends the scan", {}, kScanDisable, Reply::Acknowledge, ScanChange::End,
         [](const CommandSettings& s) { return !s.scanEnabled; }},
        {"scan enable", {kScanDisable}, kScanEnable, Reply::Acknowledge, ScanChange::Keep,
         [](const CommandSettings& s) { return s.scanEnabled; }},
        {"start decode starts a scan", {}, kStartDecode, Reply::Acknowledge, ScanChange::Start, defaults},
        {"start decode while disabled is denied", {kScanDisable}, kStartDecode, Reply::Denial, ScanChange::Keep,
         [](const CommandSettings& s) { return !s.scanEnabled; }},
        {"stop decode ends the scan", {}, kStopDecode, Reply::Acknowledge, ScanChange::End, defaults},
        {"the host's acknowledgement is not answered", {}, kHostAck, Reply::None, ScanChange::Keep, defaults},
        {"nor is its negative acknowledgement", {},
         Packet(kOpcodeNegativeAcknowledge, {kNakResend}, 0x00, kSourceHost), Reply::None, ScanChange::Keep,
         defaults},
        {"an unknown opcode is acknowledged and does nothing", {}, WithChecksum({0x04, 0x99, 0x04, 0x00}),
         Reply::Acknowledge, ScanChange::Keep, defaults},
        {"a damaged command gets resend and does nothing", {}, Damaged(kScanDisable), Reply::Resend,
         ScanChange::Keep, defaults},
        {"a damaged start decode starts nothing", {}, Damaged(kStartDecode), Reply::Resend, ScanChange::Keep,
         defaults},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        CommandMachine machine;
        for (const Bytes& packet : row.before) machine.Handle(packet, true);
        const CommandOutcome outcome = machine.Handle(row.packet, ChecksumMatches(row.packet.data()));
        EXPECT_EQ(outcome.reply, row.reply);
        EXPECT_EQ(outcome.scan, row.scan);
        EXPECT_EQ(outcome.hostAcknowledged, row.packet == kHostAck);
        EXPECT_TRUE(row.holds(machine.Settings()));
    }
}

TEST(CommandMachine, PowerOnForgetsWhatTheCommandsSet) {
    CommandMachine machine;
    for (const Bytes& packet : {kInit, kScanDisable, kScanTimeout700}) machine.Handle(packet, true);
    machine.PowerOn();
    EXPECT_FALSE(machine.Settings().packetMode);
    EXPECT_TRUE(machine.Settings().scanEnabled);
    EXPECT_EQ(machine.Settings().scanTimeoutTenths, kDefaultScanTimeoutTenths);
}

}  // namespace
}  // namespace vexa::sim
