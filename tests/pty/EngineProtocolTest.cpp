// The engine's protocol through its pseudo-terminal: replies, the state the
// commands set, bare and packet decode data, denial, time-out and framing.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "HostLine.h"

namespace vexa::sim::tests {
namespace {

// Drives the virtual engine over a raw pseudo-terminal with packets built by hand, and checks both
// the bytes that come back and the engine's own state and counters. SetUp starts an engine with
// default options; a test that needs other options, or a fresh engine for each case, calls Begin
// again. Exchange serves where one command and its whole answer matter. Tests that must act
// between two packets send and read through host_ instead, and use WaitFor to hold until the
// engine has reached a given state. Decode data is framed only after kInit, so the tests that
// expect decode packets send it first.
class EngineProtocolTest : public ::testing::Test {
protected:
    void SetUp() override { Begin(Options{}); }

    // Takes the options by value and overrides their default delay, so a test cannot choose that
    // one here. The two pointers are taken anew after each start, so that tests and Exchange act
    // on the engine now running.
    void Begin(Options options) {
        options.defaultDelay = Milliseconds{20};
        std::string error;
        ASSERT_TRUE(line_.Begin(options, &error)) << error;
        engine_ = &line_.Engine();
        host_ = &line_.Host();
    }

    // Sends one command and returns every byte the engine wrote for it.
    Bytes Exchange(const Bytes& packet) {
        // EXPECT and not ASSERT, which needs a function returning void. After a failed exchange
        // the test goes on with whatever bytes were collected.
        Bytes written;
        EXPECT_TRUE(line_.Exchange(packet, &written));
        return written;
    }

    testing::RawEnginePty line_;
    // Both are borrowed from line_ and null until Begin has succeeded.
    VirtualEngine* engine_ = nullptr;
    HostLine* host_ = nullptr;
};

TEST_F(EngineProtocolTest, EveryCommandIsAcknowledgedAndActs) {
    struct Case {
        const char* name;
        Bytes before;  // sent first, for a state to change from
        Bytes packet;
        std::function<bool(const EngineState&)> holds;
    };
    // A row has a first command where the starting state would already satisfy its check: scanning
    // is on from the start, so scan enable has to follow a disable. Stop decode finds no scan to
    // cancel here and rests on the acknowledgement and the count;
    // StopDecodeCancelsThePendingDecode covers a pending one.
    const Case cases[] = {
        {"init", {}, kInit, [](const EngineState& s) { return s.packetMode; }},
        {"factory defaults", kInit, kFactoryDefaults,
         [](const EngineState& s) { return !s.packetMode && s.scanEnabled && s.scanTimeoutTenths == 99; }},
        {"scan time-out 700 ms", {}, kScanTimeout700, [](const EngineState& s) { return s.scanTimeoutTenths == 7; }},
        {"scan disable", {}, kScanDisable, [](const EngineState& s) { return !s.scanEnabled; }},
        {"scan enable", kScanDisable, kScanEnable, [](const EngineState& s) { return s.scanEnabled; }},
        {"stop decode", {}, kStopDecode, [](const EngineState& s) { return !s.scanPending; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each row keeps the count below at 1: init and the scan time-out are
        // both parameter sends (C6), and on one engine the second would count 2.
        Begin(Options{});
        if (!c.before.empty()) {
            ASSERT_EQ(Exchange(c.before), kEngineAck);
        }
        EXPECT_EQ(Exchange(c.packet), kEngineAck);
        EXPECT_TRUE(c.holds(engine_->State()));
        EXPECT_EQ(engine_->CountReceived(c.packet[1]), 1u);
    }
}

// What the engine does not know it refuses as a message without meaning
// (cause 02), the packet with opcode 88 among them; request revision gets
// the engine's revision text, which a port prober shows.
TEST_F(EngineProtocolTest, UnknownOpcodesAreRefusedAndRequestRevisionIsAnswered) {
    const Bytes unknown = Refusal(kNakBadContext);
    // Spelled out once, so that the helper and the engine cannot agree on the same wrong bytes.
    // The checksum is the negated 16-bit sum of what precedes it: 05 + D1 + 02 = D8, and 10000 -
    // D8 = FF28.
    ASSERT_EQ(unknown, (Bytes{0x05, 0xD1, 0x00, 0x00, 0x02, 0xFF, 0x28}));
    EXPECT_EQ(Exchange(WithChecksum({0x04, 0x99, 0x04, 0x00})), unknown);
    // 88 means the scan time-out only as a parameter inside a C6 packet. As an opcode it is
    // unknown, so the values 07 behind it must not become a time-out of 7 tenths.
    EXPECT_EQ(Exchange(WithChecksum({0x06, 0x88, 0x04, 0x00, 0x07, 0x07})), unknown);
    EXPECT_EQ(engine_->State().scanTimeoutTenths, kDefaultScanTimeoutTenths);
    const std::string revision = std::string("VEXA-ENGINE ") + VEXA_DECODE_API_VERSION_STRING;
    EXPECT_EQ(Exchange(kRequestRevision), EnginePacket(kOpcodeReplyRevision, BytesOf(revision)));
    // The packet is understood and only its value is refused, hence cause 06 and not 02. Init's 99
    // tenths are accepted; this is one more.
    EXPECT_EQ(Exchange(ScanTimeout(100)), Refusal(kNakDenied));  // out of the engine's range
    EXPECT_EQ(engine_->State().scanTimeoutTenths, kDefaultScanTimeoutTenths);
}

TEST_F(EngineProtocolTest, HostAcknowledgementIsCountedAndNotAnswered) {
    EXPECT_TRUE(Exchange(kHostAck).empty());
    EXPECT_TRUE(Exchange(kHostAck).empty());
    EXPECT_EQ(engine_->HostAcknowledgements(), 2u);
    // The engine's own count, so the check does not depend on what the host happened to read.
    EXPECT_EQ(engine_->GetCounters().bytesSent, 0u);
}

TEST_F(EngineProtocolTest, DecodeIsBareBeforeInitAPacketAfterAndBareAfterFactoryDefaults) {
    // Holds the wake-up byte 00, FF and a line end, which must all pass through as plain data.
    const Bytes binary{0x00, 0xFF, 0x0D, 0x0A, 'z'};
    engine_->QueueBarcode(Barcode{0x03, BytesOf("HELLO-42"), Milliseconds{-1}});
    engine_->QueueBarcode(Barcode{0x1C, binary, Milliseconds{-1}});
    engine_->SetDefaultBarcode(Barcode{0x01, BytesOf("DEFAULT"), Milliseconds{-1}});

    EXPECT_EQ(Exchange(kStartDecode), Concat(kEngineAck, BytesOf("HELLO-42")));
    EXPECT_FALSE(engine_->LastDecode()->asPacket);

    ASSERT_EQ(Exchange(kInit), kEngineAck);
    // The length 0A counts the five header bytes, itself included, and the five data bytes, but
    // not the two checksum bytes that WithChecksum appends.
    const Bytes qrPacket{0x0A, 0xF3, 0x00, 0x00, 0x1C, 0x00, 0xFF, 0x0D, 0x0A, 'z'};
    EXPECT_EQ(Exchange(kStartDecode), Concat(kEngineAck, WithChecksum(qrPacket)));
    EXPECT_TRUE(engine_->LastDecode()->asPacket);
    EXPECT_EQ(engine_->LastDecode()->barcode.data, binary);

    // The queue is empty now: the default bar code, bare again.
    ASSERT_EQ(Exchange(kFactoryDefaults), kEngineAck);
    EXPECT_EQ(Exchange(kStartDecode), Concat(kEngineAck, BytesOf("DEFAULT")));
    EXPECT_EQ(engine_->DecodesSent(), 3u);
    EXPECT_EQ(engine_->StartDecodes(), 3u);
}

TEST_F(EngineProtocolTest, LongestDecodeArrivesWhole) {
    Bytes data(kLongestDecodeData);
    // 7 is odd, so the 250 values stay distinct after wrapping to a byte, and a lost or moved byte
    // shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    engine_->QueueBarcode(Barcode{0x03, data, Milliseconds{-1}});
    ASSERT_EQ(Exchange(kInit), kEngineAck);
    const Bytes got = Exchange(kStartDecode);
    // 257 is 5 header bytes, 250 data bytes and 2 checksum bytes. The length byte then reads 255,
    // the most it can hold, which is why longer data has to go out in parts.
    ASSERT_EQ(got.size(), kEngineAck.size() + 257);
    EXPECT_EQ(got[6], 0xFF);  // L = 5 + 250
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), packets::Decode(0x03, data));
}

// At 115200 baud, so the longest decode takes a third of a second.
TEST_F(EngineProtocolTest, LongDecodesGoOutInPartsEachAcknowledgedOrBackToBack) {
    for (const bool continuous : {false, true}) {
        // 251 is one byte more than a single packet carries, the shortest decode that needs a
        // second part.
        for (const size_t length : {251, 1000, 3900}) {
            SCOPED_TRACE(::testing::Message() << length << " bytes" << (continuous ? ", continuous" : ", waiting"));
            Options options;
            options.baud = 115200;
            options.continuous = continuous;
            Begin(options);
            ASSERT_EQ(Exchange(kInit), kEngineAck);
            Bytes data(length);
            // The pattern repeats every 256 bytes and not every 250, so parts of 250 bytes differ
            // from each other and a swapped or repeated one shows.
            for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 11 + length);
            const std::vector<Bytes> parts = packets::DecodeParts(0x1C, data, kLongestDecodeData);
            engine_->QueueBarcode(Barcode{0x1C, data, Milliseconds{0}});
            // Not Exchange, because the parts have to be read, checked and acknowledged one at a
            // time.
            ASSERT_TRUE(host_->Command(kStartDecode));
            ASSERT_EQ(host_->Read(kEngineAck.size()), kEngineAck);
            for (size_t i = 0; i < parts.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "part " << i + 1 << "/" << parts.size());
                ASSERT_EQ(host_->ReadPacket(), parts[i]);
                if (continuous || i + 1 == parts.size()) continue;
                // Only once the engine says it is waiting does an empty line prove anything;
                // looked at earlier, the next part might merely not have been written yet.
                ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.state.waitingForHost; }, kPatience));
                EXPECT_TRUE(host_->ReadAvailable().empty()) << "the next part came unacknowledged";
                ASSERT_TRUE(host_->Command(kHostAck));
            }
            ASSERT_TRUE(host_->Command(kHostAck));  // the decode's own
            // Init, start decode and the last acknowledgement make 3. Waiting mode adds one for
            // each part but the last: 251 bytes go out in two parts, so 4.
            const uint64_t hostPackets = 3 + (continuous ? 0 : parts.size() - 1);
            ASSERT_TRUE(Settled(*engine_, hostPackets));
            EXPECT_TRUE(host_->ReadAvailable().empty());
            EXPECT_EQ(engine_->DecodesSent(), 1u);
            EXPECT_EQ(engine_->LastDecode()->barcode.data, data);
        }
    }
}

// The handshake on the line, with a response time-out of 200 ms: a decode
// the host does not answer comes again twice, marked, then no more; one it
// asks for again (cause 01) comes again at once; one it denies (06) is
// dropped, the rest of its decode with it.
TEST_F(EngineProtocolTest, WhatTheHostLeavesUnansweredOrRefusesComesAgainOrIsDropped) {
    Options options;
    options.responseTimeout = Milliseconds{200};
    Begin(options);
    ASSERT_EQ(Exchange(kInit), kEngineAck);
    const Bytes decode = packets::Decode(0x03, BytesOf("AGAIN"));

    engine_->QueueBarcode(Barcode{0x03, BytesOf("AGAIN"), Milliseconds{0}});
    ASSERT_EQ(Exchange(kStartDecode), Concat(kEngineAck, decode));
    EXPECT_EQ(host_->ReadPacket(), Again(decode));
    EXPECT_EQ(host_->ReadPacket(), Again(decode));
    // The error is counted once the second repeat has gone unanswered too. Waiting for it ensures
    // that the line is checked after the engine gave up, not between two repeats.
    ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.counters.transmitErrors == 1; }, kPatience));
    EXPECT_TRUE(host_->ReadAvailable().empty());
    EXPECT_EQ(engine_->GetCounters().resends, 2u);

    engine_->QueueBarcode(Barcode{0x03, BytesOf("AGAIN"), Milliseconds{0}});
    ASSERT_EQ(Exchange(kStartDecode), Concat(kEngineAck, decode));
    // Has to go out within the 200 ms response time-out, or the engine would repeat the packet by
    // itself and the count of resends below would be off.
    ASSERT_TRUE(host_->Send(HostRefusal(kNakResend)));
    EXPECT_EQ(host_->ReadPacket(), Again(decode));
    ASSERT_TRUE(host_->Send(kHostAck));
    ASSERT_TRUE(engine_->WaitForIdle(kPatience));
    // The counters run on through the whole test: two repeats from silence and one on request. A
    // requested repeat is no transmit error, so that count stays at 1.
    EXPECT_EQ(engine_->GetCounters().resends, 3u);
    EXPECT_EQ(engine_->GetCounters().transmitErrors, 1u);

    const Bytes data(600, 'D');
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, data);
    engine_->QueueBarcode(Barcode{0x03, data, Milliseconds{0}});
    ASSERT_EQ(Exchange(kStartDecode), Concat(kEngineAck, parts[0]));
    ASSERT_TRUE(host_->Send(HostRefusal(kNakDenied)));
    ASSERT_TRUE(engine_->WaitForIdle(kPatience));
    EXPECT_TRUE(host_->ReadAvailable().empty());
    // Only the denied packet counts as dropped; the decode given up for silence was counted as a
    // transmit error.
    EXPECT_EQ(engine_->GetCounters().packetsDropped, 1u);
    EXPECT_EQ(engine_->GetCounters().decodesAbandoned, 2u);  // the one given up, and this one
}

// With events on, the decode event comes first and is owed its answer as
// a decode is.
TEST_F(EngineProtocolTest, EventsComeBeforeTheDecodeAndWaitForTheirAnswer) {
    Options options;
    options.events = true;
    options.responseTimeout = Milliseconds{200};
    Begin(options);
    ASSERT_EQ(Exchange(kInit), kEngineAck);
    const Bytes event = EnginePacket(kOpcodeEvent, {kEventDecode});
    const Bytes decode = packets::Decode(0x03, BytesOf("EVENTFUL"));
    engine_->QueueBarcode(Barcode{0x03, BytesOf("EVENTFUL"), Milliseconds{0}});
    // The decode is already due, yet only the event arrives: the decode is held until the host has
    // answered the event.
    ASSERT_EQ(Exchange(kStartDecode), Concat(kEngineAck, event));
    EXPECT_EQ(host_->ReadPacket(), Again(event));  // not answered in time
    ASSERT_TRUE(host_->Send(kHostAck));
    EXPECT_EQ(host_->ReadPacket(), decode);
    ASSERT_TRUE(host_->Send(kHostAck));
    ASSERT_TRUE(engine_->WaitForIdle(kPatience));
    EXPECT_TRUE(host_->ReadAvailable().empty());
    // The repeat counts as a resend and not as a second event.
    EXPECT_EQ(engine_->GetCounters().eventsSent, 1u);
    EXPECT_EQ(engine_->GetCounters().resends, 1u);
}

// Asleep, the engine loses a command written right behind its wake-up
// byte; one written 20 ms after the engine has read that byte is answered.
TEST_F(EngineProtocolTest, ASleepingEngineHearsOnlyWhatComesAfterItWoke) {
    Options options;
    options.sleepAfter = Milliseconds{50};
    Begin(options);
    ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.state.asleep; }, kPatience));
    ASSERT_TRUE(host_->Command(kScanDisable));
    // Command puts one wake-up byte before the six of the packet. All 7 are lost before framing,
    // so no packet is counted and nothing is refused.
    ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.counters.bytesReceived == 7; }, kPatience));
    const Counters lost = engine_->GetCounters();
    EXPECT_EQ(lost.bytesLostWaking, 7u);
    EXPECT_EQ(lost.wakeUps, 1u);
    EXPECT_EQ(lost.packetsReceived, 0u);
    EXPECT_EQ(lost.bytesSent, 0u);
    // Has to stay below the 50 ms of sleepAfter, or the engine could fall asleep again before the
    // command.
    std::this_thread::sleep_for(Milliseconds{20});
    EXPECT_EQ(Exchange(kScanDisable), kEngineAck);
    EXPECT_FALSE(engine_->State().scanEnabled);
}

TEST_F(EngineProtocolTest, ADecodeInPartsIsBareDataBeforeInit) {
    const Bytes data(1000, 'b');
    engine_->QueueBarcode(Barcode{0x03, data, Milliseconds{0}});
    // The same length needs several parts in packet mode. Bare data has no headers or checksums,
    // and all 1000 bytes come without a host acknowledgement.
    EXPECT_EQ(Exchange(kStartDecode), Concat(kEngineAck, data));
}

TEST_F(EngineProtocolTest, StartDecodeWhileDisabledIsDeniedAndScansNothing) {
    engine_->QueueBarcode("Code 39:KEPT");
    ASSERT_EQ(Exchange(kInit), kEngineAck);
    ASSERT_EQ(Exchange(kScanDisable), kEngineAck);
    EXPECT_EQ(Exchange(kStartDecode), (Bytes{0x05, 0xD1, 0x00, 0x00, 0x06, 0xFF, 0x24}));
    EXPECT_EQ(engine_->DecodesSent(), 0u);
    // The refusal comes before a bar code is taken, so the queued one stays for a later scan.
    EXPECT_EQ(engine_->QueuedBarcodes(), 1u);
    EXPECT_EQ(engine_->GetCounters().denialsSent, 1u);
}

TEST_F(EngineProtocolTest, DecodeComesOnlyWithinTheEngineTimeOut) {
    struct Case {
        uint8_t tenths;
        Milliseconds delay;
        bool decoded;
    };
    // 5 tenths are 500 ms: a delay of 600 is too late, while one of exactly 500 still counts as in
    // time.
    const Case cases[] = {{5, Milliseconds{600}, false}, {7, Milliseconds{100}, true}, {5, Milliseconds{500}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.tenths) << " tenths, delay " << c.delay.count());
        Begin(Options{});
        ASSERT_EQ(Exchange(kInit), kEngineAck);
        ASSERT_EQ(Exchange(ScanTimeout(c.tenths)), kEngineAck);
        engine_->QueueBarcode(Barcode{0x03, BytesOf("LATE"), c.delay});
        const Bytes decode = packets::Decode(0x03, BytesOf("LATE"));
        // A scan that times out sends the host nothing beyond the acknowledgement; only the
        // engine's counter shows it.
        EXPECT_EQ(Exchange(kStartDecode), c.decoded ? Concat(kEngineAck, decode) : kEngineAck);
        EXPECT_EQ(engine_->GetCounters().scanTimeouts, c.decoded ? 0u : 1u);
    }
}

TEST_F(EngineProtocolTest, BadChecksumGetsResendAndChangesNothing) {
    Bytes damaged = kScanDisable;
    // One flipped bit in the checksum leaves length and opcode intact, so the engine still reads a
    // whole packet and answers with cause 01, send again.
    damaged.back() ^= 0x01;
    EXPECT_EQ(Exchange(damaged), (Bytes{0x05, 0xD1, 0x00, 0x00, 0x01, 0xFF, 0x29}));
    EXPECT_TRUE(engine_->State().scanEnabled);
    EXPECT_EQ(engine_->CountReceived(kOpcodeScanDisable), 0u);
    EXPECT_EQ(engine_->GetCounters().badChecksums, 1u);
    // The line is in step again.
    EXPECT_EQ(Exchange(kScanDisable), kEngineAck);
    EXPECT_FALSE(engine_->State().scanEnabled);
}

TEST_F(EngineProtocolTest, FramingSkipsWakeUpsAndBytesThatCannotStartAPacket) {
    EXPECT_EQ(Exchange(Concat({0x00, 0x00, 0x01, 0x02, 0x03, 0x00}, kScanEnable)), kEngineAck);
    // Six bytes precede the command but three count: 00 is a wake-up and skipped, while 01, 02 and
    // 03 are too short for a length, the shortest packet having 04.
    EXPECT_EQ(engine_->GetCounters().bytesDiscarded, 3u);
    EXPECT_EQ(engine_->ReceivedPackets(), std::vector<Bytes>{kScanEnable});
}

TEST_F(EngineProtocolTest, UnfinishedPacketIsDroppedAndTheNextCommandAnswered) {
    // The length 20 announces 32 bytes and a checksum, of which three bytes arrive. Waiting for
    // the discard shows that the engine drops them without any further input.
    ASSERT_TRUE(host_->Send({0x20, 0xE9, 0x04}));
    ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.counters.bytesDiscarded == 3; }, kPatience));
    EXPECT_EQ(Exchange(kScanDisable), kEngineAck);
    EXPECT_FALSE(engine_->State().scanEnabled);
}

// The next command comes 250 ms after the stray bytes, more than the
// character time-out: they are dropped by then, and do not swallow it.
TEST_F(EngineProtocolTest, AGapLongerThanTheCharacterTimeOutEndsThePacket) {
    ASSERT_TRUE(host_->Send({0x20, 0xE9, 0x04}));
    // The pause must start after the engine has read the stray bytes, or the gap it sees could be
    // shorter than 250 ms.
    ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.counters.bytesReceived == 3; }, kPatience));
    std::this_thread::sleep_for(Milliseconds{250});
    EXPECT_EQ(Exchange(kScanDisable), kEngineAck);
    EXPECT_EQ(engine_->GetCounters().bytesDiscarded, 3u);
}

TEST_F(EngineProtocolTest, StopDecodeCancelsThePendingDecode) {
    // A minute is far longer than the test takes, so the decode cannot come before the stop.
    engine_->QueueBarcode(Barcode{0x03, BytesOf("NEVER"), Milliseconds{60000}});
    ASSERT_TRUE(host_->Command(kStartDecode));
    ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.state.scanPending; }, kPatience));
    ASSERT_TRUE(host_->Command(kStopDecode));
    ASSERT_TRUE(Settled(*engine_, 2));
    // Two acknowledgements of six bytes. The count is checked because reading 12 bytes would not
    // reveal a thirteenth.
    EXPECT_EQ(engine_->GetCounters().bytesSent, 12u);
    EXPECT_EQ(host_->Read(12), Concat(kEngineAck, kEngineAck));
    EXPECT_EQ(engine_->DecodesSent(), 0u);
}

TEST_F(EngineProtocolTest, EveryPacketIsRecordedBothWays) {
    std::vector<std::string> log;
    Options options;
    // The sink writes to a local that is gone before the fixture is torn down, so Stop has to come
    // before the log is read and before the test ends.
    options.log = [&log](const std::string& line) { log.push_back(line); };
    Begin(options);
    ASSERT_EQ(Exchange(kInit), kEngineAck);
    EXPECT_EQ(engine_->ReceivedPackets(), std::vector<Bytes>{kInit});
    EXPECT_EQ(engine_->SentPackets(), std::vector<Bytes>{kEngineAck});
    engine_->Stop();  // the sink is not called after Stop
    bool rx = false;
    bool tx = false;
    for (const std::string& line : log) {
        // Searches within the line, so that whatever else a log line carries does not matter.
        rx = rx || line.find("rx 07 C6 04 08 FF EE 01 FD 39") != std::string::npos;
        tx = tx || line.find("tx 04 D0 00 00 FF 2C") != std::string::npos;
    }
    EXPECT_TRUE(rx && tx);
}

}  // namespace
}  // namespace vexa::sim::tests
