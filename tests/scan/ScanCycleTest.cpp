// The scan through Vexa_Decode_Trigger on the test doubles: bytes on the wire,
// timing by pause counts, the record, sounds and error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Packets.h"
#include "exports/GlobalState.h"
#include "state/TextFields.h"
#include "ScopedTestPlatform.h"
#include "Units.h"
#include "scan/ScanCycle.h"

namespace {

using vexa::State;
using vexa::delivery::DesktopOp;
using vexa::delivery::TestDesktop;
using vexa::platform::Op;
using vexa::testing::Result;
using vexa::testing::ScopedTestPlatform;
using vexa::testing::Text16;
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
        os.ClearCalls();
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
    // wake-up pause and the reply window); the engine is awake when it is
    // answered, so its answers take no time.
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
    std::vector<Text16> SoundsPlayed() { return desktop.Texts(DesktopOp::PlaySound); }

    // Bytes at `at` ms after the scan's start (200 ms after Trigger began).
    void ArriveAt(uint64_t at, const Bytes& bytes) { os->QueueAt(scanStart_ + 200 + at, bytes); }
    // One scan whose start-decode acknowledgement comes at the end of its
    // reply window and whose bytes then arrive as `arrivals` say.
    int ScanWith(const std::vector<std::pair<uint64_t, Bytes>>& arrivals) {
        scanStart_ = os->elapsed;
        os->QueueAt(scanStart_ + 200, Ack());
        for (const auto& [at, bytes] : arrivals) ArriveAt(at, bytes);
        return Vexa_Decode_Trigger(1);
    }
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

    ScopedTestPlatform os;
    TestDesktop& desktop = os.Desktop();

private:
    uint64_t scanStart_ = 0;
};

// The same packet sent again: the retransmit bit set, its checksum anew.
Bytes Resent(const Bytes& packet) {
    Bytes body(packet.begin(), packet.end() - 2);
    body[vexa::kStatusOffset] |= vexa::kStatusRetransmit;
    return WithChecksum(body);
}

TEST_F(ScanCycle, StartZeroSendsNothing) {
    EXPECT_EQ(Vexa_Decode_Trigger(0), 0);
    EXPECT_EQ(os->Ops(), std::vector<Op>{Op::ReportFailure});
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureInvalidValue);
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
    // Answered as soon as it is delivered: the engine is awake, no pause.
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 1));
    // The acknowledgement is sent without waiting for a reply.
    EXPECT_EQ(os->Ops().back(), Op::SerialWrite);
    EXPECT_EQ(desktop.Texts(DesktopOp::TypeText), std::vector<Text16>{Units("012345")});
    EXPECT_EQ(os->WrittenAfter(desktop.calls.front().sequence), Woken(kHostAck));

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

TEST_F(ScanCycle, TimeOutIsOneWait) {
    SetSounds("ok.wav", "fail.wav");
    for (const VEXA_ULONG timeout : {100u, 150u, 9900u, 9999u}) {
        SCOPED_TRACE(timeout);
        os.ClearCalls();
        State().settings.scanTimeout = timeout;
        EXPECT_EQ(Scan({}), 0);
        // The time-out and no more; with a silent engine the line is waited
        // on once, to the deadline (after the reply window's wait).
        EXPECT_EQ(MillisecondsOfScan(), 200u + timeout);
        EXPECT_EQ(WaitsOfScan(), 1 + 1);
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
    EXPECT_EQ(os->elapsed - start, 200u + 9999u);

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
        os.ClearCalls();
        State().settings.beepEnable = row.beep;
        SetSounds(row.success, row.failure);
        EXPECT_EQ(Scan(row.decodes ? std::vector<Bytes>{{}, kUpcA} : std::vector<Bytes>{}),
                  row.decodes ? 1 : 0);
        EXPECT_EQ(SoundsPlayed(), row.played);
        // The sound comes last, after the acknowledgement (or the stop),
        // with only the failure's report behind it.
        if (!row.played.empty()) {
            const std::vector<Op> after = os->OpsAfter(desktop.calls.back().sequence);
            EXPECT_EQ(after, row.decodes ? std::vector<Op>{} : std::vector<Op>{Op::ReportFailure});
        }
    }
}

TEST_F(ScanCycle, PacketSplitAcrossReadsIsReassembled) {
    struct Row {
        const char* legend;
        std::vector<std::pair<uint64_t, Bytes>> arrivals;  // into the scan
        uint64_t taken;  // into the scan
    };
    const Bytes decode = Decode(0x01, "CODE-39/URL.EXAMPLE");
    const auto part = [&decode](size_t from, size_t to) {
        return Bytes(decode.begin() + static_cast<long>(from), decode.begin() + static_cast<long>(to));
    };
    const size_t n = decode.size();
    const Row rows[] = {
        {"in two pieces", {{100, part(0, 10)}, {116, part(10, n)}}, 116},
        {"in three pieces, 40 ms apart", {{100, part(0, 1)}, {140, part(1, n - 1)}, {180, part(n - 1, n)}}, 180},
        {"acknowledgement and decode in one read", {{100, Concat({Ack(), decode})}}, 100},
        {"behind an event containing 0xF3", {{50, EnginePacket(0xF6, {0xF3, 0xF3}, 0xF3)}, {100, decode}}, 100},
        {"behind a 245-byte packet whose length byte is 0xF3", {{100, Concat({EnginePacket(0x55, Bytes(241, 0xF3)), decode})}},
         100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        State().result = DECODE_RESULT{};
        EXPECT_EQ(ScanWith(row.arrivals), 1);
        EXPECT_EQ(Text16(State().result.Data), Units("CODE-39/URL.EXAMPLE"));
        EXPECT_EQ(Text16(State().result.SymbologyName), Units("Code 39"));
        EXPECT_EQ(MillisecondsOfScan(), 200u + row.taken);
        // Events are acknowledged too; the decode last.
        EXPECT_EQ(AfterStartDecode().size() % Woken(kHostAck).size(), 0u);
        const Bytes written = os->Written();
        EXPECT_EQ(Bytes(written.end() - 7, written.end()), Woken(kHostAck));
    }
}

TEST_F(ScanCycle, DecodeRightBehindTheStartDecodeAcknowledgement) {
    const Bytes decode = Decode(0x01, "CODE-39/URL.EXAMPLE");
    struct Row {
        const char* legend;
        size_t cut;  // bytes of it behind the acknowledgement; the rest 10 ms later
        uint64_t taken;
    };
    const Row rows[] = {{"whole behind it", decode.size(), 0}, {"begun behind it", 4, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        const uint64_t start = os->elapsed;
        os->QueueAt(start + 200, Concat(Ack(), Bytes(decode.begin(), decode.begin() + static_cast<long>(row.cut))));
        if (row.cut < decode.size()) os->QueueAt(start + 210, Bytes(decode.begin() + static_cast<long>(row.cut), decode.end()));
        EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
        EXPECT_EQ(Text16(State().result.Data), Units("CODE-39/URL.EXAMPLE"));
        EXPECT_EQ(os->elapsed - start, 200u + row.taken);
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
        EXPECT_EQ(os->elapsed - start, 100u * (2 + row.polled));
    }
}

// However the line hands the bytes over (one at a time, a UART's FIFO, a
// USB adapter's bursts), the decode is delivered as soon as its last byte is
// readable, and the system counts the bytes for the wait: a handful of
// waits for the longest packet, never one a byte.
TEST_F(ScanCycle, LongestDecodeUnderEveryArrival) {
    std::string data;
    for (int i = 0; i < 250; ++i) data.push_back(static_cast<char>(0x20 + i % 95));
    const Bytes decode = Decode(0x1C, data);  // QR Code, 257 bytes: 268 ms at 9600 baud
    struct Row {
        const char* legend;
        size_t burst;    // bytes the line hands over at once
        uint64_t every;  // milliseconds from one burst to the next
    };
    const Row rows[] = {
        {"one byte at a time", 1, 1},
        {"in tens", 10, 10},
        {"a 14-byte FIFO", 14, 15},
        {"a USB adapter: 62 bytes every 16 ms", 62, 16},
        {"all at once", 257, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        State().result = DECODE_RESULT{};
        std::vector<std::pair<uint64_t, Bytes>> arrivals;
        uint64_t at = 100;
        for (size_t from = 0; from < decode.size(); from += row.burst, at += row.every) {
            const size_t to = std::min(decode.size(), from + row.burst);
            arrivals.push_back({at, Bytes(decode.begin() + static_cast<long>(from), decode.begin() + static_cast<long>(to))});
        }
        const uint64_t last = arrivals.back().first;
        EXPECT_EQ(ScanWith(arrivals), 1);
        const DECODE_RESULT& record = State().result;
        EXPECT_EQ(Text16(record.RawData), Units(data));
        EXPECT_EQ(record.DataLength, 251);
        EXPECT_EQ(MillisecondsOfScan(), 200u + last);
        EXPECT_LE(WaitsOfScan(), 1 + 8);
        // No pause but start decode's wake-up pause.
        EXPECT_EQ(os->Count(Op::Pause), 1);
    }
}

// A packet that cannot be read is asked for again once the line has been
// quiet, and the engine's resend is taken: one bad byte no longer fails the
// scan. The record is touched by a whole decode only.
TEST_F(ScanCycle, UnreadablePacketIsAskedForAgainAndTheResendTaken) {
    Bytes badChecksum = kUpcA;
    badChecksum.back() ^= 0xFF;
    struct Row {
        const char* legend;
        std::vector<std::pair<uint64_t, Bytes>> arrivals;  // into the scan; the resend comes at 300
    };
    const Row rows[] = {
        {"bad checksum", {{100, badChecksum}}},
        {"bad checksum in a split packet",
         {{100, Bytes(badChecksum.begin(), badChecksum.begin() + 4)}, {110, Bytes(badChecksum.begin() + 4, badChecksum.end())}}},
        {"acknowledgement with a bad checksum, then the decode", {{100, Concat({{0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2D}, kUpcA})}}},
        {"length byte below 4", {{100, {0x02, 0xF3, 0x00, 0x00}}}},
        {"decode without a code type", {{100, EnginePacket(0xF3, {})}}},
        {"a noise byte before the decode", {{100, Concat({Bytes{0x01}, kUpcA})}}},
        {"a noise byte read as a long length swallows the decode", {{100, Concat({Bytes{0x6A}, kUpcA})}}},
        {"half a decode, then silence", {{100, Bytes(kUpcA.begin(), kUpcA.begin() + 6)}}},
    };
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        PoisonedRecord();
        std::vector<std::pair<uint64_t, Bytes>> arrivals = row.arrivals;
        arrivals.push_back({300, Resent(kUpcA)});
        EXPECT_EQ(ScanWith(arrivals), 1);
        EXPECT_EQ(Text16(State().result.Data), Units("012345"));
        EXPECT_EQ(AfterStartDecode(), Concat({Woken(kHostAskAgain), Woken(kHostAck)}));
        EXPECT_EQ(MillisecondsOfScan(), 200u + 300u);
        EXPECT_EQ(SoundsPlayed(), std::vector<Text16>{Units("ok.wav")});
    }
}

// At most two refusals for one packet: a third unreadable sending ends the
// scan as malformed, the engine told to stop, the record untouched.
TEST_F(ScanCycle, PacketUnreadableThreeTimesEndsTheScanAndTouchesNothing) {
    const auto corrupted = [](Bytes bytes) {
        bytes[7] ^= 0x01;
        return bytes;
    };
    SetSounds("ok.wav", "fail.wav");
    const DECODE_RESULT before = PoisonedRecord();
    const Bytes resentCorrupted = corrupted(Resent(kUpcA));
    EXPECT_EQ(ScanWith({{100, corrupted(kUpcA)}, {200, resentCorrupted}, {300, resentCorrupted}}), 0);
    EXPECT_EQ(AfterStartDecode(), Concat({Woken(kHostAskAgain), Woken(kHostAskAgain), Woken(kStopDecode)}));
    EXPECT_EQ(MillisecondsOfScan(), 200u + 350u);  // the line quiet 50 ms after the third
    EXPECT_TRUE(SoundsPlayed().empty());
    EXPECT_EQ(std::memcmp(&before, &State().result, sizeof before), 0);
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureMalformed);
}

// Asked for again, an engine that never resends is waited for as long as it
// takes to resend (2 s, a packet's time, 300 ms), past the time-out; then
// the scan is malformed: bytes came that never made a packet.
TEST_F(ScanCycle, PacketAskedForAgainThatNeverComesEndsAsMalformed) {
    State().settings.scanTimeout = 500;
    SetSounds("ok.wav", "fail.wav");
    EXPECT_EQ(ScanWith({{100, {0x0B, 0xF3, 0x00}}}), 0);
    // Ten bytes missing: the line is quiet at 150, the packet asked for
    // again then, and waited for until 150 + 2568.
    EXPECT_EQ(MillisecondsOfScan(), 200u + 150u + 2568u);
    EXPECT_EQ(AfterStartDecode(), Concat({Woken(kHostAskAgain), Woken(kStopDecode)}));
    EXPECT_TRUE(SoundsPlayed().empty());
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureMalformed);
}

TEST_F(ScanCycle, ChattyEngineStillDelivers) {
    State().settings.scanTimeout = 5000;
    std::vector<Bytes> polls(30, Concat({Ack(), EnginePacket(0xF6, {0x01}), Nak()}));
    polls.push_back(Concat({EnginePacket(0xF6, {0x02}), kUpcA, Ack()}));
    EXPECT_EQ(Scan(polls), 1);
    EXPECT_EQ(Text16(State().result.Data), Units("012345"));
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 31));
    // Every event acknowledged, the engine's own answers not, then the decode.
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 31 + 1));
}

TEST_F(ScanCycle, StartDecodeNotAcknowledgedSendsStopDecodeAndFails) {
    struct Row {
        const char* legend;
        Bytes stopReply;
    };
    const Row rows[] = {{"stop decode denied too", Nak()}, {"stop decode acknowledged", Ack()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        const uint64_t start = os->elapsed;
        os->QueueAt(start + 100 * 2, Nak());
        os->QueueAt(start + 100 * 4, row.stopReply);
        EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
        EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kStopDecode)}));
        EXPECT_EQ(os->elapsed - start, 400u);
        EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureRefused);
    }
}

// Each way start decode is not taken has its own reason: a disabled engine
// denies it (refused), an engine may not know it, or nothing answers.
TEST_F(ScanCycle, StartDecodeNotTakenSaysWhy) {
    struct Row {
        const char* legend;
        Bytes reply;
        vexa::platform::Failure why;
    };
    const Row rows[] = {
        {"denied", Nak(), vexa::platform::kFailureRefused},
        {"unknown to the engine", EnginePacket(vexa::kOpcodeNegativeAcknowledge, {vexa::kNakBadContext}),
         vexa::platform::kFailureUnknownCommand},
        {"no answer", {}, vexa::platform::kFailureNoAnswer},
        {"noise", {0x01, 0x02, 0x03}, vexa::platform::kFailureNoValidReply},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        if (!row.reply.empty()) os->QueueAt(os->elapsed + 150, row.reply);
        EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
        EXPECT_EQ(os->lastError, 1000 + row.why);
        os->Pause(300);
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
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureRefused);
}

// A decode the engine begins just before the time-out is read to its end,
// or to a quiet line (50 ms with no byte).
TEST_F(ScanCycle, DecodeArrivingAtTheTimeOutIsReadToItsEnd) {
    const Bytes longest = Decode(0x1C, std::string(250, 'Q'));  // 257 bytes
    const Bytes head(longest.begin(), longest.begin() + 100);
    const Bytes tail(longest.begin() + 100, longest.end());
    struct Row {
        const char* legend;
        uint64_t tailAt;  // into the scan; 0: never
        int result;
        uint64_t endsAt;  // into the scan
    };
    const Row rows[] = {
        {"the rest 20 ms later", 320, 1, 320},
        {"the rest 40 ms later", 340, 1, 340},
        {"the rest never: asked for again, then waited for", 0, 0, 350 + 2568},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        State().settings.scanTimeout = 300;
        std::vector<std::pair<uint64_t, Bytes>> arrivals = {{300, head}};
        if (row.tailAt != 0) arrivals.push_back({row.tailAt, tail});
        EXPECT_EQ(ScanWith(arrivals), row.result);
        EXPECT_EQ(MillisecondsOfScan(), 200u + row.endsAt);
        if (row.result == 1) {
            EXPECT_EQ(Text16(State().result.RawData), Units(std::string(250, 'Q')));
        }
    }
}

// The time-out is a time on the clock: a wait that overruns (a scheduler's
// lateness, or a signal) is not followed by another.
TEST_F(ScanCycle, TimeOutIsADeadlineOnTheClock) {
    State().settings.scanTimeout = 900;
    os->oversleep = 50;
    EXPECT_EQ(Scan({}), 0);
    EXPECT_EQ(WaitsOfScan(), 1 + 1);  // the reply window's, then the scan's
    // The wake-up pause and the scan's wait each overran by 50 ms.
    EXPECT_EQ(MillisecondsOfScan(), 200u + 900u + 50u);
}

// A wait ends when what it waits for arrives: a decode 37 ms into the scan
// is delivered at 37 ms, not at the next tenth of a second.
TEST_F(ScanCycle, DecodeQueuedMidWaitEndsTheWait) {
    const uint64_t start = os->elapsed;
    os->QueueAt(start + 200, Ack());
    os->QueueAt(start + 200 + 37, kUpcA);
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(desktop.Count(DesktopOp::TypeText), 1);
    EXPECT_EQ(os->elapsed - start, 200u + 37u);
}

// The clock wraps at 2^32 ms (49.7 days), as GetTickCount does: a scan that
// spans the wrap waits its time-out and no more.
TEST_F(ScanCycle, ClockThatWrapsMidScanChangesNothing) {
    State().settings.scanTimeout = 1000;
    os->clockStart = 0xFFFFFFFFu - 700 - static_cast<VEXA_ULONG>(os->elapsed);
    EXPECT_EQ(Scan({}), 0);
    EXPECT_EQ(MillisecondsOfScan(), 200u + 1000u);
    EXPECT_EQ(WaitsOfScan(), 1 + 1);

    os.ClearCalls();
    State().settings.scanTimeout = 9900;
    std::vector<Bytes> polls(50);
    polls.back() = kUpcA;
    EXPECT_EQ(Scan(polls), 1);
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 50));
}

TEST_F(ScanCycle, DeliveryThroughTheScan) {
    struct Row {
        const char* legend;
        VEXA_ULONG type;
        bool clipboardFails;
        int result;
        bool acknowledged;  // else denied: the engine drops it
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
        os.ClearCalls();
        State().result = DECODE_RESULT{};
        State().settings.resultType = row.type;
        State().settings.resultTarget = nullptr;
        desktop.clipboardFails = row.clipboardFails;
        EXPECT_EQ(Scan({kUpcA}), row.result);
        // The record holds the decode either way.
        EXPECT_EQ(Text16(State().result.Data), Units("012345"));
        EXPECT_EQ(AfterStartDecode(), row.acknowledged ? Woken(kHostAck) : Woken(kHostDeny));
        EXPECT_EQ(SoundsPlayed().size(), row.acknowledged ? 1u : 0u);
        EXPECT_EQ(desktop.Count(DesktopOp::PostNotification), 0);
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

// The scan during which the device goes away ends at its time-out, as on a
// silent line, nothing spinning; from then on every call that needs the
// device fails at once, for its own reason, until Init opens it anew.
TEST_F(ScanCycle, VanishedDeviceEndsAtTheTimeOutThenFailsAtOnce) {
    SetSounds("ok.wav", "fail.wav");
    os->QueueNow(kUpcA);
    os->deviceVanished = true;
    const uint64_t start = os->elapsed;
    vexa::Receiver receiver(State().answered, 9600);
    receiver.StartScan(os->NowMilliseconds(), 300);
    EXPECT_EQ(vexa::RunScanCycle(State(), receiver), 0);
    EXPECT_EQ(os->elapsed - start, 300u);
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureDeviceGone);
    EXPECT_TRUE(SoundsPlayed().empty());
    EXPECT_TRUE(os->Written().empty());

    os.ClearCalls();
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureDeviceGone);
    EXPECT_EQ(os->Ops(), std::vector<Op>(2, Op::ReportFailure));

    // Init opens it anew, under the same name.
    os->deviceVanished = false;
    os->AcknowledgeCommands(true);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(os->Count(Op::SerialClose), 1);
    EXPECT_EQ(os->Count(Op::SerialOpen), 1);
}

TEST_F(ScanCycle, ZeroTimeOutPollsNever) {
    os->QueueNow(kUpcA);
    vexa::Receiver receiver(State().answered, 9600);
    receiver.StartScan(os->NowMilliseconds(), 0);
    EXPECT_EQ(vexa::RunScanCycle(State(), receiver), 0);
    EXPECT_EQ(os->Count(Op::Pause) + os->Count(Op::WaitForInput), 0);
}

TEST(ScanWithoutLink, ClosedLinkFailsAtOnce) {
    ScopedTestPlatform os;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(os->Ops(), std::vector<Op>{Op::ReportFailure});
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureLinkClosed);

    os->AcknowledgeCommands(true);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    os.ClearCalls();
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(os->Ops(), std::vector<Op>{Op::ReportFailure});
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureLinkClosed);
}

// Decodes in parts ---------------------------------------------------------

using ScanInParts = ScanCycle;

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
    // awake, so no acknowledgement has a wake-up pause.
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 4));
    EXPECT_EQ(MillisecondsOfScan(), 100u * (2 + 4));
    EXPECT_EQ(desktop.Texts(DesktopOp::TypeText), std::vector<Text16>{Text16(data.begin(), data.end())});
}

// The engine resends a part it hears no answer to after 2 s: each next part
// is waited for that long, a packet's time and 300 ms, past the time-out.
TEST_F(ScanInParts, PartsRunPastTheScanTimeOutAsLongAsEachComesWithinTheEnginesResendWait) {
    State().settings.scanTimeout = 200;
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(3900));
    ASSERT_EQ(parts.size(), 16u);
    std::vector<Bytes> polls;
    for (const Bytes& part : parts) {
        polls.push_back(part);
        polls.insert(polls.end(), 24, Bytes{});  // 2.5 s from one part to the next
    }
    ASSERT_EQ(Scan(polls), 1);
    EXPECT_EQ(State().result.DataLength, 3901);
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 16));
}

TEST_F(ScanInParts, EngineThatStopsHalfwayFailsTheScanOnceItsResendIsOverdue) {
    State().settings.scanTimeout = 1000;
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(1000));
    std::vector<Bytes> polls = {parts[0]};
    polls.insert(polls.end(), 27, Bytes{});
    polls.push_back(parts[1]);  // 2800 ms after the first: too late
    const DECODE_RESULT before = PoisonedRecord();
    SetSounds("ok.wav", "fail.wav");
    EXPECT_EQ(Scan(polls), 0);
    // The first part came 100 ms into the scan; the next was due by 2668.
    EXPECT_EQ(MillisecondsOfScan(), 200u + 100u + 2568u);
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
        Bytes refusal;     // denied: it cannot be whole; asked for again: it could not be read
    };
    const Row rows[] = {
        {"more than 3900 data bytes", DecodeParts(0x1C, Numbered(3901)), 15, kHostDeny},
        {"a part of another code type", {four[0], otherType}, 1, kHostDeny},
        {"a corrupted middle part never sent again", {four[0], corrupted}, 1, kHostAskAgain},
    };
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        const DECODE_RESULT before = PoisonedRecord();
        EXPECT_EQ(Scan(row.polls), 0);
        EXPECT_EQ(AfterStartDecode(),
                  Concat({Times(Woken(kHostAck), row.acknowledged), Woken(row.refusal), Woken(kStopDecode)}));
        EXPECT_EQ(std::memcmp(&before, &State().result, sizeof before), 0);
        EXPECT_EQ(desktop.Count(DesktopOp::TypeText), 0);
        EXPECT_TRUE(SoundsPlayed().empty());

        os.ClearCalls();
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
    EXPECT_EQ(os->elapsed - start, 200u);  // taken with the reply: no poll
}

TEST_F(ScanInParts, PartRightBehindTheAcknowledgementIsAcknowledged) {
    const std::vector<Bytes> parts = DecodeParts(0x1C, Numbered(400));
    ASSERT_EQ(Scan({parts[1]}, parts[0]), 1);
    EXPECT_EQ(State().result.DataLength, 401);
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 2));
}

// Resends ------------------------------------------------------------------

// Before, an engine that resent part 1 (its acknowledgement lost on the
// line) got it appended twice: 851 bytes delivered for 600.
TEST_F(ScanInParts, PartResentAfterALostAcknowledgementIsAnsweredAgainAndAddsNothing) {
    const Bytes data = Numbered(600);
    const std::vector<Bytes> parts = DecodeParts(0x1C, data, 250);
    ASSERT_EQ(ScanWith({{100, parts[0]}, {2100, Resent(parts[0])}, {2150, parts[1]}, {2200, parts[2]}}), 1);
    EXPECT_EQ(State().result.DataLength, 601);
    EXPECT_EQ(Text16(State().result.RawData, 600), Text16(data.begin(), data.end()));
    EXPECT_EQ(AfterStartDecode(), Times(Woken(kHostAck), 4));
}

// The last decode answered is answered again when the engine resends it,
// even in the next scan, before or after its start-decode acknowledgement;
// it is not delivered twice.
TEST_F(ScanCycle, DecodeResentIntoTheNextScanIsAnsweredAgainNotDeliveredAgain) {
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    State().settings.scanTimeout = 500;
    struct Row {
        const char* legend;
        bool beforeTheAcknowledgement;
    };
    const Row rows[] = {{"behind the start-decode acknowledgement", false},
                        {"before the start-decode acknowledgement", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        ASSERT_EQ(Scan({kUpcA}), 1);
        os.ClearCalls();
        const uint64_t start = os->elapsed;
        os->QueueAt(start + 200, row.beforeTheAcknowledgement ? Concat(Resent(kUpcA), Ack()) : Concat(Ack(), Resent(kUpcA)));
        EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
        EXPECT_EQ(desktop.Count(DesktopOp::TypeText), 0);
        EXPECT_EQ(os->Written(), Concat({Woken(kStartDecode), Woken(kHostAck), Woken(kStopDecode)}));
        EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNoDecode);
    }
}

// A decode that could not be delivered is denied, so that the engine drops
// it; sent again all the same, it is denied again, not delivered.
TEST_F(ScanCycle, UndeliveredDecodeIsDeniedAndStaysDenied) {
    State().settings.resultType = RESULT_TYPE_CLIPBOARD;
    desktop.clipboardFails = true;
    ASSERT_EQ(Scan({kUpcA}), 0);
    EXPECT_EQ(AfterStartDecode(), Woken(kHostDeny));
    os.ClearCalls();
    desktop.clipboardFails = false;
    State().settings.scanTimeout = 300;
    EXPECT_EQ(ScanWith({{10, Resent(kUpcA)}}), 0);
    EXPECT_EQ(AfterStartDecode(), Concat({Woken(kHostDeny), Woken(kStopDecode)}));
    EXPECT_EQ(desktop.Count(DesktopOp::Clipboard), 0);
}

// Key strokes are answered once the display has taken the first keys, so
// that a long typing never outlasts the engine's patience; a typing that
// fails after that still makes the scan 0, with its reason. Keys that are
// never taken leave the decode denied.
TEST_F(ScanCycle, KeyStrokesAreAnsweredAtTheFirstKeys) {
    struct Row {
        const char* legend;
        bool failsAtOnce;
        bool failsLater;
        int result;
        Bytes answer;
    };
    const Row rows[] = {
        {"typed whole", false, false, 1, kHostAck},
        {"the typing fails after the first keys", false, true, 0, kHostAck},
        {"no key is taken", true, false, 0, kHostDeny},
    };
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    SetSounds("ok.wav", "fail.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        os.ClearCalls();
        desktop.keysFail = row.failsAtOnce;
        desktop.keysFailLater = row.failsLater;
        EXPECT_EQ(Scan({kUpcA}), row.result);
        EXPECT_EQ(AfterStartDecode(), Woken(row.answer));
        ASSERT_EQ(desktop.Count(DesktopOp::TypeText), 1);
        // The double takes the first keys as the typing begins: the answer
        // goes then, and nothing after it.
        EXPECT_EQ(os->WrittenAfter(desktop.calls.front().sequence), Woken(row.answer));
        EXPECT_EQ(SoundsPlayed().size(), row.result == 1 ? 1u : 0u);
        if (row.result == 0) {
            EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNotDelivered);
        }
    }
}

// A delivery that fails says why, as the desktop told it: an application
// with nowhere to deliver learns that, not "no such device".
TEST_F(ScanCycle, ADeliveryThatFailsSaysWhy) {
    struct Row {
        vexa::delivery::DeliveryOutcome outcome;
        vexa::platform::Failure why;
    };
    const Row rows[] = {
        {vexa::delivery::kNoDesktop, vexa::platform::kFailureNoDesktop},
        {vexa::delivery::kNoClipboardProgram, vexa::platform::kFailureNoClipboardProgram},
        {vexa::delivery::kNotTypable, vexa::platform::kFailureNotTypable},
        {vexa::delivery::kNotTaken, vexa::platform::kFailureNotDelivered},
    };
    State().settings.resultType = RESULT_TYPE_KEYBOARD;
    desktop.keysFail = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outcome);
        os.ClearCalls();
        desktop.failsWith = row.outcome;
        EXPECT_EQ(Scan({kUpcA}), 0);
        EXPECT_EQ(os->lastError, 1000 + row.why);
        EXPECT_EQ(AfterStartDecode(), Woken(kHostDeny));
    }
}

}  // namespace
