// Scans over a real pseudo-terminal: the shared library, called through its
// exported interface only, on one side; the virtual engine on the other.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "EnginePty.h"
#include "Packets.h"
#include "ScopedVariable.h"
#include "ScratchFolder.h"
#include "Units.h"
#include "VexaDecodeApi.h"
#include "protocol/Packets.h"

namespace {

using vexa::packets::BytesOf;
using vexa::sim::Barcode;
using vexa::sim::Bytes;
using vexa::sim::Fault;
using vexa::sim::Milliseconds;
using vexa::testing::EnginePty;
using vexa::testing::kPatience;
using vexa::testing::Narrow;
using vexa::testing::Result;
using vexa::testing::ScopedVariable;
using vexa::testing::Text16;
using vexa::testing::Units;

class PtyScan : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(line.Start(&error)) << error;
        ASSERT_TRUE(line.OpenLibrary());
    }
    // A bar code the engine sends as soon as it has acknowledged start decode.
    void Queue(uint8_t codeType, const Bytes& data, Milliseconds delay = Milliseconds{0}) {
        engine.QueueBarcode(Barcode{codeType, data, delay});
    }

    EnginePty line;
    vexa::sim::VirtualEngine& engine = line.engine;
};

TEST_F(PtyScan, LongestDecodePacedAt9600Baud) {
    // 257 bytes take about 270 ms on the line: the packet spans several polls.
    Bytes data;
    for (int i = 0; i < 250; ++i) data.push_back(static_cast<uint8_t>(0x20 + i % 95));
    Queue(0x1C, data);  // QR Code
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    const DECODE_RESULT result = Result();
    EXPECT_EQ(Text16(result.Data), Units(data));
    EXPECT_EQ(Text16(result.RawData), Units(data));
    EXPECT_EQ(result.DataLength, 251);
    EXPECT_EQ(result.SymbologyId, 36u);
    EXPECT_EQ(Narrow(result.SymbologyName), "QR Code");
    EXPECT_TRUE(engine.WaitForHostAcknowledgements(1, kPatience));
}

TEST_F(PtyScan, OneOfEverySymbology) {
    for (VEXA_ULONG id = 0; id < 47; ++id) {
        VEXA_WCHAR name[64] = {};
        ASSERT_EQ(Vexa_Decode_SymGetName(id, name), 1);
        SCOPED_TRACE(Narrow(name));
        const auto codeType = vexa::sim::CodeTypeForName(Narrow(name));
        ASSERT_TRUE(codeType.has_value());
        const std::string data = "ID-" + std::to_string(id);
        Queue(*codeType, BytesOf(data));
        ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
        const DECODE_RESULT result = Result();
        EXPECT_EQ(result.SymbologyId, id);
        EXPECT_EQ(Text16(result.SymbologyName), Text16(name));
        EXPECT_EQ(Text16(result.Data), Units(data));
        EXPECT_NE(result.CodeIdChar, 0);
    }
    EXPECT_TRUE(engine.WaitForHostAcknowledgements(47, kPatience));
}

TEST_F(PtyScan, WindowMessageToAPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE), 1);
    ASSERT_EQ(Vexa_Decode_SetResultTarget(reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(ends[1]))), 1);
    Queue(0x03, BytesOf("HELLO-42"));
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    // Posted before the scan call returned.
    pollfd ready{ends[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 0), 1);
    uint8_t message[8] = {};
    EXPECT_EQ(read(ends[0], message, sizeof message), 4);
    EXPECT_EQ(Bytes(message, message + 4), (Bytes{0x77, 0x7B, 0x00, 0x00}));
    EXPECT_EQ(Text16(Result().Data), Units("HELLO-42"));
    close(ends[0]);
    close(ends[1]);
}

TEST_F(PtyScan, FaultsOfTheEngine) {
    struct Row {
        Fault fault;
        int decoded;
        int error;  // errno of a failed scan
    };
    // Noise before the decode is asked for again once the line is quiet,
    // whatever its first byte (a length below 4, a bad checksum, a packet
    // that stops), and the engine's resend taken; a decode the engine
    // itself sends with a bad checksum is as bad sent again: asked for
    // twice, then the scan is malformed.
    const Row rows[] = {
        {Fault::Split, 1, 0},          {Fault::BackToBack, 1, 0}, {Fault::DecodeBehindAck, 1, 0},
        {Fault::BadChecksum, 0, EBADMSG}, {Fault::Garbage, 1, 0},
    };
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(3000), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(vexa::sim::FaultName(row.fault));
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        engine.ResetObservations();
        engine.InjectFault(row.fault);
        Queue(0x01, BytesOf("FAULT-" + std::string(vexa::sim::FaultName(row.fault))));
        errno = 0;
        const int decoded = Vexa_Decode_Trigger(1);
        const int error = errno;
        EXPECT_EQ(decoded, row.decoded);
        if (row.decoded == 0) {
            EXPECT_EQ(error, row.error) << std::strerror(error);
        }
        // A scan that ends without a decode tells the engine to stop.
        if (row.decoded == 0) {
            EXPECT_TRUE(engine.WaitForReceived(vexa::kOpcodeStopDecode, 1, kPatience));
        }
        if (row.decoded == 1) {
            EXPECT_EQ(Text16(Result().Data), Units("FAULT-" + std::string(vexa::sim::FaultName(row.fault))));
        } else {
            EXPECT_NE(Text16(Result().Data), Units("FAULT-" + std::string(vexa::sim::FaultName(row.fault))));
        }
        // Whatever the last scan left on the line, the next one gets its own decode.
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        EXPECT_EQ(engine.CountReceived(vexa::kOpcodeStopDecode), row.decoded == 1 ? 0u : 1u);
        Queue(0x01, BytesOf("NEXT"));
        EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
        EXPECT_EQ(Text16(Result().Data), Units("NEXT"));
    }
}

TEST_F(PtyScan, VanishedEngineEndsTheScanAtItsTimeOutAndInitRecovers) {
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(1000), 1);
    engine.InjectFault(Fault::Vanish);
    Queue(0x03, BytesOf("GONE-HALFWAY"));
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);  // nothing blocks, nothing crashes

    EXPECT_EQ(line.CloseLibrary(), 1);
    std::string error;
    ASSERT_TRUE(line.Reopen(&error)) << error;
    ASSERT_TRUE(line.OpenLibrary());
    Queue(0x03, BytesOf("BACK"));
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Text16(Result().Data), Units("BACK"));
}

// Before, a 250-byte decode that began 850 ms into a 1000 ms scan was
// thrown away half read.
TEST_F(PtyScan, DecodeBegunJustBeforeTheTimeOutIsReadToItsEnd) {
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(1000), 1);
    const Bytes data(250, 'W');
    Queue(0x1C, data, Milliseconds{850});
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Text16(Result().RawData), Units(data));
}

TEST_F(PtyScan, ScanWithoutADecodeTellsTheEngineToStopAndSaysWhy) {
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(300), 1);
    Queue(0x03, BytesOf("TOO-LATE"), Milliseconds{60000});
    errno = 0;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(errno, ETIME);
    EXPECT_TRUE(engine.WaitForReceived(vexa::kOpcodeStopDecode, 1, kPatience));
    EXPECT_TRUE(engine.WaitForIdle(kPatience));

    ASSERT_EQ(Vexa_Decode_SetEnable(0), 1);
    errno = 0;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
}

// Long decodes: the engine sends them in parts of 250 bytes, waiting for
// the host's acknowledgement of each, or back to back; either way the
// application gets the whole decode, and the engine an acknowledgement for
// every part.
TEST(PtyLongDecode, DecodesInPartsArriveWholeInBothEngineModes) {
    for (const bool continuous : {false, true}) {
        vexa::sim::Options options;
        options.continuous = continuous;
        EnginePty line(options);
        ASSERT_TRUE(line.Start());
        ASSERT_TRUE(line.OpenLibrary());
        for (const size_t length : {251u, 1000u, 3900u}) {
            SCOPED_TRACE(std::string(continuous ? "continuous, " : "each part acknowledged, ") +
                         std::to_string(length) + " bytes");
            Bytes data(length);
            for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(0x20 + i * 7 % 95);
            const uint64_t acknowledged = line.engine.HostAcknowledgements();
            line.engine.QueueBarcode(Barcode{0x1C, data, Milliseconds{0}});
            ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
            const DECODE_RESULT result = Result();
            EXPECT_EQ(Text16(result.RawData, length), Units(data));
            EXPECT_EQ(result.DataLength, static_cast<VEXA_INT32>(length + 1));
            EXPECT_EQ(Text16(result.Data), Units(Bytes(data.begin(), data.begin() + std::min<size_t>(length, 259))));
            const uint64_t parts = (length + 249) / 250;
            EXPECT_TRUE(line.engine.WaitForHostAcknowledgements(acknowledged + parts, kPatience));
            ASSERT_TRUE(line.engine.WaitForIdle(kPatience));
            EXPECT_EQ(line.engine.HostAcknowledgements(), acknowledged + parts);
        }
    }
}

// A decode the engine began within the time-out is received to its end,
// however long that takes, as long as each next part comes within a second.
TEST_F(PtyScan, DecodeInPartsBegunBeforeTheTimeOutIsReceivedPastIt) {
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(1000), 1);
    const Bytes data(3900, 'L');
    Queue(0x1B, data, Milliseconds{800});  // Data Matrix; about 4.1 s on the line
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Text16(Result().RawData, 3900), Units(data));
}

// Refused whole, never delivered in part, and the next scan works.
TEST_F(PtyScan, DecodeInPartsThatCannotBeTakenWholeIsRefused) {
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(5000), 1);
    for (const Fault fault : {Fault::CorruptPart, Fault::OtherTypePart, Fault::StopAfterParts}) {
        SCOPED_TRACE(vexa::sim::FaultName(fault));
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        const DECODE_RESULT before = Result();
        engine.InjectFault(fault);
        Queue(0x1C, Bytes(800, 'R'));
        errno = 0;
        EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
        EXPECT_EQ(errno, EBADMSG);
        const DECODE_RESULT after = Result();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        Queue(0x1C, Bytes(600, 'N'));
        ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
        EXPECT_EQ(Text16(Result().RawData, 600), Units(Bytes(600, 'N')));
    }
}

// The library opens the engine by the link it publishes, as by a by-id
// name; the engine vanishes in a scan and comes back on a new terminal
// behind the same name, which Init(1) opens again.
TEST(PtyByIdName, TheLibraryOpensTheSameNameAfterTheEngineCameBack) {
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    vexa::sim::Options options;
    options.linkPath = folder.Path("usb-Vexa_Engine_0001-if00");
    EnginePty line(options);
    ASSERT_TRUE(line.Start());
    ASSERT_STREQ(getenv("VEXA_COM3"), options.linkPath.c_str());
    ASSERT_TRUE(line.OpenLibrary());
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(1000), 1);
    const std::string first = line.engine.Path();
    line.engine.InjectFault(Fault::Vanish);
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    ASSERT_TRUE(line.engine.WaitFor([](const vexa::sim::Snapshot& s) { return s.state.vanished; }, kPatience));
    line.engine.ReturnAfter(Milliseconds{100});
    ASSERT_TRUE(line.engine.WaitFor([](const vexa::sim::Snapshot& s) { return !s.state.vanished; }, kPatience));
    EXPECT_NE(line.engine.Path(), first);
    ASSERT_EQ(line.CloseLibrary(), 1);
    ASSERT_TRUE(line.OpenLibrary());
    line.engine.QueueBarcode(Barcode{0x03, BytesOf("BACK"), Milliseconds{0}});
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Text16(Result().Data), Units("BACK"));
}

// An engine asleep is woken by the wake-up byte the library sends before
// each command, and hears the command after the pause that follows it.
TEST(PtySleepingEngine, InitAndTriggerWakeIt) {
    vexa::sim::Options options;
    options.sleepAfter = Milliseconds{50};
    EnginePty line(options);
    ASSERT_TRUE(line.Start());
    const auto asleep = [](const vexa::sim::Snapshot& s) { return s.state.asleep; };
    ASSERT_TRUE(line.engine.WaitFor(asleep, kPatience));
    ASSERT_TRUE(line.OpenLibrary());
    EXPECT_EQ(line.engine.GetCounters().wakeUps, 1u);
    ASSERT_TRUE(line.engine.WaitFor(asleep, kPatience));
    line.engine.QueueBarcode(Barcode{0x03, BytesOf("WOKEN"), Milliseconds{0}});
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Text16(Result().Data), Units("WOKEN"));
    EXPECT_TRUE(line.engine.WaitForHostAcknowledgements(1, kPatience));
    const vexa::sim::Counters counters = line.engine.GetCounters();
    EXPECT_EQ(counters.wakeUps, 2u);
    EXPECT_EQ(counters.bytesLostWaking, 2u);  // the two wake-up bytes, nothing else
    EXPECT_EQ(counters.resends, 0u);
}

// VEXA_TRACE, read at Init, logs the line as the engine's log shows it.
TEST(PtyTrace, WireTraceLogsWhatCrossedTheLine) {
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("wire.log");
    {
        const ScopedVariable trace("VEXA_TRACE", path);
        EnginePty line;
        ASSERT_TRUE(line.Start());
        ASSERT_TRUE(line.OpenLibrary());
        line.engine.QueueBarcode(Barcode{0x03, BytesOf("TRACED"), Milliseconds{0}});
        ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
        EXPECT_EQ(line.CloseLibrary(), 1);
    }
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);
    close(fd);
    EXPECT_EQ(status.st_mode & 0777, 0600u);  // it holds what was scanned
    for (const char* expected : {"tx 07 C6 04 08 FF EE 01 FD 39  parameter send", "tx 04 E4 04 00 FF 14  start decode",
                                 "rx 04 D0 00 00 FF 2C  acknowledgement",
                                 "rx 0B F3 00 00 03 54 52 41 43 45 44 FD 4C  decode data",
                                 "tx 04 D0 04 00 FF 28  acknowledgement"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

void Ignore(int) {}

// Every wait is to a deadline on the monotonic clock: a storm of signals
// neither stretches a scan nor keeps it from returning. (The bound below
// only catches a scan that never ends; the benchmark measures the time.)
TEST(PtyScanUnderSignals, TimerSignalsEvery50MicrosecondsDoNotHoldTheScan) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    // The engine's thread, started now, keeps the signal blocked.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm, nullptr), 0);
    EnginePty line;
    std::string error;
    ASSERT_TRUE(line.Start(&error)) << error;
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr), 0);
    ASSERT_TRUE(line.OpenLibrary());
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(1000), 1);
    line.engine.QueueBarcode(Barcode{0x03, BytesOf("NEVER"), Milliseconds{60000}});

    struct sigaction action {};
    action.sa_handler = Ignore;
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
    const itimerval storm{{0, 50}, {0, 50}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &storm, nullptr), 0);
    // A scan that the storm held would never return: the test's own time
    // limit catches that, not a clock here.
    const int result = Vexa_Decode_Trigger(1);
    const itimerval quiet{};
    setitimer(ITIMER_REAL, &quiet, nullptr);
    signal(SIGALRM, SIG_DFL);
    EXPECT_EQ(result, 0);
}

}  // namespace
