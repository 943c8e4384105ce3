// Soak and faults over a real pseudo-terminal: the shared library, called
// through its exported interface as an application would, on one side; the
// virtual engine, paced at 9600 baud, on the other. Decodes are delivered by
// window message to a pipe, so every one can be counted.
//
// SOAK_SCANS (default 200) scans of random bar codes in a row, and
// SOAK_FAULT_ROUNDS (default 3) rounds of every fault the engine can inject,
// each followed by a normal scan. SOAK_SEED picks the random sequence.
// Wall-clock bounds here only detect a hang, with a wide margin; they
// measure nothing.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EnginePty.h"
#include "Units.h"
#include "VexaDecodeApi.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::sim::Barcode;
using vexa::sim::Bytes;
using vexa::sim::Fault;
using vexa::sim::Milliseconds;
using vexa::sim::VirtualEngine;
using vexa::testing::kPatience;
using vexa::testing::Narrow;
using vexa::testing::Result;
using vexa::testing::Text16;

constexpr VEXA_ULONG kScanTimeout = 1000;
// For decodes in parts, a few hundred bytes and an acknowledgement a part.
constexpr VEXA_ULONG kPartsScanTimeout = 5000;
constexpr size_t kDataUnits = VEXA_DECODE_DATA_UNITS;
constexpr size_t kRawUnits = VEXA_DECODE_RAW_DATA_UNITS;

int EnvironmentNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? std::atoi(value) : fallback;
}

struct Symbology {
    VEXA_ULONG id;
    uint8_t codeType;
    Text16 name;
};

std::vector<Symbology> AllSymbologies() {
    std::vector<Symbology> all;
    for (VEXA_ULONG id = 0; id < 47; ++id) {
        VEXA_WCHAR name[64] = {};
        if (Vexa_Decode_SymGetName(id, name) != 1) continue;
        const auto codeType = vexa::sim::CodeTypeForName(Narrow(name));
        if (codeType) all.push_back({id, *codeType, Text16(name)});
    }
    return all;
}

// Everything the scan must bring back: which bar code, and its symbology.
struct Scan {
    Barcode barcode;
    const Symbology* symbology;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        const int seed = EnvironmentNumber("SOAK_SEED", 20240611);
        random.seed(static_cast<uint32_t>(seed));
        RecordProperty("seed", seed);
        symbologies = AllSymbologies();
        ASSERT_EQ(symbologies.size(), 47u);
        ASSERT_EQ(pipe(notifications), 0);
        ASSERT_EQ(fcntl(notifications[0], F_SETFL, O_NONBLOCK), 0);
        std::string error;
        ASSERT_TRUE(line.Start(&error)) << error;
        ASSERT_TRUE(OpenLibrary());
    }

    void TearDown() override {
        close(notifications[0]);
        close(notifications[1]);
    }

    // Init(1) restores every default, so the settings follow it; the line's
    // opener has already made delivery a window message.
    bool OpenLibrary() {
        if (!line.OpenLibrary()) return false;
        const VEXA_HWND window = reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(notifications[1]));
        return Vexa_Decode_SetScanTimeout(kScanTimeout) == 1 && Vexa_Decode_SetResultTarget(window) == 1;
    }

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    Scan RandomScan(size_t length, int longestDelay) {
        Scan scan;
        scan.symbology = &symbologies[static_cast<size_t>(Uniform(0, 46))];
        scan.barcode.codeType = scan.symbology->codeType;
        for (size_t i = 0; i < length; ++i) scan.barcode.data.push_back(static_cast<uint8_t>(Uniform(0, 255)));
        scan.barcode.delay = Milliseconds{Uniform(0, longestDelay)};
        return scan;
    }

    // Text the record must never show: printable, accented, CJK, an emoji.
    Text16 RandomAffix() {
        static const char16_t kUnits[] = u"<>[]{}#*~-_.:;/\\|!?@$%&+=\r\n\t AZaz09\u00e9\u00fc\u4e2d\U0001F600";
        const size_t count = sizeof kUnits / sizeof kUnits[0] - 1;
        Text16 affix;
        const int length = Uniform(0, 63);
        for (int i = 0; i < length; ++i) affix.push_back(kUnits[static_cast<size_t>(Uniform(0, static_cast<int>(count) - 1))]);
        return affix;
    }

    void RandomAffixes() {
        const Text16 prefix = RandomAffix();
        const Text16 suffix = RandomAffix();
        ASSERT_EQ(Vexa_Decode_SetPrefix(prefix.c_str()), 1);
        ASSERT_EQ(Vexa_Decode_SetSuffix(suffix.c_str()), 1);
    }

    // Notifications waiting on the pipe; each must be the whole 4-byte message.
    int TakeNotifications() {
        int messages = 0;
        uint8_t bytes[4];
        for (;;) {
            const ssize_t got = read(notifications[0], bytes, sizeof bytes);
            if (got <= 0) break;
            EXPECT_EQ(got, 4);
            EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x77, 0x7B, 0x00, 0x00}));
            ++messages;
        }
        return messages;
    }

    // The record holds exactly what the engine sent, nothing of the affixes.
    static void ExpectRecordOf(const Scan& scan) {
        const DECODE_RESULT result = Result();
        const Bytes& data = scan.barcode.data;
        // Data keeps its terminator; RawData holds every byte.
        Text16 expectedData(kDataUnits, 0);
        Text16 expectedRaw(kRawUnits, 0);
        for (size_t i = 0; i < data.size(); ++i) {
            if (i + 1 < kDataUnits) expectedData[i] = data[i];
            expectedRaw[i] = data[i];
        }
        EXPECT_EQ(Text16(result.Data, kDataUnits), expectedData);
        EXPECT_EQ(Text16(result.RawData, kRawUnits), expectedRaw);
        EXPECT_EQ(result.DataLength, static_cast<int32_t>(data.size() + 1));
        EXPECT_EQ(result.SymbologyId, scan.symbology->id);
        EXPECT_EQ(Text16(result.SymbologyName), scan.symbology->name);
        EXPECT_NE(result.CodeIdChar, 0);
    }

    // A scan that must be delivered once, byte for byte.
    void ExpectDelivered(const Scan& scan) {
        const uint64_t acknowledged = engine.HostAcknowledgements();
        ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
        ExpectRecordOf(scan);
        EXPECT_EQ(TakeNotifications(), 1);
        EXPECT_TRUE(engine.WaitForHostAcknowledgements(acknowledged + 1, kPatience));
    }

    std::mt19937 random;
    std::vector<Symbology> symbologies;
    int notifications[2] = {-1, -1};
    // The engine resends what it hears no answer to after 200 ms rather than
    // its default 2 s, so that every fault of the line is recovered quickly
    // enough for CI; the library's own waits stay as they are.
    static vexa::sim::Options QuickToResend() {
        vexa::sim::Options options;
        options.responseTimeout = vexa::sim::Milliseconds{200};
        return options;
    }
    vexa::testing::EnginePty line{QuickToResend()};
    VirtualEngine& engine = line.engine;
};

TEST_F(Soak, RandomScansAreEachDeliveredOnceAndByteExact) {
    const int scans = EnvironmentNumber("SOAK_SCANS", 200);
    for (int i = 0; i < scans; ++i) {
        // The extremes come round regularly; the rest is random.
        const size_t length = i % 25 == 0 ? 250 : i % 25 == 1 ? 0 : static_cast<size_t>(Uniform(0, 250));
        // Every symbology in turn, so each shows up whatever the count.
        Scan scan = RandomScan(length, 200);
        scan.symbology = &symbologies[static_cast<size_t>(i) % symbologies.size()];
        scan.barcode.codeType = scan.symbology->codeType;
        SCOPED_TRACE("scan " + std::to_string(i) + ", " + std::to_string(length) + " bytes");
        RandomAffixes();
        engine.QueueBarcode(scan.barcode);
        ExpectDelivered(scan);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(engine.WaitForIdle(kPatience));
    const auto counters = engine.GetCounters();
    EXPECT_EQ(counters.decodesSent, static_cast<uint64_t>(scans));
    EXPECT_EQ(counters.HostAcknowledgements(), static_cast<uint64_t>(scans));
    EXPECT_EQ(counters.StartDecodes(), static_cast<uint64_t>(scans));
    EXPECT_EQ(counters.badChecksums, 0u);
    if (!HasFailure()) std::printf("soak: %d scans, %d delivered once and byte-exact, 0 lost\n", scans, scans);
}

struct FaultCase {
    Fault fault;
    int result;            // what the faulty scan returns
    bool unacknowledged;   // start decode is not acknowledged, so stop decode follows
    bool inParts;          // the decode, and the next scan's, longer than a packet
};

// From the scan cycle's rules: a start decode with no acknowledgement
// within the exchange's pause fails (stop decode follows), and so does one
// refused, or answered with what a wrong line speed makes of the reply; a
// decode the engine itself sends corrupted is as corrupted sent again, and
// malformed, while noise before it is asked for again and the decode sent
// again taken; a decode in pieces, one behind another or behind the
// acknowledgement is still the first decode; a vanished line is silence
// until the time-out. A decode in parts whose parts do not make one
// decode (a part damaged, of another code type, or missing) fails.
// A command fault still lets start decode act, but for those that refuse
// it: one asked for again is sent again and scans, one denied fails. What
// the line loses or damages once, the engine sends again, and the scan
// decodes: a lost acknowledgement of a part, a part damaged once, noise
// between packets.
constexpr FaultCase kFaultCases[] = {
    {Fault::NoAck, 0, true, false},
    {Fault::LateAck, 0, true, false},
    {Fault::BadChecksum, 0, false, false},
    {Fault::Garbage, 1, false, false},
    {Fault::Split, 1, false, false},
    {Fault::BackToBack, 1, false, false},
    {Fault::DecodeBehindAck, 1, false, false},
    {Fault::Vanish, 0, false, false},
    {Fault::CorruptPart, 0, false, true},
    {Fault::OtherTypePart, 0, false, true},
    {Fault::StopAfterParts, 0, false, true},
    {Fault::Refusal, 0, true, false},
    {Fault::RefusalNoise, 0, true, false},
    {Fault::WrongBaud, 0, true, false},
    {Fault::LostAck, 1, false, true},
    {Fault::CorruptOnce, 1, false, true},
    {Fault::Noise, 1, false, false},
    {Fault::AskAgain, 1, false, false},
    {Fault::Deny, 0, true, false},
};
static_assert(sizeof kFaultCases / sizeof kFaultCases[0] == vexa::sim::kFaultCount, "a fault without a case");

TEST_F(Soak, EveryFaultFailsCleanlyOrDecodesAndTheNextScanWorks) {
    const int rounds = EnvironmentNumber("SOAK_FAULT_ROUNDS", 3);
    int faultScans = 0;
    int delivered = 0;
    // A decode in parts: two or three of them.
    const auto length = [this](bool inParts) {
        return static_cast<size_t>(inParts ? Uniform(251, 750) : Uniform(0, 250));
    };
    for (int round = 0; round < rounds; ++round) {
        for (const FaultCase& row : kFaultCases) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", " + vexa::sim::FaultName(row.fault));
            ASSERT_TRUE(engine.WaitForIdle(kPatience));
            const VEXA_ULONG scanTimeout = row.inParts ? kPartsScanTimeout : kScanTimeout;
            ASSERT_EQ(Vexa_Decode_SetScanTimeout(scanTimeout), 1);
            RandomAffixes();
            const DECODE_RESULT before = Result();
            const uint64_t acknowledged = engine.HostAcknowledgements();
            const uint64_t stops = engine.CountReceived(vexa::kOpcodeStopDecode);
            Scan scan = RandomScan(length(row.inParts), 100);
            const size_t parts = vexa::sim::DecodeParts(0, scan.barcode.data, vexa::kLongestDecodeData).size();
            engine.InjectFault(row.fault);
            engine.QueueBarcode(scan.barcode);
            const Scan behind = RandomScan(static_cast<size_t>(Uniform(0, 250)), 0);
            if (row.fault == Fault::BackToBack) engine.QueueBarcode(behind.barcode);

            const int result = Vexa_Decode_Trigger(1);
            ++faultScans;
            ASSERT_EQ(result, row.result);
            if (result == 1) {
                ++delivered;
                ExpectRecordOf(scan);  // the first decode, not the one behind it
                EXPECT_EQ(TakeNotifications(), 1);
                EXPECT_TRUE(engine.WaitForHostAcknowledgements(acknowledged + 1, kPatience));
            } else {
                EXPECT_EQ(TakeNotifications(), 0) << "a failed scan delivered something";
                const DECODE_RESULT after = Result();
                EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a failed scan changed the record";
            }
            if (row.unacknowledged) {
                EXPECT_TRUE(engine.WaitForReceived(vexa::kOpcodeStopDecode, stops + 1, kPatience))
                    << "a start decode not acknowledged is stopped";
            }
            ASSERT_TRUE(engine.WaitForIdle(kPatience));
            if (row.inParts) {
                // Each part the host took is acknowledged; the last only
                // when the decode was delivered.
                EXPECT_LE(engine.HostAcknowledgements() - acknowledged, parts - 1 + static_cast<uint64_t>(result));
            } else {
                EXPECT_EQ(engine.HostAcknowledgements(), acknowledged + static_cast<uint64_t>(result))
                    << "only a delivered decode is acknowledged";
            }
            EXPECT_EQ(TakeNotifications(), 0) << "something was delivered after the scan returned";
            engine.ClearQueue();

            if (row.fault == Fault::Vanish) {
                EXPECT_EQ(Vexa_Decode_Trigger(1), 0) << "a vanished line still decodes";
                EXPECT_EQ(line.CloseLibrary(), 1);
                const std::string old = engine.Path();
                std::string error;
                ASSERT_TRUE(line.Reopen(&error)) << error;
                ASSERT_NE(engine.Path(), old);
                ASSERT_TRUE(OpenLibrary());
            }

            // The next scan works.
            RandomAffixes();
            const Scan next = RandomScan(length(row.inParts), 100);
            engine.QueueBarcode(next.barcode);
            ExpectDelivered(next);
            ++delivered;
            if (HasFailure()) return;
        }
    }
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(kScanTimeout), 1);
    if (!HasFailure()) {
        std::printf("faults: %d rounds, %d fault scans, %d decodes delivered, 0 corrupted, 0 lost\n", rounds,
                    faultScans, delivered);
    }
}

}  // namespace
