// The Win32 backend's wait for input on Wine's COM3, against the virtual
// engine (scripts/test-windows.sh): the backend is built into this program
// and driven directly, so that each case is set up exactly, its calls to
// Windows seen by recorders in this program's import table. No
// assertion on the clock: the recorders see each read's outcome, and the
// tick count is scripted where the arithmetic of the wait is checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ImportHooks.h"
#include "LoadedLibrary.h"
#include "Packets.h"
#include "platform/Platform.h"

namespace vexa::wine {
namespace {

using packets::Bytes;

struct Read {
    DWORD asked;
    DWORD got;
    DWORD queuedBefore;  // the driver's count ClearCommError gave last
};

// What the backend asked of Windows since the last reset.
struct Recorded {
    std::vector<COMMTIMEOUTS> timeouts;
    std::vector<Read> reads;
    std::vector<DWORD> sleeps;
    DWORD lastQueued = 0;
    // Readings GetTickCount gives before the real clock again.
    std::deque<DWORD> ticks;
    // Written to the line as the next one-byte read starts: the engine's
    // answer can then only come while the wait reads.
    Bytes writeAsTheWaitReads;
};
Recorded recorded;

decltype(&SetCommTimeouts) realSetCommTimeouts;
decltype(&ReadFile) realReadFile;
decltype(&ClearCommError) realClearCommError;
decltype(&Sleep) realSleep;
decltype(&GetTickCount) realGetTickCount;

BOOL WINAPI RecordSetCommTimeouts(HANDLE device, LPCOMMTIMEOUTS timeouts) {
    recorded.timeouts.push_back(*timeouts);
    return realSetCommTimeouts(device, timeouts);
}
BOOL WINAPI RecordReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    if (size == 1 && !recorded.writeAsTheWaitReads.empty()) {
        for (unsigned char byte : recorded.writeAsTheWaitReads) {
            DWORD sent = 0;
            WriteFile(file, &byte, 1, &sent, nullptr);
        }
        recorded.writeAsTheWaitReads.clear();
    }
    const BOOL ok = realReadFile(file, data, size, got, overlapped);
    recorded.reads.push_back(Read{size, ok && got != nullptr ? *got : 0, recorded.lastQueued});
    return ok;
}
BOOL WINAPI RecordClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) {
    const BOOL ok = realClearCommError(device, errors, status);
    recorded.lastQueued = ok && status != nullptr ? status->cbInQue : 0;
    return ok;
}
VOID WINAPI RecordSleep(DWORD milliseconds) {
    recorded.sleeps.push_back(milliseconds);
    realSleep(milliseconds);
}
DWORD WINAPI RecordGetTickCount() {
    if (recorded.ticks.empty()) return realGetTickCount();
    const DWORD tick = recorded.ticks.front();
    recorded.ticks.pop_front();
    return tick;
}

bool HookBackend() {
    const HMODULE self = GetModuleHandleW(nullptr);
    static const bool hooked =
        Hook(self, "kernel32.dll", "SetCommTimeouts", &RecordSetCommTimeouts, &realSetCommTimeouts) &&
        Hook(self, "kernel32.dll", "ReadFile", &RecordReadFile, &realReadFile) &&
        Hook(self, "kernel32.dll", "ClearCommError", &RecordClearCommError, &realClearCommError) &&
        Hook(self, "kernel32.dll", "Sleep", &RecordSleep, &realSleep) &&
        Hook(self, "kernel32.dll", "GetTickCount", &RecordGetTickCount, &realGetTickCount);
    return hooked;
}

platform::Platform& Backend() { return platform::Native(); }

// The engine's decode of kBarcode, a Code 128 (0x03): its packet as it must come.
Bytes DecodeOfTheBarcode() {
    const std::wstring barcode = kBarcode;
    return packets::Decode(0x03, Bytes(barcode.begin(), barcode.end()));
}

bool IsDecodeOfTheBarcode(const Bytes& packet) { return packet == DecodeOfTheBarcode(); }

// Port 3 opened, set up and emptied as Init does it, and the engine told to
// send decodes as packets; closed afterwards.
class SerialWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HookBackend()) << "an import of this program was not found";
        recorded = Recorded{};
        device_ = Backend().SerialOpen(L"", 3);
        ASSERT_NE(device_, nullptr) << "no engine on COM3";
        ASSERT_TRUE(Backend().SerialConfigure(device_, 9600));
        Backend().SerialSetTimeouts(device_);
        Backend().SerialDiscardInput(device_);
        Write(packets::Woken(packets::kInit));
        Bytes ack;
        ASSERT_TRUE(WaitAndReadUntil(ack, [](const Bytes& line) { return line.size() >= kAckSize; }));
        ASSERT_EQ(ack, packets::kEngineAck);
        recorded = Recorded{};
    }
    void TearDown() override {
        recorded.ticks.clear();
        recorded.writeAsTheWaitReads.clear();
        if (device_ != nullptr) Backend().SerialClose(device_);
    }

    void Write(const Bytes& bytes) {
        for (unsigned char byte : bytes) ASSERT_TRUE(Backend().SerialWriteByte(device_, byte));
    }

    // What is queued, as the link reads it.
    Bytes ReadQueued() {
        Bytes bytes(static_cast<size_t>(Backend().SerialQueued(device_)));
        if (bytes.empty()) return bytes;
        const VEXA_INT32 got = Backend().SerialRead(device_, bytes.data(), static_cast<VEXA_INT32>(bytes.size()));
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

    // Waits and reads onto `line` until `done(line)`, within a generous
    // number of waits.
    template <typename Done>
    bool WaitAndReadUntil(Bytes& line, Done done) {
        for (int wait = 0; wait < 100 && !done(line); ++wait) {
            Backend().SerialWaitForInput(device_, 1, 100);
            const Bytes more = ReadQueued();
            line.insert(line.end(), more.begin(), more.end());
        }
        return done(line);
    }

    static bool EndsWithTheDecode(const Bytes& line) {
        const size_t decode = DecodeOfTheBarcode().size();
        return line.size() >= decode && IsDecodeOfTheBarcode(Bytes(line.end() - decode, line.end()));
    }

    // The start-decode acknowledgement and the decode behind it.
    static bool AckAndDecode(const Bytes& line) {
        return line.size() > kAckSize && line.size() >= kAckSize + line[kAckSize] + kChecksumBytes;
    }

    // An acknowledgement carries no payload.
    static constexpr size_t kAckSize = kHeaderBytes + kChecksumBytes;

    platform::SerialHandle device_ = nullptr;
};

TEST_F(SerialWait, ByteArrivingMidWaitEndsItAndIsReadFirstThenTheRestAtOnce) {
    recorded.writeAsTheWaitReads = packets::Woken(packets::kStartDecode);
    Backend().SerialWaitForInput(device_, 1, 100);

    // One read of one byte, which came; nothing slept after it, and the
    // read time-out was already that of the wait.
    ASSERT_EQ(recorded.reads.size(), 1u);
    EXPECT_EQ(recorded.reads[0].asked, 1u);
    EXPECT_EQ(recorded.reads[0].got, 1u);
    EXPECT_TRUE(recorded.sleeps.empty());
    EXPECT_TRUE(recorded.timeouts.empty());

    // The byte counts as queued and comes first.
    const VEXA_INT32 queued = Backend().SerialQueued(device_);
    EXPECT_EQ(queued, static_cast<VEXA_INT32>(recorded.lastQueued) + 1);
    Bytes line = ReadQueued();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line[0], packets::kEngineAck[0]);

    ASSERT_TRUE(WaitAndReadUntil(line, AckAndDecode)) << line.size() << " bytes";
    const Bytes ack(line.begin(), line.begin() + kAckSize);
    EXPECT_EQ(ack, packets::kEngineAck);
    EXPECT_TRUE(IsDecodeOfTheBarcode(Bytes(line.begin() + kAckSize, line.end())));

    // Every read but the waits' asked for no more than the driver held, so
    // none waited for its time-out.
    for (const Read& read : recorded.reads) {
        if (read.asked > 1) {
            EXPECT_LE(read.asked, read.queuedBefore);
        }
    }
}

TEST_F(SerialWait, ReadTimeoutIsTheWaitAndIsSetOnlyWhenTheWaitChanges) {
    // Init set a wait of a pause; the line is silent.
    struct Row {
        VEXA_ULONG wait;
        std::vector<DWORD> constantsSet;
        size_t reads;
    };
    const Row rows[] = {
        {100, {}, 1}, {40, {40}, 1}, {40, {}, 1}, {100, {100}, 1},
        // No wait: nothing read (with every read time-out 0, a read would
        // wait for its byte forever), nothing set.
        {0, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wait);
        recorded.timeouts.clear();
        recorded.reads.clear();
        recorded.sleeps.clear();
        Backend().SerialWaitForInput(device_, 1, row.wait);
        std::vector<DWORD> constants;
        for (const COMMTIMEOUTS& timeouts : recorded.timeouts) {
            EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
            EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
            EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 1u);
            EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 100u);
            constants.push_back(timeouts.ReadTotalTimeoutConstant);
        }
        EXPECT_EQ(constants, row.constantsSet);
        ASSERT_EQ(recorded.reads.size(), row.reads);
        for (const Read& read : recorded.reads) {
            EXPECT_EQ(read.asked, 1u);
            EXPECT_EQ(read.got, 0u);
        }
    }
    EXPECT_EQ(Backend().SerialQueued(device_), 0);
}

// A read that comes back with nothing, as a vanished device's does at once,
// leaves the rest of the wait to sleep, by the tick count and across its
// wrap; a clock at or past the end of the wait sleeps nothing.
TEST_F(SerialWait, WaitThatReadsNothingSleepsOutTheRestByTheTickCount) {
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
        recorded.sleeps.clear();
        recorded.reads.clear();
        recorded.ticks = {row.started, row.ended};
        Backend().SerialWaitForInput(device_, 1, 100);
        EXPECT_TRUE(recorded.ticks.empty()) << "the wait did not read the clock twice";
        ASSERT_EQ(recorded.reads.size(), 1u);
        EXPECT_EQ(recorded.reads[0].got, 0u);
        EXPECT_EQ(recorded.sleeps, row.sleeps);
    }
}

TEST_F(SerialWait, DiscardingInputDropsTheByteReadAhead) {
    recorded.writeAsTheWaitReads = packets::Woken(packets::kStartDecode);
    Backend().SerialWaitForInput(device_, 1, 100);
    ASSERT_EQ(recorded.reads.size(), 1u);
    ASSERT_EQ(recorded.reads[0].got, 1u);

    Backend().SerialDiscardInput(device_);
    EXPECT_EQ(Backend().SerialQueued(device_), static_cast<VEXA_INT32>(recorded.lastQueued));
    // What comes after is the rest of the acknowledgement, if any, then the
    // decode: never the byte the wait read.
    Bytes line;
    ASSERT_TRUE(WaitAndReadUntil(line, EndsWithTheDecode)) << line.size() << " bytes";
    EXPECT_NE(line[0], packets::kEngineAck[0]);
}

// The engine hangs up halfway through its decode: nothing is queued after,
// every later wait reads once, nothing, and sleeps out the rest, so nothing
// spins.
using VanishWait = SerialWait;

TEST_F(VanishWait, WaitOnAVanishedLineReadsNothingAndSleepsOutTheRest) {
    Write(packets::Woken(packets::kStartDecode));
    // The acknowledgement, half a decode, then two waits of silence: the
    // hang-up came 20 ms after the last byte.
    Bytes line;
    int quiet = 0;
    for (int wait = 0; wait < 100 && (line.size() <= kAckSize || quiet < 2); ++wait) {
        Backend().SerialWaitForInput(device_, 1, 100);
        const Bytes more = ReadQueued();
        quiet = more.empty() ? quiet + 1 : 0;
        line.insert(line.end(), more.begin(), more.end());
    }
    ASSERT_GT(line.size(), kAckSize);
    ASSERT_FALSE(EndsWithTheDecode(line)) << "the engine did not vanish";
    // Nothing queued, then one read per wait, of nothing. Wine's read waits
    // out its time-out on the hung-up terminal; a vanished adapter's comes
    // back at once on Windows, as the clock standing still has it here, and
    // the wait then sleeps the rest.
    EXPECT_EQ(Backend().SerialQueued(device_), 0);
    recorded.reads.clear();
    recorded.sleeps.clear();
    for (int wait = 0; wait < 3; ++wait) {
        recorded.ticks = {5000, 5000};
        Backend().SerialWaitForInput(device_, 1, 100);
        EXPECT_TRUE(recorded.ticks.empty());
    }
    ASSERT_EQ(recorded.reads.size(), 3u);
    for (const Read& read : recorded.reads) EXPECT_EQ(read.got, 0u);
    EXPECT_EQ(recorded.sleeps, (std::vector<DWORD>{100, 100, 100}));
    EXPECT_EQ(Backend().SerialQueued(device_), 0);
}

}  // namespace
}  // namespace vexa::wine
