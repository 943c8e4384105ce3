// Counts heap allocations made by one thread while it asks for counting.
// The benchmark interposes the malloc family and operator new, so the
// count covers the shared library's code as well as the program's.
#pragma once

#include <cstdint>

namespace vexa::bench {

// Counting is per thread: the engine's and the receiver's threads allocate
// freely and are not counted.
void StartCountingAllocations();
// Stops counting; returns the allocations made since the start.
uint64_t StopCountingAllocations();

}  // namespace vexa::bench
