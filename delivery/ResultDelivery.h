// Hands a fresh decode to the application as the result type says: a window
// notification, typed keys, or clipboard text, with the prefix and suffix.
#pragma once

#include <stddef.h>

#include "delivery/Desktop.h"
#include "state/DecoderState.h"

namespace vexa {

// The composed text's buffer, terminator included: the longest prefix, the
// longest decode and the longest suffix fit whole, so nothing is ever cut.
const size_t kComposedCapacity = (kAffixCapacity - 1) + kMostDecodeBytes + (kAffixCapacity - 1) + 1;

// The prefix, every data unit of the decode (RawData, DataLength - 1 units:
// all of a decode in parts; under VEXA_TEXT_UTF8 decoded by DecodeUtf8,
// which never makes more units than bytes), then the suffix,
// zero-terminated. A zero unit is left out, not carried: the units after it
// are. Returns the units before the terminator.
size_t ComposeText(const DecoderState& state, VEXA_WCHAR (&text)[kComposedCapacity]);

// Delivers the record of `state`: kDelivered, also when the result type
// delivers nothing; else why the desktop could not deliver it. Key strokes
// tell `observer` once the first keys are taken.
delivery::DeliveryOutcome DeliverResult(const DecoderState& state, delivery::TypingObserver* observer = 0);

}  // namespace vexa
