// A shaped scan put on the schedule: its batches of segments, part by part.
#include <gtest/gtest.h>

#include <functional>

#include "Packets.h"
#include "virtual_engine/ScanSchedule.h"

namespace vexa::sim {
namespace {

using namespace packets;

const Clock::time_point kFrom{};
constexpr Clock::duration kByteTime = Milliseconds{1};

// The content does not matter to these tests, only the length: at 250 bytes a part, 300 give two
// parts, 600 three and 1000 four.
Bytes Data(size_t length) { return Bytes(length, 'D'); }

// Writes a batch as one line of text. "2/2.1" is the first piece of part two of two, and each "+"
// names a flag of the step, or the byte after which the line is cut. Garbage and noise are named
// alone, as their steps are not looked at.
std::string Labels(const std::vector<Segment>& segments) {
    std::string text;
    for (const Segment& s : segments) {
        if (!text.empty()) text += " ";
        if (s.kind == SegmentKind::Garbage || s.kind == SegmentKind::Noise) {
            text += s.kind == SegmentKind::Garbage ? "garbage" : "noise";
            continue;
        }
        if (s.kind == SegmentKind::Event) {
            text += s.step.waitsForHost ? "event+wait" : "event";
            continue;
        }
        text += std::to_string(s.step.part) + "/" + std::to_string(s.step.parts);
        // A part sent in one piece has no piece number, so the rows without pieces stay short.
        if (s.step.pieces > 1) text += "." + std::to_string(s.step.piece);
        if (s.step.waitsForHost) text += "+wait";
        if (s.step.endsDecode) text += "+decoded";
        if (s.step.lastBeforeSilence) text += "+silent";
        if (s.step.endsScan) text += "+end";
        if (s.cutAfter != Segment::kWhole) text += "+cut" + std::to_string(s.cutAfter);
    }
    return text;
}

// A batch holds what can be scheduled without hearing from the host, so it ends at a segment that
// waits, or at the end of the scan. A continuous scan is therefore a single batch, and a waiting
// one has a batch for each answer.
TEST(ScanRun, BatchesOfAScan) {
    struct Row {
        const char* legend;
        size_t length;
        bool waitForHost;
        bool events;
        // Changes the plan after PlanScan has made it. The hang-up counts bytes over the whole
        // scan: a full part is 250 + 7 = 257 bytes, so 260 cuts 3 bytes into the second. A scan of
        // 10 + 7 = 17 bytes is cut at 17 even when 99 is asked for.
        std::function<void(ScanPlan&)> shape;
        std::vector<std::string> batches;  // Begin, then Continue until empty
    };
    // The barcode for the row with a decode behind: its 300 bytes make two parts, numbered from
    // 1/2 anew.
    const Barcode second{0x1C, Data(300), Milliseconds{-1}};
    const Row rows[] = {
        {"one part", 10, true, false, [](ScanPlan&) {}, {"1/1+wait+decoded+end"}},
        {"parts, continuous", 600, false, false, [](ScanPlan&) {}, {"1/3 2/3 3/3+decoded+end"}},
        {"parts, each waiting, the last too", 600, true, false, [](ScanPlan&) {},
         {"1/3+wait", "2/3+wait", "3/3+wait+decoded+end"}},
        {"the event first, waiting on its own", 300, true, true, [](ScanPlan&) {},
         {"event+wait", "1/2+wait", "2/2+wait+decoded+end"}},
        {"the event, continuous", 300, false, true, [](ScanPlan&) {}, {"event 1/2 2/2+decoded+end"}},
        {"garbage right before the decode, behind the event", 300, true, true,
         [](ScanPlan& p) { p.garbage = {1, 2}; }, {"event+wait", "garbage 1/2+wait", "2/2+wait+decoded+end"}},
        {"noise before it all", 10, true, true, [](ScanPlan& p) { p.noise = {1, 2}; },
         {"noise event+wait", "1/1+wait+decoded+end"}},
        {"pieces of each part", 300, true, false,
         [](ScanPlan& p) {
             // Only the last piece of a part waits, because the host can answer nothing until it
             // has the whole packet.
             p.pieces = 2;
             p.pieceGap = Milliseconds{5};
         },
         {"1/2.1 1/2.2+wait", "2/2.1 2/2.2+wait+decoded+end"}},
        {"silent after two parts", 1000, true, false, [](ScanPlan& p) { p.silentAfterParts = 2; },
         {"1/4+wait", "2/4+wait+silent+end"}},
        {"a hang-up in the second part", 300, true, false, [](ScanPlan& p) { p.hangUpAfter = 260; },
         {"1/2+wait", "2/2+cut3"}},
        {"a hang-up past the end cuts at the end", 10, true, false, [](ScanPlan& p) { p.hangUpAfter = 99; },
         {"1/1+cut17"}},
        {"the decode behind follows the last part at once, then waits on its own", 300, true, false,
         [&](ScanPlan& p) { p.behind = PlanDecode(second, true, 250); },
         {"1/2+wait", "2/2+decoded 1/2+wait", "2/2+wait+decoded+end"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ScanPlan plan =
            PlanScan(Barcode{0x03, Data(row.length), Milliseconds{-1}}, true, 250, Milliseconds{0}, row.events);
        // Has to come before the run is built from the plan.
        row.shape(plan);
        ScanRun run(9, plan, kByteTime, row.waitForHost);
        std::vector<std::string> batches{Labels(run.Begin(kFrom))};
        // Each call stands for the host's answer to the batch before. An empty batch means that
        // the scan is over, and it is the only end this loop has.
        for (std::vector<Segment> next = run.Continue(kFrom); !next.empty(); next = run.Continue(kFrom)) {
            batches.push_back(Labels(next));
        }
        EXPECT_EQ(batches, row.batches);
    }
}

TEST(ScanRun, SegmentsCarryThePartsBytesAndTimes) {
    ScanPlan plan = PlanScan(Barcode{0x03, Data(300), Milliseconds{-1}}, true, 250, Milliseconds{20}, false);
    plan.pieces = 2;
    plan.pieceGap = Milliseconds{5};
    // The expected packets are built by the test's own helpers, not taken from the plan, so a
    // wrong plan cannot agree with itself.
    const std::vector<Bytes> parts = packets::DecodeParts(0x03, Data(300), 250);
    ScanRun run(4, plan, kByteTime, false);
    const std::vector<Segment> segments = run.Begin(kFrom);
    ASSERT_EQ(segments.size(), 4u);
    // The first part (257 bytes) in 128 + 129, the second (57 bytes) in 28 + 29.
    const size_t lengths[] = {128, 129, 28, 29};
    // In numbers 20, 153, 282 and 315. The gap of 5 ms lies between the pieces of a part only: the
    // second piece runs from 153 to 282, and the next part starts right there.
    const int starts[] = {20, 20 + 128 + 5, 20 + 257 + 5, 20 + 257 + 5 + 28 + 5};
    Bytes joined;
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].scan, 4u);
        EXPECT_EQ(segments[i].bytes.size(), lengths[i]);
        EXPECT_EQ(segments[i].notBefore, kFrom + Milliseconds{starts[i]});
        joined.insert(joined.end(), segments[i].bytes.begin(), segments[i].bytes.end());
    }
    // The last piece carries the whole part, since what is answered or sent again is the packet
    // and not the piece of it.
    EXPECT_EQ(segments[1].step.whole, parts[0]);
    EXPECT_EQ(segments[3].step.whole, parts[1]);
    EXPECT_EQ(joined, Concat(parts[0], parts[1]));
    // Sent again, each with the retransmit bit (0x01) in its status.
    EXPECT_EQ(segments[1].step.again, packets::Decode(0x03, Data(250), kStatusMorePartsFollow | 0x01));
    EXPECT_EQ(segments[3].step.again, packets::Again(parts[1]));
    // This run does not wait for the host, yet its parts still ask for an answer: needing one and
    // stopping for one are separate.
    EXPECT_TRUE(segments[1].step.needsAnswer && segments[3].step.needsAnswer);
}

// The noise has its gap of silence on either side; the decode goes out
// after its delay or after the second gap, whichever is later.
TEST(ScanRun, NoiseBetweenTheReplyAndTheFirstPacket) {
    ScanPlan plan = PlanScan(Barcode{0x03, Data(10), Milliseconds{-1}}, true, 250, Milliseconds{20}, true);
    plan.noise = {1, 2, 3};
    plan.noiseGap = Milliseconds{50};
    ScanRun run(1, plan, kByteTime, true);
    const std::vector<Segment> segments = run.Begin(kFrom);
    // The run waits after the event, so the decode itself is left for the next batch.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].kind, SegmentKind::Noise);
    EXPECT_EQ(segments[0].notBefore, kFrom + Milliseconds{50});
    EXPECT_EQ(segments[1].kind, SegmentKind::Event);
    EXPECT_EQ(segments[1].bytes, packets::EnginePacket(0xF6, {0x01}));
    EXPECT_EQ(segments[1].step.again, packets::EnginePacket(0xF6, {0x01}, 0x01));
    // Silence to 50, three bytes of noise to 53 and silence again to 103, which is later than the
    // delay of 20.
    EXPECT_EQ(segments[1].notBefore, kFrom + Milliseconds{50 + 3 + 50});
}

// Bare data is never sent again, nor answered; so no event goes with it.
TEST(ScanRun, BareDataIsOnePartThatNeedsNoAnswer) {
    // At 250 bytes a part these 3900 would make 16 packets; with packets off, the limit does not
    // apply and the data goes out as it is, with no header or checksum.
    const ScanPlan plan = PlanScan(Barcode{0x03, Data(3900), Milliseconds{-1}}, false, 250, Milliseconds{0}, true);
    ASSERT_EQ(plan.decode.parts.size(), 1u);
    EXPECT_EQ(plan.decode.parts[0].first, Data(3900));
    EXPECT_TRUE(plan.decode.parts[0].again.empty());
    // Left out although the last argument asks for it.
    EXPECT_FALSE(plan.event.has_value());
    ScanRun run(1, plan, kByteTime, true);
    const std::vector<Segment> segments = run.Begin(kFrom);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_FALSE(segments[0].step.needsAnswer);
    // The run was told to wait for the host, but with no answer due it would wait for ever, so the
    // part does not stop it.
    EXPECT_FALSE(segments[0].step.waitsForHost);
}

}  // namespace
}  // namespace vexa::sim
