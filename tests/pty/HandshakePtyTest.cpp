// The handshake over a real pseudo-terminal, the library through its
// exported interface on one side, the virtual engine keeping the line as
// real engines do on the other: what the line loses or damages the engine
// sends again and the library takes once; commands asked for again, or
// denied; events. (A sleeping engine woken: ScanPtyTest.cpp.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "EnginePty.h"
#include "Packets.h"
#include "Units.h"
#include "VexaDecodeApi.h"
#include "protocol/Packets.h"

namespace {

using vexa::packets::Numbered;
using vexa::sim::Barcode;
using vexa::sim::Bytes;
using vexa::sim::Fault;
using vexa::sim::Milliseconds;
using vexa::testing::EnginePty;
using vexa::testing::kPatience;
using vexa::testing::Result;
using vexa::testing::Text16;

// The engine resends what it hears no answer to after 200 ms, not its
// default 2 s, so that the tests of what the line loses run quickly; one
// test keeps the default, to show the library waits that long too.
vexa::sim::Options QuickToResend() {
    vexa::sim::Options options;
    options.responseTimeout = Milliseconds{200};
    return options;
}

class Handshake : public ::testing::Test {
protected:
    explicit Handshake(vexa::sim::Options options = QuickToResend()) : line(options) {}
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(line.Start(&error)) << error;
        ASSERT_TRUE(line.OpenLibrary());
        ASSERT_EQ(Vexa_Decode_SetScanTimeout(3000), 1);
    }
    // A decode of `count` bytes, in parts of 250 when longer.
    Bytes Queue(size_t count) {
        const Bytes data = Numbered(count);
        engine.QueueBarcode(Barcode{0x1C, data, Milliseconds{0}});
        return data;
    }
    static bool RecordHolds(const Bytes& data) {
        const DECODE_RESULT record = Result();
        if (record.DataLength != static_cast<int>(data.size()) + 1) return false;
        for (size_t i = 0; i < data.size(); ++i) {
            if (record.RawData[i] != data[i]) return false;
        }
        return true;
    }

    EnginePty line;
    vexa::sim::VirtualEngine& engine = line.engine;
};

// Before, a part sent again (its acknowledgement lost on the line) was
// appended twice: 851 bytes delivered for 600.
TEST_F(Handshake, WhatTheLineLosesOrDamagesOnceIsSentAgainAndTakenOnce) {
    struct Row {
        const char* legend;
        Fault fault;
        int lostAckPart;  // for a lost acknowledgement: its part, 0 the last
    };
    const Row rows[] = {
        {"the acknowledgement of part 1 lost", Fault::LostAck, 1},
        {"a middle part damaged once", Fault::CorruptOnce, 0},
        {"noise before the decode", Fault::Noise, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        vexa::sim::FaultSettings settings;
        settings.lostAckPart = row.lostAckPart;
        engine.SetFaultSettings(settings);
        engine.ResetObservations();
        engine.InjectFault(row.fault);
        const Bytes data = Queue(600);
        EXPECT_EQ(Vexa_Decode_Trigger(1), 1) << std::strerror(errno);
        EXPECT_TRUE(RecordHolds(data));
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        const vexa::sim::Counters counters = engine.GetCounters();
        EXPECT_EQ(counters.transmitErrors, 0u);
        EXPECT_EQ(counters.decodesAbandoned, 0u);
    }
}

// The acknowledgement of a decode's last part lost: the engine sends it
// again after the scan has returned; the next scan answers it again and
// delivers nothing of it, then takes its own decode.
TEST_F(Handshake, TheLastPartSentAgainIntoTheNextScanIsNotDeliveredTwice) {
    vexa::sim::FaultSettings settings;
    settings.lostAckPart = 0;
    engine.SetFaultSettings(settings);
    engine.InjectFault(Fault::LostAck);
    const Bytes first = Queue(600);
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_TRUE(RecordHolds(first));
    // The engine's resend, 200 ms on, is on the line before the next scan.
    ASSERT_TRUE(engine.WaitFor([](const vexa::sim::Snapshot& s) { return s.counters.resends >= 1; }, kPatience));
    const Bytes second = Queue(40);
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1) << std::strerror(errno);
    EXPECT_TRUE(RecordHolds(second));
    ASSERT_TRUE(engine.WaitForIdle(kPatience));
    EXPECT_EQ(engine.GetCounters().transmitErrors, 0u);
}

// A command the engine asks for again is sent again and takes; one the
// engine denies fails with its own reason, not a time-out.
TEST_F(Handshake, CommandsAskedForAgainOrDenied) {
    struct Row {
        Fault fault;
        int result;
        int error;
        uint64_t sendings;  // of the command, on the engine's side
    };
    const Row rows[] = {{Fault::AskAgain, 1, 0, 2}, {Fault::Deny, 0, EPERM, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(vexa::sim::FaultName(row.fault));
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        engine.ResetObservations();
        engine.InjectFault(row.fault);
        errno = 0;
        EXPECT_EQ(Vexa_Decode_SetEnable(0), row.result);
        if (row.result == 0) {
            EXPECT_EQ(errno, row.error);
        }
        EXPECT_EQ(engine.CountReceived(vexa::kOpcodeScanDisable), row.sendings);
    }
    // The engine denies start decode while it is disabled: a refused scan.
    ASSERT_EQ(Vexa_Decode_SetEnable(0), 1);
    errno = 0;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
}

class HandshakeWithEvents : public Handshake {
protected:
    static vexa::sim::Options WithEvents() {
        vexa::sim::Options options = QuickToResend();
        options.events = true;
        return options;
    }
    HandshakeWithEvents() : Handshake(WithEvents()) {}
};

// The engine's decode event is acknowledged as it comes: it is not sent
// again, and the decode behind it is taken.
TEST_F(HandshakeWithEvents, EventsAreAnsweredAndTheDecodeTaken) {
    for (const size_t length : {size_t{12}, size_t{600}}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        engine.ResetObservations();
        const Bytes data = Queue(length);
        EXPECT_EQ(Vexa_Decode_Trigger(1), 1) << std::strerror(errno);
        EXPECT_TRUE(RecordHolds(data));
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        const vexa::sim::Counters counters = engine.GetCounters();
        EXPECT_EQ(counters.eventsSent, 1u);
        EXPECT_EQ(counters.resends, 0u);
    }
}

class EngineAtItsDefaultPatience : public Handshake {
protected:
    EngineAtItsDefaultPatience() : Handshake(vexa::sim::Options{}) {}
};

// An engine at its default response time-out resends after 2 s: the library
// waits for that (before, it gave up a second after a part).
TEST_F(EngineAtItsDefaultPatience, APartSentAgainAfterTwoSecondsIsWaitedFor) {
    engine.InjectFault(Fault::LostAck);
    const Bytes data = Queue(600);
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1) << std::strerror(errno);
    EXPECT_TRUE(RecordHolds(data));
    EXPECT_EQ(engine.GetCounters().resends, 1u);
}

}  // namespace
