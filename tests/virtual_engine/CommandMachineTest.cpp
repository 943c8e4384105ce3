// The command state machine: a packet in, the state it sets, its reply and
// what it does to a scan.
#include <gtest/gtest.h>

#include <functional>

#include "Packets.h"
#include "virtual_engine/CommandMachine.h"

namespace vexa::sim {
namespace {

using namespace packets;

// Takes its packet by value, so the shared constant it is called with stays intact. Only the
// lowest bit of the last checksum byte flips: a packet ending FF 0D would end FF 0C, with its
// length, opcode and data unchanged. The packet must not be empty, since back() needs a byte.
Bytes Damaged(Bytes bytes) {
    bytes.back() ^= 0x01;
    return bytes;
}

// `pairs` holds parameter numbers and values in turn, and they go out in that order behind the
// beep code: {0x88, 5, 0x88, 99} becomes the payload FF 88 05 88 63. Status 0x08 is what the row
// for a permanent change passes.
Bytes ParameterSend(const Bytes& pairs, uint8_t status = 0x00) {
    Bytes payload{0xFF};  // the beep code
    payload.insert(payload.end(), pairs.begin(), pairs.end());
    return Packet(kOpcodeParameterSend, payload, status, kSourceHost);
}

TEST(CommandMachine, EveryPacketItsReplyItsStateAndItsScan) {
    struct Row {
        const char* legend;
        // Their outcomes are not checked, so a set-up packet that failed would show only in the
        // row's own expectations.
        std::vector<Bytes> before;  // sent first, for a state to change from
        Bytes packet;
        Reply reply;
        ScanChange scan;
        std::function<bool(const CommandSettings&)> holds;
    };
    // Where a packet must do nothing, this shows that none of the three settings moved. After
    // factory defaults it shows that all three came back.
    const auto defaults = [](const CommandSettings& s) {
        return !s.packetMode && s.scanEnabled && s.scanTimeoutTenths == kDefaultScanTimeoutTenths;
    };
    // A denied parameter packet changes nothing: with EE = 1 and 88 = 4 together, packet mode
    // stays off although the EE comes first and is valid. Other denial rows first move the setting
    // off its default, so that keeping it differs from resetting it. With 88 = 5 and then 99, the
    // later value stands, and the acknowledgement shows that 5 was accepted as well.
    const Row rows[] = {
        {"init turns packet mode on", {}, kInit, Reply::Acknowledge, ScanChange::Keep,
         [](const CommandSettings& s) { return s.packetMode; }},
        {"parameter EE = 0 turns it off", {kInit}, ParameterSend({0xEE, 0x00}), Reply::Acknowledge,
         ScanChange::Keep, [](const CommandSettings& s) { return !s.packetMode; }},
        {"parameter EE = 2 is no value of it: denied", {kInit}, ParameterSend({0xEE, 0x02}), Reply::Denial,
         ScanChange::Keep, [](const CommandSettings& s) { return s.packetMode; }},
        {"EE found behind a parameter the engine does not keep", {}, ParameterSend({0x01, 0x02, 0xEE, 0x01}),
         Reply::Acknowledge, ScanChange::Keep, [](const CommandSettings& s) { return s.packetMode; }},
        {"parameter 88 = 25 tenths, permanent", {}, ParameterSend({0x88, 25}, 0x08), Reply::Acknowledge,
         ScanChange::Keep, [](const CommandSettings& s) { return s.scanTimeoutTenths == 25; }},
        {"88 = 5 and 99, the ends of its range", {}, ParameterSend({0x88, 5, 0x88, 99}), Reply::Acknowledge,
         ScanChange::Keep, [](const CommandSettings& s) { return s.scanTimeoutTenths == 99; }},
        {"88 = 4 is denied, and the EE beside it is not taken either", {}, ParameterSend({0xEE, 0x01, 0x88, 4}),
         Reply::Denial, ScanChange::Keep, defaults},
        {"88 = 100 is denied", {kScanTimeout700}, ParameterSend({0x88, 100}), Reply::Denial, ScanChange::Keep,
         [](const CommandSettings& s) { return s.scanTimeoutTenths == 7; }},
        {"factory defaults restore everything and end the scan", {kInit, kScanDisable, kScanTimeout700},
         kFactoryDefaults, Reply::Acknowledge, ScanChange::End, defaults},
        {"scan time-out 700 ms, as the library sends it", {}, kScanTimeout700, Reply::Acknowledge, ScanChange::Keep,
         [](const CommandSettings& s) { return s.scanTimeoutTenths == 7; }},
        {"opcode 88 is no command: unknown, nothing done", {},
         WithChecksum({0x06, 0x88, 0x04, 0x00, 0x07, 0x07}), Reply::Unknown, ScanChange::Keep, defaults},
        {"request revision", {}, kRequestRevision, Reply::Revision, ScanChange::Keep, defaults},
        {"scan disable ends the scan", {}, kScanDisable, Reply::Acknowledge, ScanChange::End,
         [](const CommandSettings& s) { return !s.scanEnabled; }},
        {"scan enable", {kScanDisable}, kScanEnable, Reply::Acknowledge, ScanChange::Keep,
         [](const CommandSettings& s) { return s.scanEnabled; }},
        {"start decode starts a scan", {}, kStartDecode, Reply::Acknowledge, ScanChange::Start, defaults},
        {"start decode while disabled is denied", {kScanDisable}, kStartDecode, Reply::Denial, ScanChange::Keep,
         [](const CommandSettings& s) { return !s.scanEnabled; }},
        {"stop decode ends the scan", {}, kStopDecode, Reply::Acknowledge, ScanChange::End, defaults},
        {"the host's acknowledgement is not answered", {}, kHostAck, Reply::None, ScanChange::Keep, defaults},
        {"nor is its negative acknowledgement", {}, HostRefusal(kNakResend), Reply::None, ScanChange::Keep,
         defaults},
        {"an unknown opcode is refused and does nothing", {}, WithChecksum({0x04, 0x99, 0x04, 0x00}),
         Reply::Unknown, ScanChange::Keep, defaults},
        {"a damaged command gets resend and does nothing", {}, Damaged(kScanDisable), Reply::Resend,
         ScanChange::Keep, defaults},
        {"a damaged start decode starts nothing", {}, Damaged(kStartDecode), Reply::Resend, ScanChange::Keep,
         defaults},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // A new machine for each row, so rows can be added or reordered without one leaking state
        // into the next.
        CommandMachine machine;
        for (const Bytes& packet : row.before) machine.Handle(packet, true);
        // The machine is told whether the checksum matched, so the test works it out from the
        // packet's own bytes. That makes it false for the damaged rows, which must get a resend
        // whatever their opcode.
        const CommandOutcome outcome = machine.Handle(row.packet, ChecksumMatches(row.packet.data()));
        EXPECT_EQ(outcome.reply, row.reply);
        EXPECT_EQ(outcome.scan, row.scan);
        // True only for the row that sends the host's acknowledgement; a refusal from the host
        // must not count as one.
        EXPECT_EQ(outcome.hostAcknowledged, row.packet == kHostAck);
        EXPECT_TRUE(row.holds(machine.Settings()));
    }
}

TEST(CommandMachine, TheHostsAnswersAndHowLongAParameterHolds) {
    CommandMachine machine;
    EXPECT_EQ(machine.Handle(HostRefusal(kNakResend), true).hostRefusal, kNakResend);
    EXPECT_EQ(machine.Handle(HostRefusal(kNakDenied), true).hostRefusal, kNakDenied);
    // This refusal ends after its four header bytes, with no cause byte. It must still report a
    // refusal, of value 0x00, because an empty optional would not compare equal to it.
    EXPECT_EQ(machine.Handle(WithChecksum({0x04, 0xD1, 0x04, 0x00}), true).hostRefusal, 0x00);  // no cause
    // The same machine has just handled three refusals, so this also shows that a refusal belongs
    // to one outcome and does not linger into the next.
    EXPECT_FALSE(machine.Handle(kHostAck, true).hostRefusal.has_value());
    EXPECT_STREQ(machine.Handle(kInit, true).note, "permanent");
    EXPECT_STREQ(machine.Handle(kScanTimeout700, true).note, "temporary");
    EXPECT_STREQ(machine.Handle(kStartDecode, true).note, "");
}

TEST(CommandMachine, PowerOnForgetsWhatTheCommandsSet) {
    CommandMachine machine;
    // The order matters: the time-out goes to 7 tenths and then to 20, so 20 is what power-on has
    // to undo. It was sent with status 0x08, so a change marked permanent is forgotten here too.
    for (const Bytes& packet : {kInit, kScanDisable, kScanTimeout700, ParameterSend({0x88, 20}, 0x08)}) {
        machine.Handle(packet, true);
    }
    machine.PowerOn();
    EXPECT_FALSE(machine.Settings().packetMode);
    EXPECT_TRUE(machine.Settings().scanEnabled);
    EXPECT_EQ(machine.Settings().scanTimeoutTenths, kDefaultScanTimeoutTenths);
}

}  // namespace
}  // namespace vexa::sim
