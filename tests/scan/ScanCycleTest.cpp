// The scan through Vexa_Decode_Trigger on the test double: bytes on the wire,
// timing by pause counts, the record, sounds and error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Packets.h"
#include "exports/GlobalState.h"
#include "state/Text.h"
#include "ScopedTestPlatform.h"
#include "Units.h"
#include "scan/ScanCycle.h"

namespace {

using vexa::State;
using vexa::platform::Op;
using vexa::platform::Text16;
using vexa::testing::Result;
using vexa::testing::ScopedTestPlatform;
using vexa::testing::Units;
using namespace vexa::packets;

const Bytes kUpcA = {0x0B, 0xF3, 0x00, 0x00, 0x08, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0xFD, 0xCB};

class ScanCycle : public ::testing::Test {
protected:
    void SetUp() override {
        os->AcknowledgeCommands(true);
        ASSERT_EQ(Vexa_Decode_Init(1), 1);
        os->AcknowledgeCommands(false);
        // Typing would only add key events to every call list.
        State().settings.resultType = 7;
        os->calls.clear();
    }

    // One scan: `withAck` arrives with the start-decode acknowledgement, at
    // the end of its 100 ms reply window; polls[i] 100 ms after each other,
    // at the end of the cycle's (i + 1)-th 100 ms.
    int Scan(const std::vector<Bytes>& polls, const Bytes& withAck = {}) {
        scanStart_ = os->elapsed;
        os->QueueAt(scanStart_ + 200, Concat({Ack(), withAck}));
        for (size_t i = 0; i < polls.size(); ++i) {
            if (!polls[i].empty()) os->QueueAt(scanStart_ + 300 + 100 * i, polls[i]);
        }
        return Vexa_Decode_Trigger(1);
    }
    // The scan on the double's clock: start decode takes 200 ms (the
    // wake-up pause and the reply window), the acknowledgement of a decode
    // 100 (its wake-up pause).
    uint64_t MillisecondsOfScan() { return os->elapsed - scanStart_; }
    // Waits for input within the scan.
    int WaitsOfScan() { return os->Count(Op::WaitForInput); }
    // A record no scan would write, so that any stray write shows.
    static DECODE_RESULT PoisonedRecord() {
        std::memset(&State().result, 0x5A, sizeof(DECODE_RESULT));
        return State().result;
    }
    bool NoPauseAfterTheLastWrite() {
        const std::vector<Op> ops = os->Ops();
        const auto lastWrite = std::find(ops.rbegin(), ops.rend(), Op::SerialWrite);
        return std::find(ops.rbegin(), lastWrite, Op::Pause) == lastWrite;
    }

    void SetSounds(const char* success, const char* failure) {
        vexa::StoreText(State().settings.successSound, vexa::kSoundPathCapacity, Units(success).c_str());
        vexa::StoreText(State().settings.failureSound, vexa::kSoundPathCapacity, Units(failure).c_str());
    }
    std::vector<Text16> SoundsPlayed() {
        std::vector<Text16> paths;
        for (const auto& call : os->calls) {
            if (call.op == Op::PlaySound) paths.push_back(call.text);
        }
        return paths;
    }

    ScopedTestPlatform os;

private:
    uint64_t scanStart_ = 0;
};

TEST_F(ScanCycle, StartZeroSendsNothing) {
    EXPECT_EQ(Vexa_Decode_Trigger(0), 0);
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(ScanCycle, UpcAExampleFillsTheRecordAndIsAcknowledged) {
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    EXPECT_EQ(Scan({kUpcA}), 1);
    const DECODE_RESULT& record = State().result;
    EXPECT_EQ(Text16(record.Data), Units("012345"));
    EXPECT_EQ(Text16(record.SymbologyName), Units("UPC-A"));
    EXPECT_EQ(record.SymbologyId, 0u);
    EXPECT_EQ(record.CodeIdChar, 'A');
    EXPECT_EQ(record.DataLength, 7);
    EXPECT_EQ(Text16(record.RawData, 7), Units("012345") + Text16(1, 0));
    EXPECT_EQ(record.Alignment, 0);
    EXPECT_EQ(record.Reserved, 0u);
    EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kHostAck)}));
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 1 + 1));
    // The acknowledgement is sent without waiting for a reply.
    EXPECT_EQ(os->Ops().back(), Op::SerialWrite);
    EXPECT_EQ(os->Texts(Op::TypeText), std::vector<Text16>{Units("012345")});

    const DECODE_RESULT copy = Result();
    EXPECT_EQ(std::memcmp(&copy, &record, sizeof copy), 0);
}

TEST_F(ScanCycle, UnknownCodeTypeKeepsTheSymbologyFields) {
    ASSERT_EQ(Scan({Decode(0x21, "ISBT")}), 1);  // ISBT 128 Concatenated
    ASSERT_EQ(Scan({Decode(0x08, "1")}), 1);
    const DECODE_RESULT& record = State().result;
    // The shorter name overwrites the start of the field, terminator included.
    EXPECT_EQ(Text16(record.SymbologyName), Units("UPC-A"));
    EXPECT_EQ(Text16(record.SymbologyName + 6), Units("28 Concatenated"));

    ASSERT_EQ(Scan({Decode(0x99, "XY")}), 1);
    EXPECT_EQ(Text16(record.Data), Units("XY"));
    EXPECT_EQ(record.DataLength, 3);
    EXPECT_EQ(Text16(record.SymbologyName), Units("UPC-A"));
    EXPECT_EQ(record.SymbologyId, 0u);
    EXPECT_EQ(record.CodeIdChar, 'A');
}

TEST_F(ScanCycle, EmptyDecodeIsTaken) {
    State().result.Data[0] = 'Q';
    EXPECT_EQ(Scan({Decode(0x03, "")}), 1);
    EXPECT_EQ(State().result.Data[0], 0);
    EXPECT_EQ(State().result.DataLength, 1);
    EXPECT_EQ(Text16(State().result.SymbologyName), Units("Code 128"));
    EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kHostAck)}));
}

TEST_F(ScanCycle, TimeOutCountsPolls) {
    struct Row {
        VEXA_ULONG timeout;
        int polls;
    };
    const Row rows[] = {{100, 1}, {150, 2}, {9900, 99}, {9999, 100}};
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.timeout);
        os->calls.clear();
        State().settings.scanTimeout = row.timeout;
        EXPECT_EQ(Scan({}), 0);
        // The time-out and no more; with a silent engine the line is looked
        // at no more than ten times a second.
        EXPECT_EQ(MillisecondsOfScan(), 200u + row.timeout);
        EXPECT_EQ(WaitsOfScan(), 1 + row.polls);
        // The engine is told to stop: it is awake, so no wake-up pause, and
        // nobody waits for its answer.
        EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kStopDecode)}));
        EXPECT_TRUE(NoPauseAfterTheLastWrite());
        EXPECT_EQ(SoundsPlayed(), std::vector<Text16>{Units("fail.wav")});
        EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNoDecode);
    }
}

TEST_F(ScanCycle, DecodeArrivingAtTheTimeOutIsTakenOneAfterIsNot) {
    State().settings.scanTimeout = 9999;
    const uint64_t start = os->elapsed;
    os->QueueAt(start + 200, Ack());
    os->QueueAt(start + 200 + 9999, kUpcA);
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(os->elapsed - start, 200u + 9999u + 100u);

    const uint64_t next = os->elapsed;
    os->QueueAt(next + 200, Ack());
    os->QueueAt(next + 200 + 10000, kUpcA);
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(os->elapsed - next, 200u + 9999u);
}

TEST_F(ScanCycle, SoundsFollowTheOutcomeAndTheSettings) {
    struct Row {
        const char* legend;
        int beep;
        const char* success;
        const char* failure;
        bool decodes;
        std::vector<Text16> played;
    };
    const Row rows[] = {
        {"success sound", 1, "ok.wav", "fail.wav", true, {Units("ok.wav")}},
        {"failure sound", 1, "ok.wav", "fail.wav", false, {Units("fail.wav")}},
        {"beep off, success", 0, "ok.wav", "fail.wav", true, {}},
        {"beep off, failure", 0, "ok.wav", "fail.wav", false, {}},
        {"no success file", 1, "", "fail.wav", true, {}},
        {"no failure file", 1, "ok.wav", "", false, {}},
    };
    State().settings.scanTimeout = 200;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        State().settings.beepEnable = row.beep;
        SetSounds(row.success, row.failure);
        EXPECT_EQ(Scan(row.decodes ? std::vector<Bytes>{{}, kUpcA} : std::vector<Bytes>{}),
                  row.decodes ? 1 : 0);
        EXPECT_EQ(SoundsPlayed(), row.played);
        // The sound comes last, after the acknowledgement (or the stop),
        // with only the failure's report behind it.
        if (!row.played.empty()) {
            std::vector<Op> ops = os->Ops();
            if (ops.back() == Op::ReportFailure) ops.pop_back();
            EXPECT_EQ(ops.back(), Op::PlaySound);
        }
    }
}

TEST_F(ScanCycle, PacketSplitOverPollsIsReassembled) {
    struct Row {
        const char* legend;
        std::vector<Bytes> polls;
        Bytes withAck;
        int polled;
    };
    const Bytes decode = Decode(0x01, "CODE-39/URL.EXAMPLE");
    const auto part = [&decode](size_t from, size_t to) {
        return Bytes(decode.begin() + static_cast<long>(from), decode.begin() + static_cast<long>(to));
    };
    const size_t n = decode.size();
    const Row rows[] = {
        {"over two polls", {part(0, 10), part(10, n)}, {}, 2},
        {"over three polls with an empty one between", {part(0, 1), {}, part(1, n - 1), part(n - 1, n)}, {}, 4},
        {"acknowledgement and decode in one poll", {Concat({Ack(), decode})}, {}, 1},
        {"right behind the start-decode acknowledgement", {}, decode, 0},
        {"started behind the acknowledgement, ended in the first poll", {part(4, n)}, part(0, 4), 1},
        {"behind an event containing 0xF3", {EnginePacket(0xF6, {0xF3, 0xF3}, 0xF3), decode}, {}, 2},
        {"behind a 245-byte packet whose length byte is 0xF3",
         {Concat({EnginePacket(0x55, Bytes(241, 0xF3)), decode})}, {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        State().result = DECODE_RESULT{};
        EXPECT_EQ(Scan(row.polls, row.withAck), 1);
        EXPECT_EQ(Text16(State().result.Data), Units("CODE-39/URL.EXAMPLE"));
        EXPECT_EQ(Text16(State().result.SymbologyName), Units("Code 39"));
        EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + row.polled + 1));
        EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kHostAck)}));
    }
}

TEST_F(ScanCycle, TailOfAnEarlierPacketBeforeTheAcknowledgementIsNotThisScans) {
    // The second packet of an earlier scan was still arriving when this one
    // began: its tail lands in the start-decode reply, before the engine's
    // acknowledgement, and must not break this scan's frame.
    const Bytes earlier = Decode(0x03, "EARLIER-PACKET");
    const Bytes tail(earlier.end() - 7, earlier.end());
    const Bytes decode = Decode(0x01, "THIS-SCAN");
    struct Row {
        const char* legend;
        Bytes reply;
        std::vector<Bytes> polls;
        int polled;
    };
    const Row rows[] = {
        {"decode right behind the acknowledgement", Concat({tail, Ack(), decode}), {}, 0},
        {"decode in the first poll", Concat({tail, Ack()}), {decode}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        const uint64_t start = os->elapsed;
        os->QueueAt(start + 100 * 2, row.reply);
        for (size_t i = 0; i < row.polls.size(); ++i) os->QueueAt(start + 300 + 100 * i, row.polls[i]);
        EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
        EXPECT_EQ(Text16(State().result.Data), Units("THIS-SCAN"));
        EXPECT_EQ(os->elapsed - start, 100u * (2 + row.polled + 1));
    }
}

TEST_F(ScanCycle, LongestDecodePacedAt9600Baud) {
    std::string data;
    for (int i = 0; i < 250; ++i) data.push_back(static_cast<char>(0x20 + i % 95));
    const Bytes decode = Decode(0x1C, data);  // QR Code
    // About 96 bytes reach the driver in each 100 ms poll.
    std::vector<Bytes> polls;
    for (size_t at = 0; at < decode.size(); at += 96) {
        const size_t to = std::min(decode.size(), at + 96);
        polls.push_back(Bytes(decode.begin() + static_cast<long>(at), decode.begin() + static_cast<long>(to)));
    }
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(Scan(polls), 1);
    const DECODE_RESULT& record = State().result;
    EXPECT_EQ(Text16(record.Data), Units(data));
    EXPECT_EQ(record.Data[250], 0);
    EXPECT_EQ(Text16(record.RawData), Units(data));
    EXPECT_EQ(record.DataLength, 251);
    EXPECT_EQ(record.SymbologyId, 36u);
    // Once the length byte is in, the line is looked at again only when the
    // rest can have come (its byte times less 2 ms): 161 bytes take 168 ms,
    // then 65 take 68. One wait for input, two sleeps, no wake-up a byte.
    EXPECT_EQ(MillisecondsOfScan(), 200u + 100u + 166u + 66u + 100u);
    EXPECT_EQ(WaitsOfScan(), 1 + 1);
    EXPECT_EQ(os->Count(Op::Pause), 1 + 2 + 1);
}

TEST_F(ScanCycle, MalformedFrameEndsAtOnceAndTouchesNothing) {
    struct Row {
        const char* legend;
        std::vector<Bytes> polls;
        int polled;
    };
    Bytes badChecksum = kUpcA;
    badChecksum.back() ^= 0xFF;
    const Row rows[] = {
        {"bad checksum", {badChecksum}, 1},
        {"bad checksum in a split packet", {Bytes(badChecksum.begin(), badChecksum.begin() + 4),
                                            Bytes(badChecksum.begin() + 4, badChecksum.end())}, 2},
        {"acknowledgement with a bad checksum, then decode", {{0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2D}, kUpcA}, 1},
        {"length byte below 4", {{}, {0x02, 0xF3, 0x00, 0x00}}, 2},
        {"decode without a code type", {EnginePacket(0xF3, {})}, 1},
    };
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        const DECODE_RESULT before = PoisonedRecord();
        EXPECT_EQ(Scan(row.polls), 0);
        EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + row.polled));
        EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kStopDecode)}));
        EXPECT_TRUE(SoundsPlayed().empty());
        EXPECT_EQ(std::memcmp(&before, &State().result, sizeof before), 0);
        EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureMalformed);
    }
}

TEST_F(ScanCycle, PacketThatNeverEndsFailsOnceItsRestIsOverdue) {
    State().settings.scanTimeout = 500;
    SetSounds("ok.wav", "fail.wav");
    EXPECT_EQ(Scan({{0x0B, 0xF3, 0x00}}), 0);
    // Ten bytes missing take 11 ms: with one poll more, the frame waits
    // until 111 ms past the time-out.
    EXPECT_EQ(MillisecondsOfScan(), 200u + 500u + 11u + 100u);
    // Bytes came that never made a packet: malformed, not a time-out.
    EXPECT_TRUE(SoundsPlayed().empty());
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureMalformed);
}

// Before, a noise byte read as a long packet's length swallowed the decode
// behind it, and the scan waited out its whole time-out to report no decode.
TEST_F(ScanCycle, PacketWhoseBytesStopFailsASecondAfterTheyAreOverdue) {
    struct Row {
        const char* legend;
        Bytes bytes;
        uint64_t endsAt;  // from the first poll
    };
    // A length of 0x6A wants 108 bytes; the decode brings 14 of them.
    const Row rows[] = {
        {"noise before the decode", Concat({Bytes{0x6A}, kUpcA}), 98u + 1000u},
        {"half a decode, then silence", Bytes(kUpcA.begin(), kUpcA.begin() + 6), 8u + 1000u},
    };
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        const DECODE_RESULT before = PoisonedRecord();
        EXPECT_EQ(Scan({row.bytes}), 0);
        EXPECT_EQ(MillisecondsOfScan(), 300u + row.endsAt);
        EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kStopDecode)}));
        EXPECT_TRUE(SoundsPlayed().empty());
        EXPECT_EQ(std::memcmp(&before, &State().result, sizeof before), 0);
        EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureMalformed);
    }
}

TEST_F(ScanCycle, ChattyEngineStillDelivers) {
    State().settings.scanTimeout = 5000;
    std::vector<Bytes> polls(30, Concat({Ack(), EnginePacket(0xF6, {0x01}), Nak()}));
    polls.push_back(Concat({EnginePacket(0xF6, {0x02}), kUpcA, Ack()}));
    EXPECT_EQ(Scan(polls), 1);
    EXPECT_EQ(Text16(State().result.Data), Units("012345"));
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 31 + 1));
}

TEST_F(ScanCycle, StartDecodeNotAcknowledgedSendsStopDecodeAndFails) {
    struct Row {
        const char* legend;
        Bytes stopReply;
    };
    const Row rows[] = {{"stop decode denied too", Nak()}, {"stop decode acknowledged", Ack()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        const uint64_t start = os->elapsed;
        os->QueueAt(start + 100 * 2, Nak());
        os->QueueAt(start + 100 * 4, row.stopReply);
        EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
        EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kStopDecode)}));
        EXPECT_EQ(os->elapsed - start, 400u);
        EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureRefused);
    }
}

// Before, a refusal whose checksum ended in D0 passed for an acknowledgement
// and a whole scan ran.
TEST_F(ScanCycle, RefusalIsNeverAnAcknowledgement) {
    const uint64_t start = os->elapsed;
    os->QueueAt(start + 100 * 2, {0x05, 0xD1, 0x00, 0x00, 0x5A, 0xFE, 0xD0});
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kStopDecode)}));
    EXPECT_EQ(os->elapsed - start, 400u);
}

// A decode the engine begins just before the time-out is read to its end:
// for as long as the rest of the packet takes at 9600 baud, plus one poll.
TEST_F(ScanCycle, DecodeArrivingAtTheTimeOutIsReadToItsEnd) {
    const Bytes longest = Decode(0x1C, std::string(250, 'Q'));  // 257 bytes
    const Bytes head(longest.begin(), longest.begin() + 100);
    const Bytes tail(longest.begin() + 100, longest.end());
    // 157 bytes take 164 ms: the frame may wait until 264 ms past the time-out.
    struct Row {
        int tailPoll;  // the 100 ms of the scan (counted from 1) by which the rest has come
        int result;
        uint64_t scanMilliseconds;  // from the scan's start to its end
    };
    // The rest is awaited for its wire time less 2 ms, then for input.
    const Row rows[] = {{4, 1, 300 + 162}, {5, 1, 500}, {6, 0, 300 + 264}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tailPoll);
        os->calls.clear();
        State().settings.scanTimeout = 300;
        std::vector<Bytes> polls(static_cast<size_t>(row.tailPoll));
        polls[2] = head;
        polls.back() = tail;
        EXPECT_EQ(Scan(polls), row.result);
        EXPECT_EQ(MillisecondsOfScan(), 200u + row.scanMilliseconds + 100u * row.result);
        if (row.result == 1) {
            EXPECT_EQ(Text16(State().result.RawData), Units(std::string(250, 'Q')));
        }
    }
}

// The time-out is a time, not a count of waits: waits that overrun (a
// scheduler's lateness, or a signal) end the scan after fewer of them.
TEST_F(ScanCycle, TimeOutIsADeadlineOnTheClock) {
    State().settings.scanTimeout = 900;
    os->oversleep = 50;
    EXPECT_EQ(Scan({}), 0);
    EXPECT_EQ(WaitsOfScan(), 1 + 6);  // the reply window's, then the scan's
}

// A wait ends when what it waits for arrives: a decode 37 ms into the scan
// is delivered at 37 ms, not at the next tenth of a second.
TEST_F(ScanCycle, DecodeQueuedMidWaitEndsTheWait) {
    const uint64_t start = os->elapsed;
    os->QueueAt(start + 200, Ack());
    os->QueueAt(start + 200 + 37, kUpcA);
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
    const auto typed = std::find_if(os->calls.begin(), os->calls.end(),
                                    [](const vexa::platform::Call& call) { return call.op == Op::TypeText; });
    ASSERT_NE(typed, os->calls.end());
    EXPECT_EQ(os->elapsed - start, 200u + 37u + 100u);
}

// The clock wraps at 2^32 ms (49.7 days), as GetTickCount does: a scan that
// spans the wrap waits its time-out and no more.
TEST_F(ScanCycle, ClockThatWrapsMidScanChangesNothing) {
    State().settings.scanTimeout = 1000;
    os->clockStart = 0xFFFFFFFFu - 700 - static_cast<VEXA_ULONG>(os->elapsed);
    EXPECT_EQ(Scan({}), 0);
    EXPECT_EQ(MillisecondsOfScan(), 200u + 1000u);
    EXPECT_EQ(WaitsOfScan(), 1 + 10);

    os->calls.clear();
    State().settings.scanTimeout = 9900;
    std::vector<Bytes> polls(50);
    polls.back() = kUpcA;
    EXPECT_EQ(Scan(polls), 1);
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 50 + 1));
}

TEST_F(ScanCycle, DeliveryThroughTheScan) {
    struct Row {
        const char* legend;
        VEXA_ULONG type;
        bool clipboardFails;
        int result;
        bool acknowledged;
    };
    const Row rows[] = {
        {"message with a null target", RESULT_TYPE_MESSAGE, false, 1, true},
        {"type 7", 7, false, 1, true},
        {"clipboard", RESULT_TYPE_CLIPBOARD, false, 1, true},
        {"clipboard that fails", RESULT_TYPE_CLIPBOARD, true, 0, false},
    };
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        State().result = DECODE_RESULT{};
        State().settings.resultType = row.type;
        State().settings.resultTarget = nullptr;
        os->clipboardFails = row.clipboardFails;
        EXPECT_EQ(Scan({kUpcA}), row.result);
        // The record holds the decode either way.
        EXPECT_EQ(Text16(State().result.Data), Units("012345"));
        EXPECT_EQ(os->Written(), row.acknowledged ? Concat({Woken(kStartDecode), Woken(kHostAck)}) : Woken(kStartDecode));
        EXPECT_EQ(SoundsPlayed().size(), row.acknowledged ? 1u : 0u);
        EXPECT_EQ(os->Count(Op::PostNotification), 0);
        if (row.result == 0) {
            EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNotDelivered);
        }
    }
}

TEST_F(ScanCycle, AnyNonZeroStartScans) {
    os->QueueAfter(100 * 2, Concat({Ack(), kUpcA}));
    EXPECT_EQ(Vexa_Decode_Trigger(2), 1);
    os->QueueAfter(100 * 2, Concat({Ack(), kUpcA}));
    EXPECT_EQ(Vexa_Decode_Trigger(-1), 1);
}

TEST_F(ScanCycle, VanishedDeviceEndsAtTheTimeOut) {
    SetSounds("ok.wav", "fail.wav");
    os->QueueNow(kUpcA);
    os->deviceVanished = true;
    const uint64_t start = os->elapsed;
    vexa::FrameReader frame;
    EXPECT_EQ(vexa::RunScanCycle(State(), 300, frame), 0);
    EXPECT_EQ(os->elapsed - start, 300u);
    EXPECT_EQ(SoundsPlayed(), std::vector<Text16>{Units("fail.wav")});
}

TEST_F(ScanCycle, ZeroTimeOutPollsNever) {
    os->QueueNow(kUpcA);
    vexa::FrameReader frame;
    EXPECT_EQ(vexa::RunScanCycle(State(), 0, frame), 0);
    EXPECT_EQ(os->Count(Op::Pause) + os->Count(Op::WaitForInput), 0);
}

TEST(ScanWithoutLink, ClosedLinkFailsAtOnce) {
    ScopedTestPlatform os;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_TRUE(os->calls.empty());

    os->AcknowledgeCommands(true);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    os->calls.clear();
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_TRUE(os->calls.empty());
}

// Decodes in parts ---------------------------------------------------------

class ScanInParts : public ScanCycle {
protected:
    // What the scan wrote after its start decode.
    Bytes AfterStartDecode() {
        const Bytes written = os->Written();
        const Bytes start = Woken(kStartDecode);
        EXPECT_TRUE(written.size() >= start.size() && std::equal(start.begin(), start.end(), written.begin()));
        return Bytes(written.begin() + static_cast<long>(start.size()), written.end());
    }
    static Bytes Times(const Bytes& bytes, int count) {
        Bytes all;
        for (int i = 0; i < count; ++i) all.insert(all.end(), bytes.begin(), bytes.end());
        return all;
    }
};

TEST_F(ScanInParts, DecodeInPartsIsTakenWholeAndEachPartAcknowledgedAtOnce) {
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    const Bytes data = Numbered(1000);
    ASSERT_EQ(Scan(DecodeParts(0x1C, data)), 1);
    const DECODE_RESULT& record = State().result;
    EXPECT_EQ(Text16(record.RawData, 1000), Text16(data.begin(), data.end()));
    EXPECT_EQ(record.RawData[1000], 0);
    EXPECT_EQ(Text16(record.Data), Text16(data.begin(), data.begin() + 259));
    EXPECT_EQ(record.DataLength, 1001);
    EXPECT_EQ(record.SymbologyId, 36u);
    // Three parts acknowledged as they came, then the decode: the engine is
    // awake, so only the last acknowledgement has its wake-up pause.
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 4));
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 4 + 1));
    EXPECT_EQ(os->Texts(Op::TypeText), std::vector<Text16>{Text16(data.begin(), data.end())});
}

TEST_F(ScanInParts, PartsRunPastTheScanTimeOutAsLongAsEachComesWithinASecond) {
    State().settings.scanTimeout = 200;
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(3900));
    ASSERT_EQ(parts.size(), 16u);
    std::vector<Bytes> polls;
    for (const Bytes& part : parts) {
        polls.push_back(part);
        polls.insert(polls.end(), 8, Bytes{});  // 900 ms from one part to the next
    }
    ASSERT_EQ(Scan(polls), 1);
    EXPECT_EQ(State().result.DataLength, 3901);
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 16));
}

TEST_F(ScanInParts, EngineThatStopsHalfwayFailsTheScanOneSecondAfterItsLastPart) {
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(1000));
    std::vector<Bytes> polls = {parts[0]};
    polls.insert(polls.end(), 10, Bytes{});
    polls.push_back(parts[1]);  // 1100 ms after the first: too late
    const DECODE_RESULT before = PoisonedRecord();
    SetSounds("ok.wav", "fail.wav");
    EXPECT_EQ(Scan(polls), 0);
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 1 + 10));
    EXPECT_EQ(AfterStartDecode(), Concat({Woken(kHostAck), Woken(kStopDecode)}));
    EXPECT_EQ(std::memcmp(&before, &State().result, sizeof before), 0);
    EXPECT_TRUE(SoundsPlayed().empty());
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureMalformed);
}

TEST_F(ScanInParts, DecodeThatCannotBeTakenWholeIsRefusedWholeAndTheNextScanWorks) {
    const Bytes thousand = Numbered(1000);
    const std::vector<Bytes> four = DecodeParts(0x1C, thousand);
    Bytes corrupted = four[1];
    corrupted[40] ^= 0x01;
    const Bytes otherType = Decode(0x03, Bytes(250, 'X'), vexa::kStatusMorePartsFollow);
    struct Row {
        const char* legend;
        std::vector<Bytes> polls;
        int acknowledged;  // parts acknowledged before the refusal
    };
    const Row rows[] = {
        {"more than 3900 data bytes", DecodeParts(0x1C, Numbered(3901)), 15},
        {"a part of another code type", {four[0], otherType}, 1},
        {"a corrupted middle part", {four[0], corrupted}, 1},
    };
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os->calls.clear();
        const DECODE_RESULT before = PoisonedRecord();
        EXPECT_EQ(Scan(row.polls), 0);
        EXPECT_EQ(AfterStartDecode(), Concat({Times(Woken(kHostAck), row.acknowledged), Woken(kStopDecode)}));
        EXPECT_EQ(std::memcmp(&before, &State().result, sizeof before), 0);
        EXPECT_EQ(os->Count(Op::TypeText), 0);
        EXPECT_TRUE(SoundsPlayed().empty());

        os->calls.clear();
        EXPECT_EQ(Scan({kUpcA}), 1);
        EXPECT_EQ(Text16(State().result.Data), Units("012345"));
    }
}

// A whole decode that arrived just before the engine's acknowledgement is
// the user's; only a fragment there is dropped.
TEST_F(ScanInParts, WholeDecodeBeforeTheAcknowledgementIsDelivered) {
    const uint64_t start = os->elapsed;
    os->QueueAt(start + 100 * 2, Concat({kUpcA, Ack()}));
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Text16(State().result.Data), Units("012345"));
    EXPECT_EQ(os->elapsed - start, 300u);  // taken with the reply: no poll
}

TEST_F(ScanInParts, PartRightBehindTheAcknowledgementIsAcknowledged) {
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(400));
    ASSERT_EQ(Scan({parts[1]}, parts[0]), 1);
    EXPECT_EQ(State().result.DataLength, 401);
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 2));
}

}  // namespace
