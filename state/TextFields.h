// Zero-terminated texts of 16-bit units in fixed-size fields.
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"

namespace vexa {

// Units before the terminator, looking at no more than `capacity` units.
size_t TextLength(const VEXA_WCHAR* text, size_t capacity);

// Copies `text` into a field of `capacity` units (terminator included): at
// most capacity - 1 units, never ending between the two halves of a
// surrogate pair, then a terminator. Returns the units copied.
size_t StoreText(VEXA_WCHAR* field, size_t capacity, const VEXA_WCHAR* text);

// Copies the stored units of `field` without a terminator to `buffer` and
// writes their number to `length`.
void FetchText(const VEXA_WCHAR* field, size_t capacity, VEXA_WCHAR* buffer, VEXA_ULONG* length);

// Widens zero-terminated ASCII into `field` (at most capacity - 1 units),
// terminator included. Returns the units copied.
size_t WidenAscii(VEXA_WCHAR* field, size_t capacity, const char* ascii);

}  // namespace vexa
