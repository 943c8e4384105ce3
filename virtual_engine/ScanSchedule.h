// A scan from start decode to its last byte: the plan of what the engine
// sends for a bar code, which the faults shape, and the segments that put
// it on the schedule. No I/O, no clock of its own.
#pragma once

#include <vector>

#include "Shaping.h"

namespace vexa::sim {

// The unshaped plan: the bar code's decode, as a packet or as bare data,
// `delay` after the reply.
ScanPlan PlanScan(const Barcode& barcode, bool asPacket, Milliseconds delay);

// The segments of scan number `scan` for a shaped plan whose reply ended
// at `from`: the garbage, the decode in its pieces (the one where the line
// hangs up cut there), and the decode behind it, if any, right after.
std::vector<Segment> ScheduleScan(const ScanPlan& plan, uint64_t scan, Clock::time_point from,
                                  Clock::duration byteTime, const std::optional<Barcode>& behind);

}  // namespace vexa::sim
