// The engine's core on a virtual line: decodes in parts, the wait for the
// host's answer to each packet and what it sends again, the continuous
// mode, events, and the faults, byte for byte and in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "CoreLine.h"

namespace vexa::sim::tests {
namespace {

Bytes Data(size_t length) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    return data;
}

// In packet mode, with `barcode` queued right behind the acknowledgement.
struct Scanner {
    explicit Scanner(Options options) : line(options) {
        line.Command(kInit);
        EXPECT_EQ(line.Settle(), kEngineAck);
    }
    // Start decode; what the engine writes until it settles.
    Bytes Start(const Barcode& barcode) {
        line.Core().Queue(barcode);
        line.Command(kStartDecode);
        return line.Settle();
    }
    // A whole scan with a host that acknowledges each packet that waits for
    // it; everything the engine writes.
    Bytes Scan(const Barcode& barcode) {
        Bytes got = Start(barcode);
        while (line.State().waitingForHost) {
            line.Send(kHostAck);
            got = Concat(got, line.Settle());
        }
        return got;
    }
    CoreLine line;
};


Options WithParts(bool continuous, size_t partSize = kLongestDecodeData) {
    Options options;
    options.continuous = continuous;
    options.partSize = partSize;
    return options;
}

TEST(EngineCore, EachPartWaitsForTheHostsAcknowledgement) {
    for (const size_t length : {251, 1000, 3900}) {
        SCOPED_TRACE(::testing::Message() << length << " bytes");
        Scanner scanner(WithParts(false));
        CoreLine& line = scanner.line;
        const Barcode barcode{0x1C, Data(length), Milliseconds{0}};
        const std::vector<Bytes> parts = packets::DecodeParts(0x1C, barcode.data, kLongestDecodeData);
        ASSERT_EQ(parts.size(), (length + 249) / 250);

        EXPECT_EQ(scanner.Start(barcode), Concat(kEngineAck, parts[0]));
        for (size_t i = 1; i < parts.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "part " << i + 1);
            ASSERT_TRUE(line.State().waitingForHost);
            EXPECT_TRUE(line.RunFor(Milliseconds{1500}).empty()) << "a part went out unacknowledged";
            ASSERT_TRUE(line.State().scanPending);
            line.Send(kHostAck);
            const Clock::time_point acknowledged = line.Now();
            EXPECT_EQ(line.Settle(), parts[i]);
            if (i + 1 == parts.size()) {
                // Back to back from the acknowledgement on: one byte time a byte.
                EXPECT_EQ(line.Core().lastDecode->lastByteWritten, acknowledged + ByteTime(9600, true) *
                                                                                  static_cast<long>(parts[i].size()));
            }
        }
        EXPECT_EQ(line.Core().counters.decodesSent, 1u);
        EXPECT_EQ(line.Core().lastDecode->barcode.data, barcode.data);
        // Every part is recorded as the packet it was.
        const std::vector<Bytes> sent(line.Core().sent.end() - static_cast<long>(parts.size()),
                                      line.Core().sent.end());
        EXPECT_EQ(sent, parts);
        // The last part waits for its answer as the others did; that ends the scan.
        EXPECT_TRUE(line.State().waitingForHost);
        EXPECT_TRUE(line.State().scanPending);
        line.Send(kHostAck);
        EXPECT_TRUE(line.Settle().empty());
        EXPECT_FALSE(line.State().waitingForHost);
        EXPECT_FALSE(line.State().scanPending);
        EXPECT_EQ(line.Core().counters.resends, 0u);
    }
}

TEST(EngineCore, ContinuousSendsThePartsBackToBack) {
    for (const size_t length : {251, 1000, 3900}) {
        SCOPED_TRACE(::testing::Message() << length << " bytes");
        Scanner scanner(WithParts(true));
        const Barcode barcode{0x03, Data(length), Milliseconds{0}};
        const Bytes parts = Concat(packets::DecodeParts(0x03, barcode.data, kLongestDecodeData));
        const Clock::time_point commanded = scanner.line.Now();
        EXPECT_EQ(scanner.Start(barcode), Concat(kEngineAck, parts));
        EXPECT_EQ(scanner.line.Core().counters.decodesSent, 1u);
        // No gap anywhere: the acknowledgement and every part at one byte time a byte.
        const size_t bytes = kEngineAck.size() + parts.size();
        EXPECT_EQ(scanner.line.Core().lastDecode->lastByteWritten,
                  commanded + ByteTime(9600, true) * static_cast<long>(bytes));
        // Each part still needs its answer: the scan ends with the last of them.
        const size_t count = (length + 249) / 250;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_TRUE(scanner.line.State().scanPending);
            scanner.line.Send(kHostAck);
        }
        EXPECT_TRUE(scanner.line.Settle().empty());
        EXPECT_FALSE(scanner.line.State().waitingForHost);
        EXPECT_FALSE(scanner.line.State().scanPending);
    }
}

// The decode's first byte is timed as it left the engine, its last as the
// host's receiver handed it over: a 14-byte FIFO holds the last four of the
// 18 bytes (acknowledgement and decode) for four byte times.
TEST(EngineCore, UnderAnArrivalModelTheLastByteIsReadableWithItsBurst) {
    Options options = WithParts(true);
    options.arrival = Arrival::Fifo14;
    Scanner scanner(options);
    const Barcode barcode{0x03, BytesOf("HELLO"), Milliseconds{0}};
    const Clock::time_point commanded = scanner.line.Now();
    EXPECT_EQ(scanner.Start(barcode), Concat(kEngineAck, packets::Decode(0x03, barcode.data)));
    const Clock::duration byteTime = ByteTime(9600, true);
    EXPECT_EQ(scanner.line.Core().lastDecode->firstByteWritten, commanded + byteTime * 7);
    EXPECT_EQ(scanner.line.Core().lastDecode->lastByteWritten, commanded + byteTime * (18 + 4));
}

// A part the host does not answer goes out again after the response
// time-out, marked, twice; then the engine gives it up, and the decode with
// it. The next scan is whole.
TEST(EngineCore, APartNotAnsweredIsSentAgainTwiceThenGivenUp) {
    Options options = WithParts(false);
    options.responseTimeout = Milliseconds{2000};
    Scanner scanner(options);
    CoreLine& line = scanner.line;
    const Barcode barcode{0x03, Data(600), Milliseconds{0}};
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, barcode.data, kLongestDecodeData);
    EXPECT_EQ(scanner.Start(barcode), Concat(kEngineAck, parts[0]));
    line.Send(kHostAck);
    EXPECT_EQ(line.Settle(), parts[1]);
    for (int resend = 1; resend <= 2; ++resend) {
        SCOPED_TRACE(resend);
        EXPECT_TRUE(line.RunFor(Milliseconds{1999}).empty());
        EXPECT_EQ(line.RunFor(Milliseconds{1}).size(), 0u);  // due now, its first byte a byte time on
        EXPECT_EQ(line.Settle(), Again(parts[1]));
        EXPECT_EQ(line.Core().counters.resends, static_cast<uint64_t>(resend));
    }
    EXPECT_TRUE(line.RunFor(Milliseconds{1999}).empty());
    EXPECT_TRUE(line.State().waitingForHost);
    EXPECT_TRUE(line.RunFor(Milliseconds{1}).empty());
    EXPECT_FALSE(line.State().waitingForHost);
    EXPECT_FALSE(line.State().scanPending);
    EXPECT_EQ(line.Core().counters.transmitErrors, 1u);
    EXPECT_EQ(line.Core().counters.decodesAbandoned, 1u);
    EXPECT_EQ(line.Core().counters.decodesSent, 0u);
    line.Send(kHostAck);  // too late: nothing more of that decode
    EXPECT_TRUE(line.Settle().empty());
    const Barcode next{0x03, Data(10), Milliseconds{0}};
    EXPECT_EQ(scanner.Scan(next), Concat(kEngineAck, packets::Decode(0x03, next.data)));
}

// What the engine does with each answer the host gives a decode: the bytes
// it writes from the decode's first packet on, the host's answers at given
// times after that, and whether the decode was taken whole in the end. The
// response time-out is 300 ms; the decode is 300 bytes in two parts, each
// about 60 ms or 260 ms on the line at 9600 baud.
TEST(EngineCore, AnswersToADecodeTable) {
    const Barcode barcode{0x03, Data(300), Milliseconds{0}};
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, barcode.data, kLongestDecodeData);
    struct Answer {
        int at;  // ms after the last answer, or after start decode for the first
        Bytes packet;
    };
    struct Row {
        const char* legend;
        std::vector<Answer> answers;
        Bytes written;  // after the start-decode acknowledgement
        uint64_t resends;
        uint64_t transmitErrors;
        uint64_t dropped;
        bool scanPendingAtTheEnd;
    };
    const Bytes ack = kHostAck;
    const Bytes again = HostRefusal(kNakResend);
    const Bytes denied = HostRefusal(kNakDenied);
    const Row rows[] = {
        {"each part answered", {{400, ack}, {300, ack}}, Concat(parts), 0, 0, 0, false},
        {"the first part answered late, while it is sent again", {{800, ack}, {300, ack}},
         Concat({parts[0], Again(parts[0]), parts[1]}), 1, 0, 0, false},
        {"asked for again: sent again at once, marked", {{280, again}, {100, ack}, {400, ack}},
         Concat({parts[0], Again(parts[0]), parts[1]}), 1, 0, 0, false},
        {"asked for again three times: sent again twice, then given up", {{280, again}, {280, again}, {280, again}},
         Concat({parts[0], Again(parts[0]), Again(parts[0])}), 2, 1, 0, false},
        {"never answered: sent again twice, then given up", {{2000, {}}},
         Concat({parts[0], Again(parts[0]), Again(parts[0])}), 2, 1, 0, false},
        {"the first part denied: dropped, and the rest with it", {{280, denied}}, parts[0], 0, 0, 1, false},
        {"the last part denied", {{280, ack}, {100, denied}}, Concat(parts), 0, 0, 1, false},
        {"the last part not answered", {{280, ack}, {2000, {}}}, Concat({parts[0], parts[1], Again(parts[1]),
                                                                       Again(parts[1])}), 2, 1, 0, false},
        {"an acknowledgement before anything is sent changes nothing", {{1, ack}, {400, ack}}, Concat(parts), 0, 0,
         0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        Options options = WithParts(false);
        options.responseTimeout = Milliseconds{300};
        Scanner scanner(options);
        CoreLine& line = scanner.line;
        line.Core().Queue(barcode);
        line.Command(kStartDecode);
        Bytes written = line.RunFor(Milliseconds{0});
        for (const Answer& answer : row.answers) {
            written = Concat(written, line.RunFor(Milliseconds{answer.at}));
            if (!answer.packet.empty()) line.Send(answer.packet);
        }
        written = Concat(written, line.Settle());
        EXPECT_EQ(written, Concat(kEngineAck, row.written));
        EXPECT_EQ(line.Core().counters.resends, row.resends);
        EXPECT_EQ(line.Core().counters.transmitErrors, row.transmitErrors);
        EXPECT_EQ(line.Core().counters.packetsDropped, row.dropped);
        EXPECT_EQ(line.State().scanPending, row.scanPendingAtTheEnd);
    }
}

// Stop decode, scan disable and factory defaults end the scan and the wait
// for its packet on the line: the host wants no more of it, so it is not
// sent again either.
TEST(EngineCore, StopDecodeEndsTheScanAndTheWaitForItsPacket) {
    for (const Bytes& stop : {kStopDecode, kScanDisable, kFactoryDefaults}) {
        SCOPED_TRACE(OpcodeName(stop[kOpcodeOffset]));
        Options options = WithParts(false);
        options.responseTimeout = Milliseconds{300};
        Scanner scanner(options);
        CoreLine& line = scanner.line;
        const Barcode barcode{0x03, Data(300), Milliseconds{0}};
        ASSERT_EQ(scanner.Start(barcode), Concat(kEngineAck, packets::DecodeParts(0x03, barcode.data, 250)[0]));
        line.Command(stop);
        EXPECT_EQ(line.Settle(), kEngineAck);
        EXPECT_FALSE(line.State().waitingForHost);
        EXPECT_FALSE(line.State().scanPending);
        EXPECT_TRUE(line.RunFor(Milliseconds{2000}).empty());
        line.Send(kHostAck);
        EXPECT_TRUE(line.Settle().empty());
    }
}

// A decode the host left unanswered is sent again into the next scan, after
// its start decode is acknowledged; that scan's decode waits until the
// earlier one is answered, one packet at a time.
TEST(EngineCore, AnUnansweredDecodeIsSentAgainIntoTheNextScan) {
    Scanner scanner(WithParts(false));
    CoreLine& line = scanner.line;
    const Barcode first{0x03, BytesOf("FIRST"), Milliseconds{0}};
    const Barcode second{0x03, BytesOf("SECOND"), Milliseconds{1500}};  // due after the earlier is answered
    ASSERT_EQ(scanner.Start(first), Concat(kEngineAck, packets::Decode(0x03, first.data)));
    EXPECT_TRUE(line.RunFor(Milliseconds{1000}).empty());
    EXPECT_EQ(scanner.Start(second), kEngineAck);
    EXPECT_TRUE(line.State().scanPending);
    EXPECT_EQ(line.RunFor(Milliseconds{1100}), Again(packets::Decode(0x03, first.data)));
    line.Send(kHostAck);
    // Asked for again before this scan's decode: nothing of this scan has
    // gone out, and the earlier decode is not this scan's.
    EXPECT_TRUE(line.RunFor(Milliseconds{100}).empty());
    line.Send(HostRefusal(kNakResend));
    EXPECT_EQ(line.Settle(), packets::Decode(0x03, second.data));
    line.Send(kHostAck);
    EXPECT_TRUE(line.Settle().empty());
    EXPECT_FALSE(line.State().scanPending);
}

// A refusal of cause 01 resends the packet the engine sent last in this
// scan, even one answered already; with none sent, nothing.
TEST(EngineCore, AskedForAgainTheLastPacketOfTheScanGoesAgain) {
    Scanner scanner(WithParts(false));
    CoreLine& line = scanner.line;
    line.Send(HostRefusal(kNakResend));
    EXPECT_TRUE(line.Settle().empty());
    const Barcode barcode{0x03, BytesOf("ONCE"), Milliseconds{0}};
    const Bytes decode = packets::Decode(0x03, barcode.data);
    ASSERT_EQ(scanner.Scan(barcode), Concat(kEngineAck, decode));
    line.Send(HostRefusal(kNakResend));
    EXPECT_EQ(line.Settle(), Again(decode));
    EXPECT_TRUE(line.State().waitingForHost);
    line.Send(kHostAck);
    EXPECT_TRUE(line.Settle().empty());
    EXPECT_FALSE(line.State().waitingForHost);
    // A new scan begun, before its first packet: nothing to send again.
    line.Core().Queue(Barcode{0x03, BytesOf("LATER"), Milliseconds{500}});
    line.Command(kStartDecode);
    EXPECT_EQ(line.RunFor(Milliseconds{100}), kEngineAck);
    line.Send(HostRefusal(kNakResend));
    EXPECT_EQ(line.Settle(), packets::Decode(0x03, BytesOf("LATER")));
}

// With events on, each decode is preceded by the decode event (F6 01),
// which waits for its answer as a decode does; one never answered is given
// up on its own, and the decode still follows.
TEST(EngineCore, EventsGoJustBeforeEachDecodeAndWaitForTheirAnswer) {
    Options options = WithParts(false);
    options.events = true;
    options.responseTimeout = Milliseconds{300};
    const Bytes event{0x05, 0xF6, 0x00, 0x00, 0x01, 0xFF, 0x04};
    ASSERT_EQ(event, packets::EnginePacket(kOpcodeEvent, {kEventDecode}));
    const Barcode barcode{0x03, BytesOf("EVENTFUL"), Milliseconds{0}};
    const Bytes decode = packets::Decode(0x03, barcode.data);
    {
        Scanner scanner(options);
        EXPECT_EQ(scanner.Scan(barcode), Concat({kEngineAck, event, decode}));
        EXPECT_EQ(scanner.line.Core().counters.eventsSent, 1u);
    }
    {
        Scanner scanner(options);
        EXPECT_EQ(scanner.Start(barcode), Concat(kEngineAck, event));
        Bytes written = scanner.line.RunFor(Milliseconds{1000});
        EXPECT_EQ(written, Concat({Again(event), Again(event), decode}));
        EXPECT_EQ(scanner.line.Core().counters.transmitErrors, 1u);
        EXPECT_EQ(scanner.line.Core().counters.decodesSent, 1u);
    }
    {
        Options bare = options;
        CoreLine line(bare);  // before init: bare data, no events
        line.Core().Queue(barcode);
        line.Command(kStartDecode);
        EXPECT_EQ(line.Settle(), Concat(kEngineAck, barcode.data));
    }
}

// A start decode while the last decode is going out: that decode finishes,
// and its end does not end the new scan.
TEST(EngineCore, ADecodeFinishingForAReplacedScanLeavesTheNewOne) {
    Scanner scanner(WithParts(true));
    CoreLine& line = scanner.line;
    const Barcode first{0x03, Data(200), Milliseconds{0}};
    const Barcode second{0x03, Data(5), Milliseconds{400}};
    line.Core().Queue(first);
    line.Core().Queue(second);
    line.Command(kStartDecode);
    Bytes got = line.RunFor(Milliseconds{100});  // the acknowledgement and part of the first decode
    line.Command(kStartDecode);
    const Bytes rest = line.Settle();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, Concat({kEngineAck, packets::Decode(0x03, first.data), kEngineAck, packets::Decode(0x03, second.data)}));
    EXPECT_EQ(line.Core().counters.decodesSent, 2u);
}

// Asleep, the engine loses a command that comes right behind its wake-up
// byte, and answers one that comes 10 ms after it, as a host that pauses
// after the wake-up byte sends it.
TEST(EngineCore, ASleepingEngineLosesWhatComesRightBehindTheByteThatWakesIt) {
    Options options;
    options.sleepAfter = Milliseconds{50};
    CoreLine line(options);
    line.Command(kInit);
    EXPECT_EQ(line.RunFor(Milliseconds{999}), kEngineAck);
    EXPECT_FALSE(line.State().asleep);  // awake a second after power-on
    line.RunFor(Milliseconds{1});
    EXPECT_TRUE(line.State().asleep);
    line.Command(kScanDisable);
    EXPECT_TRUE(line.RunFor(Milliseconds{10}).empty());
    EXPECT_FALSE(line.State().asleep);
    EXPECT_TRUE(line.State().scanEnabled);
    EXPECT_EQ(line.Core().counters.bytesLostWaking, 1u + kScanDisable.size());
    line.Send(Bytes{kWakeUp});
    line.RunFor(Milliseconds{10});
    line.Send(kScanDisable);
    EXPECT_EQ(line.RunFor(Milliseconds{100}), kEngineAck);
    EXPECT_FALSE(line.State().scanEnabled);
    EXPECT_EQ(line.Core().counters.wakeUps, 1u);
    // Awake at least a second after it woke, then asleep again.
    EXPECT_TRUE(line.RunFor(Milliseconds{879}).empty());
    EXPECT_FALSE(line.State().asleep);
    line.RunFor(Milliseconds{1});
    EXPECT_TRUE(line.State().asleep);
}

TEST(EngineCore, PartSizeSetsTheDataOfEachPart) {
    Scanner scanner(WithParts(true, 3));
    const Barcode barcode{0x03, BytesOf("ABCDEFG"), Milliseconds{0}};
    EXPECT_EQ(scanner.Start(barcode),
              Concat({kEngineAck, Decode(0x03, BytesOf("ABC"), kStatusMorePartsFollow),
                      Decode(0x03, BytesOf("DEF"), kStatusMorePartsFollow), Decode(0x03, BytesOf("G"))}));
}

// The engine holds a part size to one packet; the tests' builder, their
// oracle, refuses what no part can be.
TEST(EngineCore, APartSizeOutsideOnePacketIsHeldToIt) {
    const Barcode barcode{0x03, Data(300), Milliseconds{0}};
    for (const auto& [given, held] : {std::pair<size_t, size_t>{0, 1}, {1000, kLongestDecodeData}}) {
        SCOPED_TRACE(given);
        Scanner scanner(WithParts(true, given));
        EXPECT_EQ(scanner.Start(barcode), Concat(kEngineAck, Concat(packets::DecodeParts(0x03, barcode.data, held))));
        EXPECT_TRUE(packets::DecodeParts(0x03, barcode.data, given).empty());
    }
}

TEST(EngineCore, BareDataOfAnyLengthGoesOutRaw) {
    CoreLine line(WithParts(false));
    const Barcode barcode{0x03, Data(kLongestBarcodeData), Milliseconds{0}};
    line.Core().Queue(barcode);
    line.Command(kStartDecode);
    EXPECT_EQ(line.Settle(), Concat(kEngineAck, barcode.data));
    EXPECT_EQ(line.Core().counters.decodesSent, 1u);
}

TEST(EngineCore, ABarCodeLongerThanARecordLosesItsTail) {
    CoreLine line;
    line.Core().Queue(Barcode{0x03, Data(kLongestBarcodeData + 5), Milliseconds{0}});
    EXPECT_EQ(line.Core().queue.front().data, Data(kLongestBarcodeData));
}

// The faults on parts, on a decode of 1000 bytes in four parts.
TEST(EngineCore, FaultsOnParts) {
    const Barcode barcode{0x03, Data(1000), Milliseconds{0}};
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, barcode.data, kLongestDecodeData);
    std::vector<Bytes> corrupted = parts;
    corrupted[2].back() ^= 0x01;
    std::vector<Bytes> otherType = parts;
    otherType[2] = Decode(0x04, Bytes(otherType[2].begin() + kDecodeDataOffset, otherType[2].end() - 2),
                          kStatusMorePartsFollow);
    std::vector<Bytes> badFirst = parts;
    badFirst[0].back() ^= 0x01;
    struct Row {
        Fault fault;
        int stopAfterParts;
        std::vector<Bytes> expected;  // the parts written, acknowledged one by one
        bool decoded;                 // the engine counts the decode as sent
    };
    const Row rows[] = {
        {Fault::CorruptPart, 1, corrupted, true},
        {Fault::OtherTypePart, 1, otherType, true},
        {Fault::StopAfterParts, 1, {parts[0]}, false},
        {Fault::StopAfterParts, 3, {parts[0], parts[1], parts[2]}, false},
        {Fault::BadChecksum, 1, badFirst, true},
    };
    for (const bool continuous : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << FaultName(row.fault) << ", " << row.stopAfterParts
                                              << (continuous ? ", continuous" : ", waiting"));
            Options options = WithParts(continuous);
            options.faults.stopAfterParts = row.stopAfterParts;
            Scanner scanner(options);
            CoreLine& line = scanner.line;
            line.Core().Arm(row.fault, FaultScope::Once);
            EXPECT_EQ(scanner.Scan(barcode), Concat(kEngineAck, Concat(row.expected)));
            EXPECT_FALSE(line.State().scanPending);
            EXPECT_EQ(line.Core().counters.decodesSent, row.decoded ? 1u : 0u);
            EXPECT_TRUE(line.RunFor(Milliseconds{5000}).empty()) << "the engine is not silent";
        }
    }
}

TEST(EngineCore, AFaultOnPartsWaitsForADecodeInParts) {
    for (const Fault fault : {Fault::CorruptPart, Fault::OtherTypePart, Fault::StopAfterParts}) {
        SCOPED_TRACE(FaultName(fault));
        Scanner scanner(WithParts(true));
        scanner.line.Core().Arm(fault, FaultScope::Once);
        const Barcode shortOne{0x03, Data(250), Milliseconds{0}};
        EXPECT_EQ(scanner.Scan(shortOne), Concat(kEngineAck, packets::Decode(0x03, shortOne.data)));
        const Barcode longOne{0x03, Data(500), Milliseconds{0}};
        EXPECT_NE(scanner.Scan(longOne), Concat(kEngineAck, Concat(packets::DecodeParts(0x03, longOne.data, 250))));
        EXPECT_EQ(scanner.Scan(longOne), Concat(kEngineAck, Concat(packets::DecodeParts(0x03, longOne.data, 250))));
    }
}

// A host that answers each packet as it comes: an acknowledgement for a
// whole packet whose checksum matches, a refusal of cause 01 for anything
// else. Everything the engine writes for the scan, from its start decode on.
Bytes ScanWithAnsweringHost(Scanner& scanner, const Barcode& barcode) {
    CoreLine& line = scanner.line;
    Bytes got = scanner.Start(barcode);
    Bytes last(got.begin() + static_cast<long>(kEngineAck.size()), got.end());
    while (line.State().waitingForHost && !last.empty()) {
        const bool whole = last.size() >= kShortestPacketLength + kChecksumBytes &&
                           last.size() == static_cast<size_t>(last[0]) + kChecksumBytes &&
                           ChecksumMatches(last.data());
        line.Send(whole ? kHostAck : HostRefusal(kNakResend));
        last = line.NextWritten();
        got = Concat(got, last);
    }
    return got;
}

// What the line loses or damages once, the engine sends again, and the
// decode gets through: a lost acknowledgement of the first or the last
// part, a part damaged once. 600 bytes in three parts.
TEST(EngineCore, WhatTheLineLosesOrDamagesOnceTheEngineSendsAgain) {
    const Barcode barcode{0x03, Data(600), Milliseconds{0}};
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, barcode.data, kLongestDecodeData);
    Bytes damaged = parts[1];
    damaged[damaged.size() / 2] ^= 0x01;
    const Bytes one = packets::Decode(0x03, BytesOf("ONE"));
    Bytes oneDamaged = one;
    oneDamaged[one.size() / 2] ^= 0x01;
    struct Row {
        Fault fault;
        int lostAckPart;
        Barcode barcode;
        Bytes written;  // after the start-decode acknowledgement
    };
    const Row rows[] = {
        {Fault::LostAck, 1, barcode, Concat({parts[0], Again(parts[0]), parts[1], parts[2]})},
        {Fault::LostAck, 0, barcode, Concat({parts[0], parts[1], parts[2], Again(parts[2])})},
        {Fault::LostAck, 0, Barcode{0x03, BytesOf("ONE"), Milliseconds{0}}, Concat(one, Again(one))},
        {Fault::CorruptOnce, 1, barcode, Concat({parts[0], damaged, Again(parts[1]), parts[2]})},
        {Fault::CorruptOnce, 1, Barcode{0x03, BytesOf("ONE"), Milliseconds{0}}, Concat(oneDamaged, Again(one))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << FaultName(row.fault) << ", part " << row.lostAckPart << ", "
                                          << row.barcode.data.size() << " bytes");
        Options options = WithParts(false);
        options.faults.lostAckPart = row.lostAckPart;
        Scanner scanner(options);
        scanner.line.Core().Arm(row.fault, FaultScope::Once);
        EXPECT_EQ(ScanWithAnsweringHost(scanner, row.barcode), Concat(kEngineAck, row.written));
        const Counters& counters = scanner.line.Core().counters;
        EXPECT_EQ(counters.resends, 1u);
        EXPECT_EQ(counters.acknowledgementsLost, row.fault == Fault::LostAck ? 1u : 0u);
        EXPECT_EQ(counters.transmitErrors, 0u);
        EXPECT_FALSE(scanner.line.State().scanPending);
        // Once: the next scan goes through as it is.
        EXPECT_EQ(ScanWithAnsweringHost(scanner, barcode), Concat(kEngineAck, Concat(parts)));
    }
}

// The noise goes 100 ms after the start-decode acknowledgement, the first
// packet 100 ms after the noise. A host that refuses the noise once the
// line has fallen quiet gets nothing again (nothing of the scan went out),
// then the decode.
TEST(EngineCore, NoiseBetweenPacketsWithSilenceOnEitherSide) {
    Options options = WithParts(false);
    options.faults.noiseBytes = 5;
    Scanner scanner(options);
    CoreLine& line = scanner.line;
    line.Core().Arm(Fault::Noise, FaultScope::Once);
    const Barcode barcode{0x03, BytesOf("CLEAN"), Milliseconds{20}};
    line.Core().Queue(barcode);
    line.Command(kStartDecode);
    EXPECT_EQ(line.RunFor(Milliseconds{100}), kEngineAck);
    const Bytes noise = line.RunFor(Milliseconds{60});
    EXPECT_EQ(noise.size(), 5u);
    line.Send(HostRefusal(kNakResend));
    EXPECT_EQ(line.RunFor(Milliseconds{100}), packets::Decode(0x03, barcode.data));
    line.Send(kHostAck);
    EXPECT_TRUE(line.Settle().empty());
    EXPECT_EQ(line.Core().counters.resends, 0u);
    EXPECT_FALSE(line.State().scanPending);
}

// The command faults that refuse: the command does not act; sent again by
// the host, marked (status 01), it is acknowledged and acts.
TEST(EngineCore, RefusedCommandsDoNotActAndActWhenSentAgain) {
    const Bytes disableAgain{0x04, 0xEA, 0x04, 0x01, 0xFF, 0x0D};
    for (const auto& [fault, refusal] : {std::pair<Fault, Bytes>{Fault::AskAgain, Refusal(kNakResend)},
                                         {Fault::Deny, Refusal(kNakDenied)}}) {
        SCOPED_TRACE(FaultName(fault));
        CoreLine line;
        line.Core().Arm(fault, FaultScope::Once);
        line.Command(kScanDisable);
        EXPECT_EQ(line.Settle(), refusal);
        EXPECT_TRUE(line.State().scanEnabled);
        line.Command(disableAgain);
        EXPECT_EQ(line.Settle(), kEngineAck);
        EXPECT_FALSE(line.State().scanEnabled);
    }
    // A start decode refused starts no scan.
    Scanner scanner(WithParts(false));
    scanner.line.Core().Arm(Fault::AskAgain, FaultScope::Once);
    EXPECT_EQ(scanner.Start(Barcode{0x03, BytesOf("NOT YET"), Milliseconds{0}}), Refusal(kNakResend));
    EXPECT_FALSE(scanner.line.State().scanPending);
    EXPECT_EQ(scanner.line.Core().counters.decodesSent, 0u);
}

// The reply faults on scan disable: what goes out instead of the
// acknowledgement, and the command acts all the same.
TEST(EngineCore, ReplyFaultsReplaceTheAcknowledgementAndTheCommandActs) {
    const Bytes refusal{0x05, 0xD1, 0x00, 0x00, 0x5A, 0xFE, 0xD0};
    const Bytes denialThenNoise{0x05, 0xD1, 0x00, 0x00, 0x06, 0xFF, 0x24, 0xD0};
    struct Row {
        Fault fault;
        std::function<void(const Bytes&)> check;
    };
    const Row rows[] = {
        {Fault::Refusal, [&](const Bytes& got) { EXPECT_EQ(got, refusal); }},
        {Fault::RefusalNoise, [&](const Bytes& got) { EXPECT_EQ(got, denialThenNoise); }},
        {Fault::WrongBaud,
         [&](const Bytes& got) {
             ASSERT_EQ(got.size(), 260u);
             EXPECT_EQ(std::search(got.begin(), got.end(), kEngineAck.begin(), kEngineAck.end()), got.end());
         }},
        {Fault::NoAck, [&](const Bytes& got) { EXPECT_TRUE(got.empty()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(FaultName(row.fault));
        CoreLine line;
        line.Core().Arm(row.fault, FaultScope::Once);
        line.Command(kScanDisable);
        row.check(line.Settle());
        EXPECT_FALSE(line.State().scanEnabled);
        // Once: the next command is answered as ever.
        line.Command(kScanEnable);
        EXPECT_EQ(line.Settle(), kEngineAck);
    }
}

TEST(EngineCore, WrongBaudOnceTakesTheWholeExchangeAlwaysEverything) {
    const Barcode barcode{0x03, Data(300), Milliseconds{0}};
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, barcode.data, 250);
    {
        Scanner scanner(WithParts(true));
        scanner.line.Core().Arm(Fault::WrongBaud, FaultScope::Once);
        // The reply and both parts of the decode: 260 random bytes each.
        const Bytes got = scanner.Scan(barcode);
        ASSERT_EQ(got.size(), 3 * 260u);
        EXPECT_NE(Bytes(got.begin(), got.begin() + 6), kEngineAck);
        EXPECT_EQ(std::search(got.begin(), got.end(), parts[1].begin(), parts[1].end()), got.end());
        EXPECT_EQ(scanner.Scan(barcode), Concat({kEngineAck, parts[0], parts[1]}));
    }
    {
        Scanner scanner(WithParts(true));
        scanner.line.Core().Arm(Fault::WrongBaud, FaultScope::Always);
        EXPECT_EQ(scanner.Scan(barcode).size(), 3 * 260u);
        scanner.line.Command(kScanEnable);
        EXPECT_EQ(scanner.line.Settle().size(), 260u);
        scanner.line.Core().Arm(Fault::WrongBaud, std::nullopt);
        EXPECT_EQ(scanner.Scan(barcode), Concat({kEngineAck, parts[0], parts[1]}));
    }
}

TEST(EngineCore, ARefusedStartDecodeStillScans) {
    Scanner scanner(WithParts(true));
    scanner.line.Core().Arm(Fault::Refusal, FaultScope::Once);
    const Barcode barcode{0x03, BytesOf("STILL"), Milliseconds{0}};
    EXPECT_EQ(scanner.Start(barcode), Concat(packets::EnginePacket(kOpcodeNegativeAcknowledge, {0x5A}), packets::Decode(0x03, barcode.data)));
}

TEST(EngineCore, SplitAndVanishActOnTheWholeDecodeInParts) {
    Options options = WithParts(true);
    options.faults.splitPieces = 2;
    options.faults.splitGap = Milliseconds{100};
    options.faults.vanishAfterBytes = 280;  // 257 in the first part, 23 of the second
    Scanner scanner(options);
    CoreLine& line = scanner.line;
    const Barcode barcode{0x03, Data(300), Milliseconds{0}};
    const Bytes all = Concat(packets::DecodeParts(0x03, barcode.data, 250));
    ASSERT_EQ(all.size(), 257u + 57u);

    // Split: each part in two pieces 100 ms apart, the second part right
    // behind the first.
    line.Core().Arm(Fault::Split, FaultScope::Once);
    const Clock::time_point commanded = line.Now();
    EXPECT_EQ(scanner.Scan(barcode), Concat(kEngineAck, all));
    EXPECT_EQ(line.Core().lastDecode->lastByteWritten,
              commanded + ByteTime(9600, true) * static_cast<long>(kEngineAck.size() + all.size()) +
                  2 * options.faults.splitGap);

    line.Core().Arm(Fault::Vanish, FaultScope::Once);
    EXPECT_EQ(scanner.Start(barcode), Concat(kEngineAck, Bytes(all.begin(), all.begin() + 280)));
    EXPECT_TRUE(line.HungUp());
    EXPECT_TRUE(line.State().vanished);
}

}  // namespace
}  // namespace vexa::sim::tests
