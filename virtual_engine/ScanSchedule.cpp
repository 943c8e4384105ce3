/*
 * Turns a bar code into the timed segments the engine writes for it. PlanScan makes the plain
 * plan; once shaped, ScanRun's constructor flattens it into steps, one for each packet or bare
 * part. Begin and Continue both go through Batch, which takes steps from `next_` on and moves a
 * time cursor past each segment it makes. Begin has to come first, as it alone applies the plan's
 * delay and noise. `next_` and `decodeOffset_` carry the position from one batch to the next.
 */
#include "ScanSchedule.h"

#include <algorithm>

namespace vexa::sim {

namespace {

Clock::time_point After(Clock::time_point start, size_t count, Clock::duration byteTime) {
    return start + byteTime * static_cast<long>(count);
}

// The bytes from index `from` up to, not including, index `to`.
Bytes BytesFromTo(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

PlannedPacket Planned(Bytes packet) {
    // The copy has to be made before the packet is moved from; inside the braces below it would be
    // built from an emptied packet.
    Bytes again = Retransmitted(packet);
    return {std::move(packet), std::move(again)};
}

}  // namespace

Bytes Retransmitted(Bytes packet) {
    // Works on its own copy, which must be long enough to have a status byte. The checksum comes
    // last, since the changed status makes the old one stale.
    packet[kStatusOffset] |= kStatusRetransmit;
    SetChecksum(packet.data());
    return packet;
}

size_t PlannedDecode::Size() const {
    size_t size = 0;
    for (const PlannedPacket& part : parts) size += part.first.size();
    return size;
}

PlannedDecode PlanDecode(const Barcode& barcode, bool asPacket, size_t partSize) {
    PlannedDecode decode;
    decode.barcode = barcode;
    if (asPacket) {
        for (Bytes& part : DecodeParts(barcode.codeType, barcode.data, partSize)) {
            decode.parts.push_back(Planned(std::move(part)));
        }
    } else {
        decode.parts.push_back({barcode.data, {}});
    }
    return decode;
}

ScanPlan PlanScan(const Barcode& barcode, bool asPacket, size_t partSize, Milliseconds delay, bool events) {
    ScanPlan plan;
    plan.asPacket = asPacket;
    plan.delay = delay;
    if (asPacket && events) plan.event = Planned(EventPacket(kEventDecode));
    plan.decode = PlanDecode(barcode, asPacket, partSize);
    return plan;
}

ScanRun::ScanRun(uint64_t scan, ScanPlan plan, Clock::duration byteTime, bool waitForHost)
    : scan_(scan), plan_(std::move(plan)), byteTime_(byteTime), waitForHost_(waitForHost) {
    if (plan_.event) steps_.push_back({StepKind::Event, 0});
    const size_t all = plan_.decode.parts.size();
    // Going silent just leaves steps out: of 3 parts with silentAfterParts 1, only part 0 gets a
    // step. A value above the number of parts changes nothing.
    const size_t parts = std::min(all, plan_.silentAfterParts.value_or(all));
    for (size_t part = 0; part < parts; ++part) steps_.push_back({StepKind::Part, part});
    if (plan_.behind) {
        for (size_t part = 0; part < plan_.behind->parts.size(); ++part) steps_.push_back({StepKind::PartBehind, part});
    }
}

std::vector<Segment> ScanRun::Begin(Clock::time_point from) {
    Clock::time_point at = from + plan_.delay;
    std::vector<Segment> segments;
    if (!plan_.noise.empty()) {
        Segment noise;
        noise.kind = SegmentKind::Noise;
        noise.notBefore = from + plan_.noiseGap;
        noise.scan = scan_;
        noise.bytes = plan_.noise;
        // The noise may push the scan back but never brings it forward. With a 30 ms delay, a 20
        // ms gap and noise lasting 10 ms, the first packet moves from 30 to 20 + 10 + 20 = 50 ms.
        at = std::max(at, After(noise.notBefore, noise.bytes.size(), byteTime_) + plan_.noiseGap);
        segments.push_back(std::move(noise));
    }
    for (Segment& segment : Batch(at)) segments.push_back(std::move(segment));
    return segments;
}

std::vector<Segment> ScanRun::Continue(Clock::time_point now) { return Batch(now); }

Segment ScanRun::EventSegment(Clock::time_point at) const {
    Segment segment;
    segment.kind = SegmentKind::Event;
    segment.notBefore = at;
    segment.scan = scan_;
    segment.bytes = plan_.event->first;
    segment.wrongSpeed = plan_.wrongSpeed;
    DecodeStep& label = segment.step;
    label.barcode = plan_.decode.barcode;
    label.asPacket = true;
    label.whole = plan_.event->first;
    label.again = plan_.event->again;
    label.endsPart = true;
    label.needsAnswer = true;
    // Batch has already moved `next_` past the event, so equality means that no part follows it.
    label.endsScan = next_ == steps_.size();
    label.waitsForHost = waitForHost_;
    return segment;
}

std::vector<Segment> ScanRun::Batch(Clock::time_point at) {
    std::vector<Segment> segments;
    while (next_ < steps_.size()) {
        const Step step = steps_[next_++];
        if (step.kind == StepKind::Event) {
            segments.push_back(EventSegment(at));
            at = After(at, segments.back().bytes.size(), byteTime_);
            if (segments.back().step.waitsForHost) break;
            continue;
        }
        const bool behind = step.kind == StepKind::PartBehind;
        // Part 0 of the scan's own decode comes up once, so the garbage goes out once and never
        // before the decode behind.
        if (!behind && step.part == 0 && !plan_.garbage.empty()) {
            Segment garbage;
            garbage.kind = SegmentKind::Garbage;
            garbage.notBefore = at;
            garbage.scan = scan_;
            garbage.bytes = plan_.garbage;
            garbage.wrongSpeed = plan_.wrongSpeed;
            at = After(at, garbage.bytes.size(), byteTime_);
            segments.push_back(std::move(garbage));
        }
        const PlannedDecode& decode = DecodeOf(step);
        const PlannedPacket& part = decode.parts[step.part];
        const size_t size = part.first.size();
        // Only the scan's own decode is split and cut.
        const int pieces = behind ? 1 : std::max(1, std::min(plan_.pieces, static_cast<int>(size)));
        std::optional<size_t> cutAt;
        // Clamped to the decode's size, so a larger count still hangs up, at the decode's last
        // byte.
        if (!behind && plan_.hangUpAfter) cutAt = std::min(*plan_.hangUpAfter, decode.Size());
        const bool behindFollows = next_ < steps_.size() && steps_[next_].kind == StepKind::PartBehind &&
                                   !behind;
        size_t offset = 0;
        for (int piece = 0; piece < pieces; ++piece) {
            // Each piece ends at its share of the whole, so rounding loses no byte: 10 bytes in 3
            // pieces end at 3, 6 and 10, giving lengths 3, 3 and 4.
            const size_t length = size * static_cast<size_t>(piece + 1) / static_cast<size_t>(pieces) - offset;
            Segment segment;
            segment.kind = SegmentKind::Decode;
            segment.notBefore = at;
            segment.scan = scan_;
            segment.bytes = BytesFromTo(part.first, offset, offset + length);
            segment.wrongSpeed = plan_.wrongSpeed;
            const size_t before = decodeOffset_ + offset;  // of the decode, before this piece
            // The cut counts bytes over all parts. With two 20-byte parts and a cut at 25, the
            // first part passes whole (25 > 20); the second has `before` 20 and is cut after 5. A
            // cut right at a piece's end belongs to that piece.
            const bool cut = cutAt && *cutAt <= before + length;
            if (cut) segment.cutAfter = *cutAt - before;
            DecodeStep& label = segment.step;
            label.barcode = decode.barcode;
            label.asPacket = plan_.asPacket;
            label.part = static_cast<int>(step.part) + 1;
            label.parts = static_cast<int>(decode.parts.size());
            label.piece = piece + 1;
            label.pieces = pieces;
            // A cut piece gets none of these labels, even when it is the last: its part counts as
            // unfinished and no answer is expected.
            if (piece + 1 == pieces && !cut) {
                label.whole = part.first;
                label.again = part.again;
                label.endsPart = true;
                label.endsDecode = label.part == label.parts;
                label.endsScan = next_ == steps_.size();
                // The steps ran out before the decode's parts did, which happens when
                // silentAfterParts dropped some.
                label.lastBeforeSilence = label.endsScan && !label.endsDecode;
                label.needsAnswer = plan_.asPacket;
                label.waitsForHost = waitForHost_ && label.needsAnswer && !behindFollows;
            }
            at = After(at, length, byteTime_);
            segments.push_back(std::move(segment));
            if (cut) {
                next_ = steps_.size();  // nothing follows a hang-up
                return segments;
            }
            if (piece + 1 < pieces) at += plan_.pieceGap;
            offset += length;
        }
        // Kept across batches, so a cut in a later part is still found when the host's answers
        // split the scan into several batches.
        if (!behind) decodeOffset_ += size;
        if (segments.back().step.waitsForHost) break;
    }
    return segments;
}

}  // namespace vexa::sim
