// The named faults, seen from the host's end of the line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "HostLine.h"

namespace vexa::sim::tests {
namespace {

// Eight bytes. With four of header, the code type and two of checksum, kDecodePacket is 15 bytes
// long, which the sums for pieces and halves below rest on.
const Bytes kData = BytesOf("FAULTY-1");
const Bytes kDecodePacket = packets::Decode(0x03, kData);

// Gives a test one engine and one host on the same line. Begin may be called again inside a test:
// the loops over faults do so to get an engine whose counts start from zero and whose state no
// earlier fault has touched.
class EngineFaultTest : public ::testing::Test {
protected:
    void SetUp() override { Begin(FaultSettings{}); }

    void Begin(const FaultSettings& faults) {
        Options options;
        options.faults = faults;
        Begin(options);
    }

    // Taken by value because it is changed here: the delay and the default bar code belong to the
    // fixture and replace what the caller set. A test that wants another bar code queues it.
    void Begin(Options options) {
        options.defaultDelay = Milliseconds{20};
        options.defaultBarcode = Barcode{0x03, kData, Milliseconds{-1}};
        std::string error;
        ASSERT_TRUE(line_.Begin(options, &error)) << error;
        // Taken again at each Begin, so that the tests' pointers follow the engine and the host
        // now in use.
        engine_ = &line_.Engine();
        host_ = &line_.Host();
    }

    // Init, then start decode; every byte written for the scan.
    Bytes Scan() {
        // The bytes of init are checked and then replaced, so the caller gets those of start
        // decode alone. The checks are EXPECT because googletest's fatal assertions cannot stand
        // in a function that returns a value.
        Bytes written;
        EXPECT_TRUE(line_.Exchange(kInit, &written));
        EXPECT_EQ(written, kEngineAck);
        EXPECT_TRUE(line_.Exchange(kStartDecode, &written));
        return written;
    }

    testing::RawEnginePty line_;
    VirtualEngine* engine_ = nullptr;
    HostLine* host_ = nullptr;
};

TEST_F(EngineFaultTest, NoAckWithholdsTheReplyButTheCommandActs) {
    // Without a scope a fault acts once; FaultScope::Always keeps it until ClearFault. The number
    // given to Settled counts the host's packets since the start, not since the last call: 1, 2,
    // then 4 after two more, and 5.
    engine_->InjectFault(Fault::NoAck);
    ASSERT_TRUE(host_->Command(kScanDisable));
    ASSERT_TRUE(Settled(*engine_, 1));
    EXPECT_FALSE(engine_->State().scanEnabled);
    // The engine's own count shows that nothing was written, which an empty read at the host could
    // not tell from a slow reply.
    EXPECT_EQ(engine_->GetCounters().bytesSent, 0u);
    // Once: the next command is answered.
    ASSERT_TRUE(host_->Command(kScanEnable));
    ASSERT_TRUE(Settled(*engine_, 2));
    EXPECT_EQ(host_->Read(6), kEngineAck);

    engine_->InjectFault(Fault::NoAck, FaultScope::Always);
    for (uint64_t i = 0; i < 2; ++i) ASSERT_TRUE(host_->Command(kScanEnable));
    ASSERT_TRUE(Settled(*engine_, 4));
    // Still the one from before: the two commands sent under Always added none.
    EXPECT_EQ(engine_->GetCounters().acknowledgementsSent, 1u);
    engine_->ClearFault(Fault::NoAck);
    ASSERT_TRUE(host_->Command(kScanEnable));
    ASSERT_TRUE(Settled(*engine_, 5));
    EXPECT_EQ(host_->Read(6), kEngineAck);
}

TEST_F(EngineFaultTest, LateAckStillComes) {
    engine_->InjectFault(Fault::LateAck);
    ASSERT_TRUE(host_->Command(kInit));
    ASSERT_TRUE(engine_->WaitForReceived(kOpcodeParameterSend, 1, kPatience));
    // How late the acknowledgement is does not matter to this test: it waits until the engine has
    // settled and then expects the usual six bytes.
    ASSERT_TRUE(Settled(*engine_, 1));
    EXPECT_EQ(host_->Read(6), kEngineAck);
    EXPECT_TRUE(engine_->State().packetMode);
}

TEST_F(EngineFaultTest, ReplyFaultsReplaceTheAcknowledgementAndTheCommandActs) {
    struct Case {
        Fault fault;
        std::function<void(const Bytes& reply)> check;
    };
    // The refusals are whole packets with good checksums: in hex, 05 + D1 + 5A = 130, and 10000 -
    // 130 = FED0. The second has one byte of noise, D0, behind it. The third is garbage, and the
    // search makes sure that no acknowledgement hides in it.
    const Case cases[] = {
        {Fault::Refusal, [](const Bytes& got) { EXPECT_EQ(got, (Bytes{0x05, 0xD1, 0x00, 0x00, 0x5A, 0xFE, 0xD0})); }},
        {Fault::RefusalNoise,
         [](const Bytes& got) { EXPECT_EQ(got, (Bytes{0x05, 0xD1, 0x00, 0x00, 0x06, 0xFF, 0x24, 0xD0})); }},
        {Fault::WrongBaud,
         [](const Bytes& got) {
             EXPECT_EQ(got.size(), 260u);
             EXPECT_EQ(std::search(got.begin(), got.end(), kEngineAck.begin(), kEngineAck.end()), got.end());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FaultName(c.fault));
        // A new engine for each fault: Settled counts from 1 again, and scanning is enabled, so
        // that the disable command has something to change.
        Begin(FaultSettings{});
        engine_->InjectFault(c.fault);
        ASSERT_TRUE(host_->Command(kScanDisable));
        ASSERT_TRUE(Settled(*engine_, 1));
        // The replies are 7, 8 and 260 bytes long, so the length to read comes from the engine's
        // count.
        const Bytes reply = host_->Read(static_cast<size_t>(engine_->GetCounters().bytesSent));
        c.check(reply);
        EXPECT_EQ(engine_->SentPackets().back(), reply);
        // The command acted whatever the reply said. Fault::Deny, further down, also sends a
        // refusal, but there the command does not act.
        EXPECT_FALSE(engine_->State().scanEnabled);
        ASSERT_TRUE(host_->Command(kScanEnable));
        ASSERT_TRUE(Settled(*engine_, 2));
        EXPECT_EQ(host_->Read(kEngineAck.size()), kEngineAck);
        EXPECT_TRUE(engine_->State().scanEnabled);
    }
}

TEST_F(EngineFaultTest, WrongBaudGarblesTheStartDecodeReplyAndItsDecode) {
    ASSERT_TRUE(host_->Command(kInit));
    ASSERT_TRUE(Settled(*engine_, 1));
    ASSERT_EQ(host_->Read(kEngineAck.size()), kEngineAck);
    engine_->InjectFault(Fault::WrongBaud);
    ASSERT_TRUE(host_->Command(kStartDecode));
    ASSERT_TRUE(Settled(*engine_, 2));
    // The acknowledgement and the decode are each replaced by 260 bytes of garbage: 520 bytes
    // where a clean exchange has 6 + 15 = 21.
    const Bytes got = host_->Read(2 * 260);
    ASSERT_EQ(got.size(), 2 * 260u);
    EXPECT_EQ(std::search(got.begin(), got.end(), kDecodePacket.begin(), kDecodePacket.end()), got.end());
    EXPECT_EQ(engine_->DecodesSent(), 1u);  // as the engine sees it
    // The host could read nothing of it and stops the scan, so the engine
    // does not send it again. Once: the next exchange is clean.
    Bytes stopped;
    ASSERT_TRUE(line_.Exchange(kStopDecode, &stopped));
    EXPECT_EQ(stopped, kEngineAck);
    ASSERT_TRUE(host_->Command(kStartDecode));
    // The host's four packets are init, start decode, stop decode and start decode again.
    ASSERT_TRUE(Settled(*engine_, 4));
    EXPECT_EQ(host_->Read(kEngineAck.size() + kDecodePacket.size()), Concat(kEngineAck, kDecodePacket));
}

TEST_F(EngineFaultTest, ScanFaultsShapeTheDecode) {
    Bytes damaged = kDecodePacket;
    // The last byte belongs to the checksum, so the data stays right and just the check fails.
    damaged.back() ^= 0x01;
    struct Case {
        Fault fault;
        std::function<void(const Bytes& afterAck)> check;
    };
    const Case cases[] = {
        {Fault::BadChecksum, [&](const Bytes& got) { EXPECT_EQ(got, damaged); }},
        {Fault::Garbage,
         [&](const Bytes& got) {
             ASSERT_EQ(got.size(), 8 + kDecodePacket.size());
             EXPECT_EQ(Bytes(got.begin() + 8, got.end()), kDecodePacket);
         }},
        {Fault::BackToBack, [&](const Bytes& got) { EXPECT_EQ(got, Concat(kDecodePacket, packets::Decode(0x1C, BytesOf("NEXT")))); }},
        {Fault::Split, [&](const Bytes& got) { EXPECT_EQ(got, kDecodePacket); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FaultName(c.fault));
        Begin(FaultSettings{});
        // Two bar codes, because BackToBack sends two decodes in a row; under the other faults the
        // scan brings the first one alone.
        engine_->QueueBarcode(Barcode{0x03, kData, Milliseconds{-1}});
        engine_->QueueBarcode(Barcode{0x1C, BytesOf("NEXT"), Milliseconds{-1}});
        engine_->InjectFault(c.fault);
        const Bytes got = Scan();
        ASSERT_GE(got.size(), kEngineAck.size());
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), kEngineAck);
        // The acknowledgement is cut off, so each check sees just what the fault made of the
        // scan's bytes.
        c.check(Bytes(got.begin() + 6, got.end()));
    }
}

// A decode of 1000 bytes in four parts, each acknowledged by the host, the
// last too.
TEST_F(EngineFaultTest, FaultsOnADecodeInParts) {
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, data, kLongestDecodeData);
    std::vector<Bytes> corrupted = parts;
    // Index 2 is the third of the four parts, so sound parts come before and after the damaged
    // one.
    corrupted[2].back() ^= 0x01;
    std::vector<Bytes> otherType = parts;
    otherType[2][kCodeTypeOffset] = 0x04;
    // The checksum is set again after the code type is changed: the part then reads as a valid
    // packet and differs from the others in its type alone.
    SetChecksum(otherType[2].data());
    struct Case {
        Fault fault;
        std::vector<Bytes> expected;
        bool decoded;
    };
    // The flag says whether the engine counts the decode as sent. It does so once the last part is
    // acknowledged, even with a damaged or foreign part among them. Under StopAfterParts nothing
    // follows the first part, and no decode is counted.
    const Case cases[] = {
        {Fault::CorruptPart, corrupted, true},
        {Fault::OtherTypePart, otherType, true},
        {Fault::StopAfterParts, {parts[0]}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FaultName(c.fault));
        Options options;
        options.baud = 115200;
        Begin(options);
        ASSERT_TRUE(host_->Command(kInit));
        ASSERT_EQ(host_->Read(kEngineAck.size()), kEngineAck);
        engine_->QueueBarcode(Barcode{0x03, data, Milliseconds{0}});
        engine_->InjectFault(c.fault);
        ASSERT_TRUE(host_->Command(kStartDecode));
        ASSERT_EQ(host_->Read(kEngineAck.size()), kEngineAck);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "part " << i + 1);
            EXPECT_EQ(host_->ReadPacket(), c.expected[i]);
            // The answer goes out once the engine says it is waiting for one; sent earlier, it
            // could reach an engine not yet ready for it.
            ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.state.waitingForHost; }, kPatience));
            // The damaged part is acknowledged as well, which makes the engine go on to the next
            // one; a refusal would ask for the same part again.
            ASSERT_TRUE(host_->Command(kHostAck));
        }
        // Init, start decode and one acknowledgement for each part: 6 packets for the whole
        // decode, 3 when it stops after the first.
        ASSERT_TRUE(Settled(*engine_, 2 + c.expected.size()));
        EXPECT_FALSE(engine_->State().waitingForHost);
        EXPECT_FALSE(engine_->State().scanPending);
        EXPECT_TRUE(host_->ReadAvailable().empty()) << "more than the fault lets through";
        EXPECT_EQ(engine_->DecodesSent(), c.decoded ? 1u : 0u);
    }
}

// What the line loses or damages once, seen from the host, which answers
// each packet as it comes (a refusal of cause 01 for one it cannot read):
// the engine sends it again within its response time-out of 200 ms.
TEST_F(EngineFaultTest, WhatTheLineLosesOrDamagesOnceComesAgain) {
    const Bytes data(600, 'L');
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, data);
    Bytes damaged = parts[1];
    damaged[damaged.size() / 2] ^= 0x01;
    struct Case {
        Fault fault;
        std::vector<Bytes> packets;  // as they come, each answered
    };
    // Both rows have four packets for three parts. With LostAck the acknowledgement of part 1 does
    // not count, so that part comes again after the time-out. With CorruptOnce the host refuses
    // part 2, and the refusal brings it again.
    const Case cases[] = {
        {Fault::LostAck, {parts[0], Again(parts[0]), parts[1], parts[2]}},
        {Fault::CorruptOnce, {parts[0], damaged, Again(parts[1]), parts[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FaultName(c.fault));
        Options options;
        options.baud = 115200;
        options.responseTimeout = Milliseconds{200};
        Begin(options);
        Bytes written;
        ASSERT_TRUE(line_.Exchange(kInit, &written));
        engine_->QueueBarcode(Barcode{0x03, data, Milliseconds{0}});
        engine_->InjectFault(c.fault);
        ASSERT_TRUE(host_->Command(kStartDecode));
        ASSERT_EQ(host_->Read(kEngineAck.size()), kEngineAck);
        for (const Bytes& expected : c.packets) {
            const Bytes packet = host_->ReadPacket();
            EXPECT_EQ(packet, expected);
            // The host goes by the checksum alone: the damaged packet gets a refusal, while a
            // resent part is acknowledged like a new one.
            ASSERT_TRUE(host_->Send(ChecksumMatches(packet.data()) ? kHostAck : HostRefusal(kNakResend)));
        }
        ASSERT_TRUE(engine_->WaitForIdle(kPatience));
        EXPECT_TRUE(host_->ReadAvailable().empty());
        const Counters counters = engine_->GetCounters();
        EXPECT_EQ(counters.resends, 1u);
        // A part that gets through on its second sending is counted as a resend and not as an
        // error.
        EXPECT_EQ(counters.transmitErrors, 0u);
        EXPECT_EQ(counters.acknowledgementsLost, c.fault == Fault::LostAck ? 1u : 0u);
    }
}

TEST_F(EngineFaultTest, NoiseComesBetweenTheAcknowledgementAndTheDecode) {
    FaultSettings settings;
    settings.noiseBytes = 12;
    Begin(settings);
    engine_->InjectFault(Fault::Noise);
    const Bytes got = Scan();
    // 6 bytes of acknowledgement, 12 of noise and 15 of decode, 33 in all.
    ASSERT_EQ(got.size(), 6 + 12 + kDecodePacket.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), kEngineAck);
    EXPECT_EQ(Bytes(got.end() - static_cast<long>(kDecodePacket.size()), got.end()), kDecodePacket);
    EXPECT_EQ(engine_->SentPackets()[engine_->SentPackets().size() - 2].size(), 12u);  // the noise, on its own
}

TEST_F(EngineFaultTest, CommandsRefusedByAFaultDoNotActUntilSentAgain) {
    // The disable command with 01 in its status byte, the mark of a packet sent again, and a
    // checksum to match.
    const Bytes disableAgain = WithChecksum({0x04, 0xEA, 0x04, 0x01});
    // The two faults differ in the cause they give. Under both, scanning stays enabled after the
    // first sending, and the second is acknowledged and acts, since the fault is used up.
    for (const auto& [fault, refusal] : {std::pair<Fault, Bytes>{Fault::AskAgain, Refusal(kNakResend)},
                                         {Fault::Deny, Refusal(kNakDenied)}}) {
        SCOPED_TRACE(FaultName(fault));
        Begin(FaultSettings{});
        engine_->InjectFault(fault);
        Bytes written;
        ASSERT_TRUE(line_.Exchange(kScanDisable, &written));
        EXPECT_EQ(written, refusal);
        EXPECT_TRUE(engine_->State().scanEnabled);
        ASSERT_TRUE(line_.Exchange(disableAgain, &written));
        EXPECT_EQ(written, kEngineAck);
        EXPECT_FALSE(engine_->State().scanEnabled);
    }
}

TEST_F(EngineFaultTest, DecodeBehindAckIgnoresTheDelay) {
    // Ten minutes: if the decode kept to this delay, it would not be there when the exchange ends.
    engine_->SetDefaultDelay(Milliseconds{600000});
    engine_->InjectFault(Fault::DecodeBehindAck);
    EXPECT_EQ(Scan(), Concat(kEngineAck, kDecodePacket));
}

TEST_F(EngineFaultTest, SplitArrivesInPieces) {
    FaultSettings settings;
    settings.splitPieces = 3;
    settings.splitGap = Milliseconds{1500};  // far longer than a stall of this test
    Begin(settings);
    ASSERT_TRUE(host_->Command(kInit));
    ASSERT_TRUE(Settled(*engine_, 1));
    ASSERT_EQ(host_->Read(6), kEngineAck);
    engine_->InjectFault(Fault::Split);
    ASSERT_TRUE(host_->Command(kStartDecode));

    // The 12 bytes are the acknowledgements of init and of start decode; the pieces are counted
    // from there.
    ASSERT_TRUE(engine_->WaitFor([](const Snapshot& s) { return s.counters.bytesSent >= 12; }, kPatience));
    ASSERT_EQ(host_->Read(6), kEngineAck);
    // After each piece the line holds that piece and nothing more.
    Bytes got;
    for (size_t piece = 1; piece <= 3; ++piece) {
        // Multiplying before dividing puts the ends of the 15 bytes at 5, 10 and 15, so bytesSent
        // has to reach 17, 22 and 27.
        const size_t end = kDecodePacket.size() * piece / 3;
        const uint64_t target = 12 + end;
        ASSERT_TRUE(engine_->WaitFor([target](const Snapshot& s) { return s.counters.bytesSent >= target; },
                                     kPatience));
        // Asks for the new piece alone, the end less what is already there; a longer read would
        // run into the gap before the next piece.
        got = Concat(got, host_->Read(end - got.size()));
        ASSERT_EQ(got.size(), end);
        if (piece < 3) {
            // Both checks have to finish inside the gap, before the next piece is due. After the
            // third piece nothing is pending, so they are skipped.
            EXPECT_TRUE(engine_->State().outputPending);
            EXPECT_TRUE(host_->ReadAvailable().empty());
        }
    }
    EXPECT_EQ(got, kDecodePacket);
    EXPECT_EQ(engine_->DecodesSent(), 1u);
}

TEST_F(EngineFaultTest, VanishHangsUpMidPacketAndReopenBringsANewTerminal) {
    FaultSettings settings;
    settings.vanishLinger = Milliseconds{1500};  // the host reads the piece before the hang-up
    Begin(settings);
    engine_->InjectFault(Fault::Vanish);
    const std::string oldPath = engine_->Path();
    ASSERT_TRUE(host_->Command(kInit));
    ASSERT_TRUE(Settled(*engine_, 1));
    ASSERT_EQ(host_->Read(6), kEngineAck);
    ASSERT_TRUE(host_->Command(kStartDecode));
    // 15 / 2 rounds down to 7: the header, the code type and two bytes of data. With the
    // acknowledgement the host reads 13 bytes before the line hangs up.
    const Bytes half(kDecodePacket.begin(), kDecodePacket.begin() + static_cast<long>(kDecodePacket.size() / 2));
    EXPECT_EQ(host_->Read(6 + half.size()), Concat(kEngineAck, half));
    Bytes after;
    EXPECT_TRUE(host_->ReadUntilHangUp(&after));
    // The other half never comes, and a decode cut short is not counted as sent, as the zero below
    // shows.
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(engine_->SentPackets().back(), half);
    EXPECT_TRUE(engine_->State().vanished);
    EXPECT_EQ(engine_->DecodesSent(), 0u);

    std::string error;
    ASSERT_TRUE(engine_->Reopen(&error)) << error;
    EXPECT_NE(engine_->Path(), oldPath);
    const EngineState state = engine_->State();
    EXPECT_FALSE(state.vanished);
    EXPECT_FALSE(state.packetMode);  // as after power-on
    // A new host line on the new path, since the old one is tied to the terminal that hung up.
    HostLine back(engine_->Path());
    ASSERT_TRUE(back.IsOpen());
    // No init goes before this command, so the engine is not in packet mode and sends the data
    // bare: 6 bytes of acknowledgement and 8 of data.
    ASSERT_TRUE(back.Command(kStartDecode));
    ASSERT_TRUE(engine_->WaitForDecodesSent(1, kPatience));
    EXPECT_EQ(back.Read(6 + kData.size()), Concat(kEngineAck, kData));
}

// The engine publishes its line through a link it owns, as a USB adapter
// behind its /dev/serial/by-id name: a host opens the link; at a vanish the
// link goes; the engine comes back after its return time on a new terminal,
// the link pointing there, and the host opens the same name again.
TEST(EngineReturn, ComesBackBehindTheSameLinkAfterAVanish) {
    // The process number in the name keeps test runs side by side from using the same link.
    const std::string link = ::testing::TempDir() + "vexa-engine-by-id-" + std::to_string(getpid());
    Options options;
    options.linkPath = link;
    options.defaultDelay = Milliseconds{10};
    VirtualEngine engine(options);
    std::string error;
    ASSERT_TRUE(engine.Start(&error)) << error;
    // Where the link points at the moment of the call, or an empty string if it cannot be read.
    // readlink writes no terminating zero, so the string is built from the length it returns.
    const auto target = [&link] {
        char path[256] = {};
        const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
        return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    };
    const std::string first = engine.Path();
    EXPECT_EQ(target(), first);
    engine.InjectFault(Fault::Vanish);
    {
        // In a block of its own, so that this host is gone before the engine returns and the link
        // is opened anew.
        HostLine host(link);
        ASSERT_TRUE(host.IsOpen());
        ASSERT_TRUE(host.Command(kStartDecode));
        Bytes before;
        EXPECT_TRUE(host.ReadUntilHangUp(&before));
    }
    ASSERT_TRUE(engine.WaitFor([](const Snapshot& s) { return s.state.vanished; }, kPatience));
    struct stat status {};
    // lstat looks at the link itself. stat would follow it and fail as well for a link left behind
    // that points to a terminal no longer there.
    EXPECT_NE(lstat(link.c_str(), &status), 0) << "the link outlived the device";

    // Called after the vanish has been seen. From here the engine comes back by itself, with no
    // call to Reopen as in the test before.
    engine.ReturnAfter(Milliseconds{100});
    ASSERT_TRUE(engine.WaitFor([](const Snapshot& s) { return !s.state.vanished; }, kPatience));
    const std::string second = engine.Path();
    EXPECT_NE(second, first);
    EXPECT_EQ(target(), second);
    HostLine host(link);
    ASSERT_TRUE(host.IsOpen());
    ASSERT_TRUE(host.Command(kStartDecode));
    EXPECT_EQ(host.Read(6 + 8), Concat(kEngineAck, BytesOf("HELLO-42")));  // bare data, the default bar code
    EXPECT_FALSE(engine.State().packetMode);  // as after power-on
    engine.Stop();
    EXPECT_NE(lstat(link.c_str(), &status), 0);  // the link goes with the engine
}

}  // namespace
}  // namespace vexa::sim::tests
