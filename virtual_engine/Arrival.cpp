#include "Arrival.h"

#include <algorithm>
#include <string>

namespace vexa::sim {

namespace {

// In Arrival order.
constexpr std::array<ArrivalInfo, kArrivalCount> kArrivals = {{
    {Arrival::One, "one", "each byte as soon as it is on the line (a pseudo-terminal)", 1, 0, Milliseconds{0}},
    {Arrival::Tens, "tens", "ten bytes at a time, the rest when the line pauses for a byte time (a driver that reads in tens)",
     10, 1, Milliseconds{0}},
    {Arrival::Fifo14, "fifo14",
     "14 bytes at a time, the rest four byte times after the last (a UART's receive FIFO at its trigger level)", 14,
     4, Milliseconds{0}},
    {Arrival::Usb, "usb",
     "62 bytes at a time, or what is held every 16 ms on a free-running timer (a USB adapter's packet and latency "
     "timer)",
     62, 0, Milliseconds{16}},
}};

}  // namespace

const std::array<ArrivalInfo, kArrivalCount>& ArrivalTable() { return kArrivals; }

const ArrivalInfo& InfoOf(Arrival arrival) { return kArrivals[static_cast<size_t>(arrival)]; }

std::optional<Arrival> ArrivalFromName(std::string_view name) {
    for (const ArrivalInfo& info : kArrivals) {
        if (name == info.name) return info.arrival;
    }
    return std::nullopt;
}

std::string ArrivalNames() {
    std::string list;
    for (size_t i = 0; i < kArrivals.size(); ++i) {
        if (i > 0) list += i + 1 < kArrivals.size() ? ", " : " or ";
        list += kArrivals[i].name;
    }
    return list;
}

void ArrivalBursts::Restart(Clock::time_point opened) {
    opened_ = opened;
    held_.clear();
    ready_.clear();
}

void ArrivalBursts::Arrive(uint8_t byte, Clock::time_point at) {
    // A byte arriving as the quiet time ends keeps the line busy, and one
    // arriving on a tick goes with it.
    HandOverDue(at, false);
    if (held_.empty()) firstHeldAt_ = at;
    lastHeldAt_ = at;
    held_.push_back(byte);
    if (held_.size() >= info_->burstBytes) HandOver();
}

Bytes ArrivalBursts::Take(Clock::time_point now) {
    HandOverDue(now, true);
    Bytes taken;
    taken.swap(ready_);
    return taken;
}

void ArrivalBursts::Flush() { HandOver(); }

std::optional<Clock::time_point> ArrivalBursts::NextHandover() const {
    if (held_.empty()) return std::nullopt;
    std::optional<Clock::time_point> next;
    if (info_->quietByteTimes > 0) next = lastHeldAt_ + byteTime_ * info_->quietByteTimes;
    if (info_->timer.count() > 0) {
        // The first tick at or after the first byte held.
        const Clock::duration period = info_->timer;
        const Clock::duration since = firstHeldAt_ - opened_;
        const auto ticks = since.count() <= 0 ? 0 : (since + period - Clock::duration{1}) / period;
        const Clock::time_point tick = opened_ + period * ticks;
        next = next ? std::min(*next, tick) : tick;
    }
    // A model that only hands over full bursts would hold a short rest
    // forever; the table has none, but the line must not stall.
    return next ? next : lastHeldAt_;
}

void ArrivalBursts::HandOverDue(Clock::time_point at, bool inclusive) {
    const std::optional<Clock::time_point> due = NextHandover();
    if (due && (*due < at || (inclusive && *due == at))) HandOver();
}

void ArrivalBursts::HandOver() {
    ready_.insert(ready_.end(), held_.begin(), held_.end());
    held_.clear();
}

}  // namespace vexa::sim
