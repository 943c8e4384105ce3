// Hands a fresh decode to the application as the result type says: a window
// notification, typed keys, or clipboard text, with the prefix and suffix.
#pragma once

#include <stddef.h>

#include "state/DecoderState.h"

namespace vexa {

// The composed text's buffer, terminator included.
const size_t kComposedCapacity = 260;

// Prefix, then the record's Data up to its first zero unit, then the suffix,
// cut to kComposedCapacity - 1 units (never between the two halves of a
// surrogate pair) and zero-terminated. Returns the units before the
// terminator.
size_t ComposeText(const DecoderState& state, VEXA_WCHAR (&text)[kComposedCapacity]);

// Delivers the record of `state`; 0 when the platform could not deliver it
// (no clipboard block), 1 otherwise (also when nothing is delivered).
int DeliverResult(const DecoderState& state);

}  // namespace vexa
