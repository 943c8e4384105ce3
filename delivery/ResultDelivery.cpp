// Result delivery: composition, then the notification, the keys or the
// clipboard through the desktop.
#include "ResultDelivery.h"

#include "Desktop.h"
#include "state/TextFields.h"
#include "state/Utf8Decoding.h"

namespace vexa {

namespace {

using delivery::DeliveryOutcome;

DeliveryOutcome Notify(const DecoderState& state, const VEXA_WCHAR* /*text*/, size_t /*length*/,
                       delivery::TypingObserver* /*observer*/) {
    if (state.settings.resultTarget != 0) delivery::Active().PostNotification(state.settings.resultTarget);
    return delivery::kDelivered;
}

DeliveryOutcome TypeKeys(const DecoderState& /*state*/, const VEXA_WCHAR* text, size_t length,
                         delivery::TypingObserver* observer) {
    return delivery::Active().TypeText(text, length, observer);
}

DeliveryOutcome PutOnClipboard(const DecoderState& /*state*/, const VEXA_WCHAR* text, size_t length,
                               delivery::TypingObserver* /*observer*/) {
    return delivery::Active().CopyToClipboard(text, length);
}

typedef DeliveryOutcome (*Delivery)(const DecoderState& state, const VEXA_WCHAR* text, size_t length,
                                    delivery::TypingObserver* observer);
// By result type; any type past the end delivers nothing.
const Delivery kDeliveries[] = {
    Notify,          // RESULT_TYPE_MESSAGE
    TypeKeys,        // RESULT_TYPE_KEYBOARD
    PutOnClipboard,  // RESULT_TYPE_CLIPBOARD
};
const VEXA_ULONG kDeliveryCount = sizeof kDeliveries / sizeof kDeliveries[0];

VEXA_DECODE_STATIC_ASSERT(kComposedCapacity - 1 <= delivery::kMostDeliveredUnits, composed_text_fits_the_delivery);

// `units` may lie in `text` at or after `used`: nothing is written ahead of
// what is read.
size_t Append(VEXA_WCHAR* text, size_t used, const VEXA_WCHAR* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (units[i] != 0) text[used++] = units[i];
    }
    return used;
}

// The decode's bytes as the text encoding reads them; decoded before the
// zero units go, so that a zero inside a sequence cuts it as it did the
// bytes.
size_t AppendData(VEXA_WCHAR* text, size_t used, const DecoderState& state) {
    const size_t bytes = static_cast<size_t>(VEXA_DECODE_DATA_BYTES(state.result));
    if (state.settings.textEncoding != VEXA_TEXT_UTF8) return Append(text, used, state.result.RawData, bytes);
    const size_t decoded = DecodeUtf8(state.result.RawData, bytes, text + used);
    return Append(text, used, text + used, decoded);
}

}  // namespace

size_t ComposeText(const DecoderState& state, VEXA_WCHAR (&text)[kComposedCapacity]) {
    const Settings& settings = state.settings;
    size_t used = Append(text, 0, settings.prefix, TextLength(settings.prefix, kAffixCapacity));
    used = AppendData(text, used, state);
    used = Append(text, used, settings.suffix, TextLength(settings.suffix, kAffixCapacity));
    text[used] = 0;
    return used;
}

delivery::DeliveryOutcome DeliverResult(const DecoderState& state, delivery::TypingObserver* observer) {
    const VEXA_ULONG type = state.settings.resultType;
    if (type >= kDeliveryCount) return delivery::kDelivered;
    VEXA_WCHAR text[kComposedCapacity];
    const size_t length = ComposeText(state, text);
    return kDeliveries[type](state, text, length, observer);
}

}  // namespace vexa
