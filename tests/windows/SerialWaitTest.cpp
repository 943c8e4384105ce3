// The Win32 backend's wait for input on Wine's COM3, against the virtual
// engine: the backend is built into this program and driven directly, so
// that each case is set up exactly, its calls to Windows seen by the
// recorders (Win32CallRecorder.h) in this program's import table. The wait
// reads the bytes still wanted of a packet with one ReadFile under a total
// read time-out of the wait, which completes as soon as they are in; what it
// read is held, counted as queued and handed out first.
//
// The engine's tests see Wine's driver do it; the played line's, where the
// recorders stand in for the driver, check the arithmetic exactly. No
// assertion on the clock: the recorders see each read's outcome, and the
// tick count is scripted where the arithmetic of the wait is checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoadedLibrary.h"
#include "Packets.h"
#include "Win32CallRecorder.h"
#include "platform/Platform.h"

namespace vexa::wine {
namespace {

using platform::InputWait;
using platform::kDeviceGone;
using platform::kInputQueued;
using platform::kWaitOver;

platform::Platform& Backend() { return platform::Native(); }

// The engine's decode of kBarcode, a Code 128 (0x03): its packet as it must come.
Bytes DecodeOfTheBarcode() {
    const std::wstring barcode = kBarcode;
    return packets::Decode(0x03, Bytes(barcode.begin(), barcode.end()));
}

// An acknowledgement carries no payload.
constexpr DWORD kAckSize = kHeaderBytes + kChecksumBytes;
// Long enough for any answer of the engine's on a loaded machine, shorter
// than the engine waits before it resends a decode it heard no answer to.
constexpr VEXA_ULONG kLongWait = 1500;

// Port 3 opened, set up and emptied as Init does it, with the recorders in
// this program's import table, and the engine told to send decodes as
// packets; closed afterwards.
class SerialWait : public ::testing::Test {
protected:
    void SetUp() override {
        calls_ = std::make_unique<RecordedCalls>(GetModuleHandleW(nullptr));
        ASSERT_TRUE(calls_->Records({"CreateFileW", "SetCommTimeouts", "WriteFile", "ReadFile", "ClearCommError",
                                     "PurgeComm", "Sleep", "GetTickCount"}))
            << "an import of this program was not found";
        device_ = Backend().SerialOpen(L"", 3);
        ASSERT_NE(device_, nullptr) << "no engine on COM3";
        ASSERT_TRUE(Backend().SerialConfigure(device_, 9600));
        Backend().SerialSetTimeouts(device_);
        Backend().SerialDiscardInput(device_);
        Write(packets::Woken(packets::kInit));
        Bytes ack;
        ASSERT_TRUE(WaitAndReadUntil(ack, kAckSize));
        ASSERT_EQ(ack, packets::kEngineAck);
        recorded = Recorded{};
    }
    void TearDown() override {
        script = Script{};
        if (device_ != nullptr) Backend().SerialClose(device_);
        calls_.reset();
    }

    InputWait Wait(int bytesWanted, VEXA_ULONG milliseconds) {
        return Backend().SerialWaitForInput(device_, bytesWanted, milliseconds);
    }
    VEXA_INT32 Queued() { return Backend().SerialQueued(device_); }

    void Write(const Bytes& bytes) {
        for (unsigned char byte : bytes) ASSERT_TRUE(Backend().SerialWriteByte(device_, byte));
    }

    // What is queued, as the link reads it.
    Bytes ReadQueued() {
        Bytes bytes(static_cast<size_t>(Queued()));
        if (bytes.empty()) return bytes;
        const VEXA_INT32 got = Backend().SerialRead(device_, bytes.data(), static_cast<VEXA_INT32>(bytes.size()));
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

    // Waits for the bytes still wanted of `size` and reads them onto `line`,
    // as the link does, within a generous number of waits.
    bool WaitAndReadUntil(Bytes& line, size_t size) {
        for (int wait = 0; wait < 20 && line.size() < size; ++wait) {
            if (Wait(static_cast<int>(size - line.size()), kLongWait) == kDeviceGone) break;
            const Bytes more = ReadQueued();
            line.insert(line.end(), more.begin(), more.end());
        }
        return line.size() >= size;
    }

    // Tells the engine its decode was taken, so that it never resends it
    // into a later test.
    void AnswerTheDecode() { Write(packets::Woken(packets::kHostAck)); }

    platform::SerialHandle device_ = nullptr;

private:
    std::unique_ptr<RecordedCalls> calls_;
};

// --- Wine's driver under the engine ------------------------------------------------

// The acknowledgement and the decode behind it, waited for as the link waits:
// the bytes still wanted of each packet. Each wait that reads reads once,
// exactly the bytes it still wants, however many the driver already holds,
// and ends with them all in, sleeping nothing after.
TEST_F(SerialWait, EachWaitReadsTheBytesStillWantedOnceAndEndsWhenTheLastIsIn) {
    script.writeAsAWaitReads = packets::Woken(packets::kStartDecode);
    EXPECT_EQ(Wait(kAckSize, kLongWait), kInputQueued);
    ASSERT_EQ(recorded.reads.size(), 1u);
    EXPECT_EQ(recorded.reads[0].asked, kAckSize);
    EXPECT_EQ(recorded.reads[0].got, kAckSize);
    // Held, counted as queued, and handed out first.
    EXPECT_EQ(Queued(), static_cast<VEXA_INT32>(recorded.lastQueued + kAckSize));
    Bytes line = ReadQueued();
    ASSERT_GE(line.size(), kAckSize);
    EXPECT_EQ(Bytes(line.begin(), line.begin() + kAckSize), packets::kEngineAck);

    Bytes decode(line.begin() + kAckSize, line.end());
    ASSERT_TRUE(WaitAndReadUntil(decode, 1)) << "no decode";
    const size_t size = decode[0] + kChecksumBytes;
    const size_t stillWanted = size - decode.size();
    recorded = Recorded{};
    ASSERT_TRUE(WaitAndReadUntil(decode, size));
    EXPECT_EQ(decode, DecodeOfTheBarcode());
    // The rest of the decode in one read: the wait's, of what was still
    // wanted, or, when the driver held it all already, the link's of it.
    ASSERT_EQ(recorded.reads.size(), 1u);
    const Read& read = recorded.reads[0];
    EXPECT_EQ(read.got, read.asked);
    if (read.asked > read.queuedBefore) {
        EXPECT_EQ(read.asked, stillWanted);
    } else {
        EXPECT_EQ(read.asked, read.queuedBefore);
    }
    EXPECT_TRUE(recorded.sleeps.empty());
    AnswerTheDecode();
}

// Waiting for one byte more than the engine sends: the read takes what came
// and its time-out ends it; the wait is over with the bytes held, counted as
// queued and handed out first, ahead of the driver's.
TEST_F(SerialWait, WaitThatGetsSomeButNotAllIsOverWithThemHeld) {
    const Bytes answer = packets::Concat(packets::kEngineAck, DecodeOfTheBarcode());
    script.writeAsAWaitReads = packets::Woken(packets::kStartDecode);
    const DWORD wanted = static_cast<DWORD>(answer.size() + 1);
    EXPECT_EQ(Wait(static_cast<int>(wanted), kLongWait), kWaitOver);
    ASSERT_EQ(recorded.reads.size(), 1u);
    EXPECT_EQ(recorded.reads[0].asked, wanted);
    const DWORD held = recorded.reads[0].got;
    ASSERT_GT(held, 0u) << "the engine did not answer within the wait";
    EXPECT_LT(held, wanted);
    EXPECT_TRUE(recorded.sleeps.empty()) << "a wait that read something sleeps nothing";
    EXPECT_EQ(Queued(), static_cast<VEXA_INT32>(recorded.lastQueued + held));

    Bytes line;
    ASSERT_TRUE(WaitAndReadUntil(line, answer.size()));
    EXPECT_EQ(line, answer);
    AnswerTheDecode();
}

TEST_F(SerialWait, ReadTimeoutIsTheWaitAndIsSetOnlyWhenTheWaitChanges) {
    // The set-up's waits were longer; the line is silent.
    struct Row {
        int wanted;
        VEXA_ULONG wait;
        std::vector<DWORD> constantsSet;
        std::vector<DWORD> readsAsked;
    };
    const Row rows[] = {
        {1, 100, {100}, {1}},
        {6, 100, {}, {6}},
        {6, 40, {40}, {6}},
        {200, 40, {}, {200}},
        {300, 100, {100}, {255}},  // a driver's wake-up threshold is a byte
        {0, 100, {}, {1}},
        // No wait: nothing read (with every read time-out 0, a read would
        // wait for its bytes forever), nothing set.
        {6, 0, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        SCOPED_TRACE(row.wait);
        recorded = Recorded{};
        EXPECT_EQ(Wait(row.wanted, row.wait), kWaitOver);
        std::vector<DWORD> constants;
        for (const COMMTIMEOUTS& timeouts : recorded.timeouts) {
            EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
            EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
            EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 1u);
            EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 100u);
            constants.push_back(timeouts.ReadTotalTimeoutConstant);
        }
        EXPECT_EQ(constants, row.constantsSet);
        std::vector<DWORD> asked;
        for (const Read& read : recorded.reads) {
            asked.push_back(read.asked);
            EXPECT_EQ(read.got, 0u);
            EXPECT_EQ(read.timeouts.ReadTotalTimeoutConstant, row.wait);
        }
        EXPECT_EQ(asked, row.readsAsked);
    }
    EXPECT_EQ(Queued(), 0);
}

TEST_F(SerialWait, DiscardingInputDropsTheBytesHeld) {
    const Bytes answer = packets::Concat(packets::kEngineAck, DecodeOfTheBarcode());
    script.writeAsAWaitReads = packets::Woken(packets::kStartDecode);
    // The acknowledgement, held by a wait for more than it; the decode comes
    // after the engine's delay (150 ms).
    EXPECT_EQ(Wait(static_cast<int>(kAckSize + 1), 100), kWaitOver);
    ASSERT_EQ(recorded.reads.size(), 1u);
    const DWORD held = recorded.reads[0].got;
    ASSERT_GT(held, 0u) << "the engine did not answer within the wait";

    Backend().SerialDiscardInput(device_);
    EXPECT_EQ(Queued(), static_cast<VEXA_INT32>(recorded.lastQueued));
    // What comes after is the rest of the answer, never the bytes held.
    Bytes line;
    ASSERT_TRUE(WaitAndReadUntil(line, DecodeOfTheBarcode().size()));
    while (Wait(1, 300) == kInputQueued) {
        const Bytes more = ReadQueued();
        line.insert(line.end(), more.begin(), more.end());
    }
    EXPECT_EQ(line, Bytes(answer.end() - static_cast<std::ptrdiff_t>(line.size()), answer.end()));
    EXPECT_LE(line.size(), answer.size() - held);
    AnswerTheDecode();
}

// --- A played line: the arithmetic exactly ------------------------------------------

// `count` bytes counting up from `first`.
Bytes Counting(size_t count, unsigned char first) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

using PlayedWait = SerialWait;

// A wait reads the bytes still wanted less those it holds; a burst that
// completes them ends it at once, however large, and what a wait leaves
// short is held until read or dropped, ahead of the driver's bytes.
TEST_F(PlayedWait, ReadsAskForTheBytesStillWantedLessThoseHeld) {
    script.linePlayed = true;
    script.line.queued = Counting(3, 1);
    script.line.bursts = {Counting(4, 4)};
    EXPECT_EQ(Wait(10, 1000), kWaitOver) << "seven of ten came";
    ASSERT_EQ(recorded.reads.size(), 1u);
    EXPECT_EQ(recorded.reads[0].asked, 10u);
    EXPECT_EQ(recorded.reads[0].got, 7u);
    EXPECT_EQ(Queued(), 7);

    recorded = Recorded{};
    script.line.bursts = {Counting(2, 8), Counting(5, 10)};
    EXPECT_EQ(Wait(10, 1000), kInputQueued) << "the rest, in a burst larger than wanted";
    ASSERT_EQ(recorded.reads.size(), 1u);
    EXPECT_EQ(recorded.reads[0].asked, 3u);
    EXPECT_EQ(recorded.reads[0].got, 3u);
    EXPECT_EQ(script.line.queued.size(), 4u) << "the rest of the burst stays with the driver";
    EXPECT_EQ(Queued(), 14);

    recorded = Recorded{};
    EXPECT_EQ(Wait(12, 1000), kInputQueued) << "held and queued, twelve are in";
    EXPECT_TRUE(recorded.reads.empty());

    // Handed out first, then no more than the driver holds.
    unsigned char buffer[20] = {};
    ASSERT_EQ(Backend().SerialRead(device_, buffer, 5), 5);
    EXPECT_EQ(Bytes(buffer, buffer + 5), Counting(5, 1));
    EXPECT_TRUE(recorded.reads.empty()) << "the bytes held were enough";
    EXPECT_EQ(Queued(), 9);
    ASSERT_EQ(Backend().SerialRead(device_, buffer, 20), 9);
    EXPECT_EQ(Bytes(buffer, buffer + 9), Counting(9, 6));
    ASSERT_EQ(recorded.reads.size(), 1u);
    EXPECT_EQ(recorded.reads[0].asked, 4u);
    EXPECT_EQ(Queued(), 0);
    EXPECT_TRUE(recorded.sleeps.empty());
}

// However many bytes were waited for, a burst that brings them ends the wait
// with one read of them; a count outside a driver's range is brought to it.
TEST_F(PlayedWait, BurstThatCompletesThePacketEndsTheWaitWhateverWasWaitedFor) {
    script.linePlayed = true;
    struct Row {
        int wanted;
        size_t burst;
        DWORD asked;
    };
    const Row rows[] = {
        {1, 22, 1}, {6, 22, 6}, {22, 22, 22}, {255, 255, 255}, {300, 255, 255}, {0, 1, 1}, {-4, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        recorded = Recorded{};
        script.line.bursts = {Counting(row.burst, 0x40)};
        EXPECT_EQ(Wait(row.wanted, 9900), kInputQueued);
        ASSERT_EQ(recorded.reads.size(), 1u);
        EXPECT_EQ(recorded.reads[0].asked, row.asked);
        EXPECT_EQ(recorded.reads[0].got, row.asked);
        EXPECT_EQ(recorded.reads[0].timeouts.ReadTotalTimeoutConstant, 9900u);
        EXPECT_TRUE(recorded.sleeps.empty());
        EXPECT_EQ(Queued(), static_cast<VEXA_INT32>(row.burst));
        EXPECT_EQ(ReadQueued(), Counting(row.burst, 0x40));
    }
}

// A read that comes back with nothing before its time-out, as a driver's
// may, leaves the rest of the wait to sleep, by the tick count and across
// its wrap, so that nothing spins; a clock at or past the end of the wait
// sleeps nothing.
TEST_F(PlayedWait, WaitThatReadsNothingSleepsOutTheRestByTheTickCount) {
    script.linePlayed = true;
    struct Row {
        DWORD started;
        DWORD ended;
        std::vector<DWORD> sleeps;
    };
    const Row rows[] = {
        {1000, 1030, {70}},
        {0xFFFFFFF0u, 0x0000000Eu, {70}},
        {1000, 1000, {100}},
        {1000, 1099, {1}},
        {1000, 1100, {}},
        {0xFFFFFFF0u, 0x00000100u, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.started);
        SCOPED_TRACE(row.ended);
        recorded = Recorded{};
        script.ticks = {row.started, row.ended};
        EXPECT_EQ(Wait(6, 100), kWaitOver);
        EXPECT_TRUE(script.ticks.empty()) << "the wait did not read the clock twice";
        ASSERT_EQ(recorded.reads.size(), 1u);
        EXPECT_EQ(recorded.reads[0].got, 0u);
        EXPECT_EQ(recorded.sleeps, row.sleeps);
    }
}

// A device that has gone away makes ClearCommError fail: the wait says so
// at once, before it reads or after a read it ended; nothing is slept and
// nothing read again. Bytes read before it went are still handed out.
TEST_F(PlayedWait, VanishedDeviceIsGoneAtOnce) {
    script.linePlayed = true;
    struct Row {
        const char* legend;
        bool goneBefore;
        std::deque<Bytes> bursts;  // what came before it went, while the wait read
        InputWait outcome;
        size_t reads;
        VEXA_INT32 held;
    };
    const Row rows[] = {
        {"gone before the wait", true, {}, kDeviceGone, 0, 0},
        {"gone while the wait read, nothing in", false, {}, kDeviceGone, 1, 0},
        {"gone while the wait read, some in", false, {Counting(2, 1)}, kWaitOver, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        recorded = Recorded{};
        script.line = PlayedLine{};
        script.line.vanished = row.goneBefore;
        script.line.vanishes = true;
        script.line.bursts = row.bursts;
        EXPECT_EQ(Wait(6, 9900), row.outcome);
        EXPECT_EQ(recorded.reads.size(), row.reads);
        EXPECT_TRUE(recorded.sleeps.empty());
        EXPECT_EQ(Queued(), row.held);
        EXPECT_EQ(ReadQueued().size(), static_cast<size_t>(row.held));
        EXPECT_TRUE(Backend().SerialGone(device_));
        // Every wait after: gone at once, nothing read, nothing slept.
        recorded = Recorded{};
        EXPECT_EQ(Wait(6, 9900), kDeviceGone);
        EXPECT_TRUE(recorded.reads.empty());
        EXPECT_TRUE(recorded.sleeps.empty());
    }
}

// --- The engine vanishes in the middle of its decode ----------------------------------

using VanishWait = SerialWait;

// Wine's terminal hangs up: the wait says the device is gone at once, every
// wait after it too, without reading or sleeping, so that nothing spins.
TEST_F(VanishWait, WaitOnAVanishedLineIsGoneAtOnce) {
    Write(packets::Woken(packets::kStartDecode));
    Bytes line;
    InputWait outcome = kInputQueued;
    for (int wait = 0; wait < 20 && outcome != kDeviceGone; ++wait) {
        outcome = Wait(static_cast<int>(kAckSize + DecodeOfTheBarcode().size() - line.size()), kLongWait);
        const Bytes more = ReadQueued();
        line.insert(line.end(), more.begin(), more.end());
    }
    ASSERT_EQ(outcome, kDeviceGone);
    ASSERT_GT(line.size(), kAckSize) << "the decode did not begin";
    ASSERT_LT(line.size(), kAckSize + DecodeOfTheBarcode().size()) << "the engine did not vanish";
    EXPECT_TRUE(Backend().SerialGone(device_));
    for (int wait = 0; wait < 3; ++wait) {
        recorded = Recorded{};
        EXPECT_EQ(Wait(6, kLongWait), kDeviceGone);
        EXPECT_TRUE(recorded.reads.empty());
        EXPECT_TRUE(recorded.sleeps.empty());
        EXPECT_EQ(Queued(), 0);
    }
}

}  // namespace
}  // namespace vexa::wine
