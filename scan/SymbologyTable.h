// The symbologies the engine reports, by engine code type and by identifier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VexaDecodeApi.h"

namespace vexa {

struct SymbologyEntry {
    const VEXA_WCHAR* name;  // zero-terminated
    VEXA_WCHAR codeIdChar;
    VEXA_ULONG id;  // equals the row's position
    uint8_t engineType;
};

constexpr size_t kSymbologyCount = 47;
// Capacity a caller's buffer needs for any name, terminator included.
constexpr size_t kLongestSymbologyName = 35;

extern const SymbologyEntry SymbologyTable[kSymbologyCount];

// The row with this engine code type, or nullptr.
const SymbologyEntry* FindByEngineType(uint8_t type);
// The row with this identifier, or nullptr.
const SymbologyEntry* FindById(VEXA_ULONG id);

}  // namespace vexa
