// How the host's end of the line hands over the bytes the engine sends. A
// pseudo-terminal makes each byte readable the moment it is written; real
// receivers do not: a UART's FIFO hands bytes over at its trigger level or
// once the line has been quiet a few byte times, a USB adapter when its
// packet is full or its latency timer ticks, some drivers in tens. Each
// model is one row of the arrival table, which feeds --help, the option's
// parser and the tests. Bytes in with the moment each came off the wire,
// bursts out; no I/O, the time passed in.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Wire.h"

namespace vexa::sim {

enum class Arrival : int {
    One,     // each byte the moment it is on the line, as a pseudo-terminal does
    Tens,    // ten at a time, the rest when the line pauses
    Fifo14,  // a UART's FIFO: at 14 bytes, the rest 4 byte times after the last
    Usb,     // a USB adapter: a 62-byte packet, or what it holds every 16 ms
};
constexpr size_t kArrivalCount = 4;

struct ArrivalInfo {
    Arrival arrival;
    const char* name;         // "one", "tens", ...
    const char* standsFor;    // for --help and the docs
    size_t burstBytes;        // handed over as soon as this many are held
    // What is held is handed over once no byte has come for this many byte
    // times; 0: the line's pauses do not.
    int quietByteTimes;
    // ... or at each tick of a timer that runs freely from the line's
    // opening; 0: no timer.
    Milliseconds timer;
};

const std::array<ArrivalInfo, kArrivalCount>& ArrivalTable();
const ArrivalInfo& InfoOf(Arrival arrival);
std::optional<Arrival> ArrivalFromName(std::string_view name);
// "one, tens, fifo14 or usb".
std::string ArrivalNames();

// The bytes the engine's line has carried, held as the model holds them
// and handed over in its bursts.
class ArrivalBursts {
public:
    ArrivalBursts(Arrival arrival, Clock::duration byteTime) : info_(&InfoOf(arrival)), byteTime_(byteTime) {}

    // Nothing held; the timer runs from `opened`.
    void Restart(Clock::time_point opened);
    // A byte that came off the wire at `at`, no earlier than the one before.
    void Arrive(uint8_t byte, Clock::time_point at);
    // The bytes handed over by `now` (every byte come off the wire by then
    // must have arrived), in order.
    Bytes Take(Clock::time_point now);
    // Every byte held is handed over at the next Take: the line hangs up,
    // and what the host has is all it gets.
    void Flush();
    // When the bytes held are handed over if no more come; none when
    // nothing is held.
    std::optional<Clock::time_point> NextHandover() const;
    bool Holding() const { return !held_.empty(); }

private:
    // Hands over what is held if its time has come before `at` (or at it).
    void HandOverDue(Clock::time_point at, bool inclusive);
    void HandOver();

    const ArrivalInfo* info_;
    Clock::duration byteTime_;
    Clock::time_point opened_;
    Bytes held_;
    Bytes ready_;
    Clock::time_point firstHeldAt_;
    Clock::time_point lastHeldAt_;
};

}  // namespace vexa::sim
