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

}  // namespace

size_t PlannedDecode::Size() const {
    size_t size = 0;
    for (const Bytes& part : parts) size += part.size();
    return size;
}

PlannedDecode PlanDecode(const Barcode& barcode, bool asPacket, size_t partSize) {
    PlannedDecode decode;
    decode.barcode = barcode;
    if (asPacket) {
        decode.parts = DecodeParts(barcode.codeType, barcode.data, partSize);
    } else {
        decode.parts.push_back(barcode.data);
    }
    return decode;
}

ScanPlan PlanScan(const Barcode& barcode, bool asPacket, size_t partSize, Milliseconds delay) {
    ScanPlan plan;
    plan.asPacket = asPacket;
    plan.delay = delay;
    plan.decode = PlanDecode(barcode, asPacket, partSize);
    return plan;
}

ScanRun::ScanRun(uint64_t scan, ScanPlan plan, Clock::duration byteTime, bool waitForHost)
    : scan_(scan), plan_(std::move(plan)), byteTime_(byteTime), waitForHost_(waitForHost) {
    const size_t all = plan_.decode.parts.size();
    const size_t parts = std::min(all, plan_.silentAfterParts.value_or(all));
    for (size_t part = 0; part < parts; ++part) steps_.push_back({false, part});
    if (plan_.behind) {
        for (size_t part = 0; part < plan_.behind->parts.size(); ++part) steps_.push_back({true, part});
    }
}

std::vector<Segment> ScanRun::Begin(Clock::time_point from) {
    Clock::time_point at = from + plan_.delay;
    std::vector<Segment> segments;
    if (!plan_.garbage.empty()) {
        Segment garbage;
        garbage.kind = SegmentKind::Garbage;
        garbage.notBefore = at;
        garbage.scan = scan_;
        garbage.bytes = plan_.garbage;
        garbage.wrongSpeed = plan_.wrongSpeed;
        at = After(at, garbage.bytes.size(), byteTime_);
        segments.push_back(std::move(garbage));
    }
    for (Segment& segment : Batch(at)) segments.push_back(std::move(segment));
    return segments;
}

std::vector<Segment> ScanRun::Continue(Clock::time_point now) { return Batch(now); }

std::vector<Segment> ScanRun::Batch(Clock::time_point at) {
    std::vector<Segment> segments;
    while (next_ < steps_.size()) {
        const Step step = steps_[next_++];
        const PlannedDecode& decode = DecodeOf(step);
        const Bytes& part = decode.parts[step.part];
        const size_t size = part.size();
        // Only the scan's own decode is split and cut.
        const int pieces = step.behind ? 1 : std::max(1, std::min(plan_.pieces, static_cast<int>(size)));
        std::optional<size_t> cutAt;
        if (!step.behind && plan_.hangUpAfter) cutAt = std::min(*plan_.hangUpAfter, decode.Size());
        size_t offset = 0;
        for (int piece = 0; piece < pieces; ++piece) {
            const size_t length = size * static_cast<size_t>(piece + 1) / static_cast<size_t>(pieces) - offset;
            Segment segment;
            segment.kind = SegmentKind::Decode;
            segment.notBefore = at;
            segment.scan = scan_;
            segment.bytes = BytesFromTo(part, offset, offset + length);
            segment.wrongSpeed = plan_.wrongSpeed;
            const size_t before = decodeOffset_ + offset;  // of the decode, before this piece
            const bool cut = cutAt && *cutAt <= before + length;
            if (cut) segment.cutAfter = *cutAt - before;
            DecodeStep& label = segment.step;
            label.barcode = decode.barcode;
            label.asPacket = plan_.asPacket;
            label.part = static_cast<int>(step.part) + 1;
            label.parts = static_cast<int>(decode.parts.size());
            label.piece = piece + 1;
            label.pieces = pieces;
            if (piece + 1 == pieces && !cut) {
                label.whole = part;
                label.endsPart = true;
                label.endsDecode = label.part == label.parts;
                label.endsScan = next_ == steps_.size();
                label.lastBeforeSilence = label.endsScan && !label.endsDecode;
                label.waitsForHost = waitForHost_ && !label.endsDecode && !label.endsScan;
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
        if (!step.behind) decodeOffset_ += size;
        if (segments.back().step.waitsForHost) break;
    }
    return segments;
}

}  // namespace vexa::sim
