// Text as it was encoded: a decode's bytes read as UTF-8, strictly, for the
// delivered text. The one rule the library, the .NET and the Python
// bindings follow (each tested against tests/support/text-cases.txt).
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"

namespace vexa {

// Decodes `count` bytes, each held in one unit as the record keeps them:
// every valid UTF-8 sequence becomes its UTF-16 units (a character beyond
// the Basic Multilingual Plane a surrogate pair), and every byte that is
// not part of one (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, a code point above 0x10FFFF, a byte that
// starts no sequence) stays one unit, and the next byte is read afresh. A
// unit above 0xFF is no byte and stays as it is. Writes the units to
// `units`, which may be `bytes` itself, and returns their number: never
// more than `count`.
size_t DecodeUtf8(const VEXA_WCHAR* bytes, size_t count, VEXA_WCHAR* units);

}  // namespace vexa
