// Hands a fresh decode to the application as the result type says: a window
// notification, typed keys, or clipboard text, with the prefix and suffix.
#pragma once

#include <cstddef>

#include "VexaDecodeApi.h"

namespace vexa {

// The composed text's buffer, terminator included.
constexpr size_t kComposedCapacity = 260;

// Prefix, then the record's Data up to its first zero unit, then the suffix,
// cut to kComposedCapacity - 1 units (never between the two halves of a
// surrogate pair) and zero-terminated. Returns the units before the
// terminator.
size_t ComposeText(VEXA_WCHAR (&text)[kComposedCapacity]);

// Types `length` units as key events through the platform.
void TypeText(const VEXA_WCHAR* text, size_t length);

// Delivers the record of the decoder state; 0 only when the clipboard block
// cannot be had, 1 otherwise (also when nothing is delivered).
int DeliverResult();

}  // namespace vexa
