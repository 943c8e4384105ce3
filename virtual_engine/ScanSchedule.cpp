#include "ScanSchedule.h"

#include <algorithm>

namespace vexa::sim {

namespace {

Bytes DecodeBytes(const Barcode& barcode, bool asPacket) {
    return asPacket ? DecodePacket(barcode.codeType, barcode.data) : barcode.data;
}

Clock::time_point After(Clock::time_point start, size_t count, Clock::duration byteTime) {
    return start + byteTime * static_cast<long>(count);
}

}  // namespace

ScanPlan PlanScan(const Barcode& barcode, bool asPacket, Milliseconds delay) {
    ScanPlan plan;
    plan.barcode = barcode;
    plan.asPacket = asPacket;
    plan.delay = delay;
    plan.decode = DecodeBytes(barcode, asPacket);
    return plan;
}

std::vector<Segment> ScheduleScan(const ScanPlan& plan, uint64_t scan, Clock::time_point from,
                                  Clock::duration byteTime, const std::optional<Barcode>& behind) {
    std::vector<Segment> segments;
    Clock::time_point at = from + plan.delay;
    if (!plan.garbage.empty()) {
        Segment garbage;
        garbage.kind = SegmentKind::Garbage;
        garbage.notBefore = at;
        garbage.scan = scan;
        garbage.bytes = plan.garbage;
        at = After(at, garbage.bytes.size(), byteTime);
        segments.push_back(std::move(garbage));
    }

    const Bytes& decode = plan.decode;
    const size_t size = decode.size();
    const int pieces = std::max(1, std::min(plan.pieces, static_cast<int>(size)));
    size_t offset = 0;
    for (int piece = 0; piece < pieces; ++piece) {
        const size_t length = size * static_cast<size_t>(piece + 1) / static_cast<size_t>(pieces) - offset;
        Segment segment;
        segment.kind = SegmentKind::Decode;
        segment.notBefore = at;
        segment.scan = scan;
        segment.bytes.assign(decode.begin() + static_cast<long>(offset),
                             decode.begin() + static_cast<long>(offset + length));
        const bool cut = plan.hangUpAfter && *plan.hangUpAfter <= offset + length;
        if (cut) segment.cutAfter = *plan.hangUpAfter - offset;
        const bool last = piece + 1 == pieces;
        DecodeStep& step = segment.step;
        step.barcode = plan.barcode;
        step.asPacket = plan.asPacket;
        step.piece = piece + 1;
        step.pieces = pieces;
        if (last && !cut) {
            step.whole = decode;
            step.endsDecode = true;
            step.endsScan = !behind;
        }
        at = After(at, length, byteTime);
        segments.push_back(std::move(segment));
        if (cut) return segments;
        if (!last) at += plan.pieceGap;
        offset += length;
    }

    if (behind) {
        Segment second;
        second.kind = SegmentKind::Decode;
        second.notBefore = at;
        second.scan = scan;
        second.bytes = DecodeBytes(*behind, plan.asPacket);
        second.step.barcode = *behind;
        second.step.asPacket = plan.asPacket;
        second.step.whole = second.bytes;
        second.step.endsDecode = true;
        second.step.endsScan = true;
        segments.push_back(std::move(second));
    }
    return segments;
}

}  // namespace vexa::sim
