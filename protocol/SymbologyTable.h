// The symbologies the engine reports, by the code type it puts into decode
// data and by the identifier applications use.
#pragma once

#include <stddef.h>

#include "Packets.h"

namespace vexa {

struct SymbologyEntry {
    const char* name;  // ASCII, zero-terminated; widened when copied out
    char codeIdChar;
    VEXA_ULONG id;  // equals the row's position
    Byte engineType;
};

enum {
    kSymbologyCount = 47,
    // Capacity a caller's buffer needs for any name, terminator included.
    kLongestSymbologyName = 35
};

extern const SymbologyEntry SymbologyTable[kSymbologyCount];

// The row with this engine code type, or 0.
const SymbologyEntry* FindByEngineType(Byte type);
// The row with this identifier, or 0.
const SymbologyEntry* FindById(VEXA_ULONG id);

}  // namespace vexa
