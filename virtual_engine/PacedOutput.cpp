/*
 * Plays scheduled segments onto a simulated serial line, one at a time and ordered by their
 * earliest start. TakeDue works out from the clock how many bytes have left the wire, passes them
 * to the burst model and returns what that model hands over. A segment is reported finished only
 * once its last byte has been handed over, which may be later than its end on the wire.
 */
#include "PacedOutput.h"

#include <algorithm>

namespace vexa::sim {

Clock::duration ByteTime(int baud, bool paced) {
    if (!paced || baud <= 0) return Clock::duration::zero();
    // At 9600 baud and 10 bits a byte this is 1041666 ns; the multiplication comes first to keep
    // the precision.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1000000000LL * kBitsPerByte / baud));
}

Clock::time_point PacedOutput::EndOf(Clock::time_point start, size_t count) const {
    return start + byteTime_ * static_cast<long>(count);
}

void PacedOutput::Schedule(Segment segment) {
    // A segment partly written keeps the front place; upper_bound puts equal times in the order
    // they were scheduled.
    auto position = queue_.begin() + (writing_ ? 1 : 0);
    position = std::upper_bound(position, queue_.end(), segment.notBefore,
                                [](Clock::time_point at, const Segment& s) { return at < s.notBefore; });
    queue_.insert(position, std::move(segment));
}

Clock::time_point PacedOutput::EndIfQueued(Clock::time_point at, size_t count) const {
    const Clock::time_point free = writing_ ? EndOf(segmentStart_, queue_.front().bytes.size()) : lineFreeAt_;
    return EndOf(std::max(at, free), count);
}

PacedOutput::Due PacedOutput::TakeDue(Clock::time_point now) {
    Due due;
    while (!queue_.empty()) {
        Segment& segment = queue_.front();
        if (!writing_) {
            if (segment.notBefore > now) break;
            segmentStart_ = std::max(segment.notBefore, lineFreeAt_);
            segment.wireStart = segmentStart_;
            written_ = 0;
            writing_ = true;
        }
        const size_t size = segment.bytes.size();
        const size_t limit = std::min(size, segment.cutAfter);
        size_t reached = limit;
        if (byteTime_.count() > 0) {
            const auto elapsed = now - segmentStart_;
            // Counts whole byte times since the start, so a late call catches up on every byte due
            // by then.
            reached = elapsed.count() <= 0 ? 0 : std::min(limit, static_cast<size_t>(elapsed / byteTime_));
        }
        if (reached > written_) {
            OffTheWire(segment, written_, reached);
            written_ = reached;
        }
        // A cut ends everything queued: the segment is trimmed to what was written, and the bursts
        // are flushed so that those bytes still go out.
        if (segment.cutAfter != Segment::kWhole && written_ >= limit) {
            segment.bytes.resize(written_);
            due.cut = std::move(segment);
            queue_.clear();
            writing_ = false;
            bursts_.Flush();
            break;
        }
        if (written_ < size) break;
        // Taken from the planned end rather than from now, so late calls open no gap before the
        // next segment.
        lineFreeAt_ = EndOf(segmentStart_, size);
        unread_.emplace_back(offTheWire_, std::move(segment));
        queue_.pop_front();
        writing_ = false;
    }
    due.bytes = bursts_.Take(now);
    handedOver_ += due.bytes.size();
    // Both totals run since the last Clear; a segment is done when the handed-over total reaches
    // the wire total noted at its end.
    while (!unread_.empty() && unread_.front().first <= handedOver_) {
        due.finished.push_back(std::move(unread_.front().second));
        unread_.pop_front();
    }
    return due;
}

void PacedOutput::OffTheWire(const Segment& segment, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        // A byte is off the wire once its stop bit is.
        bursts_.Arrive(segment.bytes[i], EndOf(segmentStart_, i + 1));
    }
    offTheWire_ += to - from;
}

std::optional<Clock::time_point> PacedOutput::NextDue() const {
    std::optional<Clock::time_point> next;
    // A byte counts only when it has fully left the wire, hence the end of the next one.
    if (!queue_.empty()) next = writing_ ? EndOf(segmentStart_, written_ + 1) : queue_.front().notBefore;
    const std::optional<Clock::time_point> handover = bursts_.NextHandover();
    if (!next || (handover && *handover < *next)) next = handover;
    return next;
}

void PacedOutput::DropScan(uint64_t scan) {
    // The segment being written is spared, as part of it is already on the line.
    queue_.erase(std::remove_if(queue_.begin() + (writing_ ? 1 : 0), queue_.end(),
                                [scan](const Segment& s) { return s.scan == scan; }),
                 queue_.end());
}

void PacedOutput::DropKind(SegmentKind kind) {
    queue_.erase(std::remove_if(queue_.begin() + (writing_ ? 1 : 0), queue_.end(),
                                [kind](const Segment& s) { return s.kind == kind; }),
                 queue_.end());
}

bool PacedOutput::Holds(uint64_t scan) const {
    return std::any_of(queue_.begin(), queue_.end(), [scan](const Segment& s) { return s.scan == scan; });
}

void PacedOutput::Clear(Clock::time_point now) {
    queue_.clear();
    writing_ = false;
    lineFreeAt_ = now;
    bursts_.Restart(now);
    unread_.clear();
    offTheWire_ = 0;
    handedOver_ = 0;
}

}  // namespace vexa::sim
