// Result delivery: composition, then the notification, the keys or the
// clipboard through the platform.
#include "ResultDelivery.h"

#include "platform/Platform.h"
#include "state/Text.h"

namespace vexa {

namespace {

// With no target set there is nobody to tell, and that still counts as delivered. The text is not
// sent along.
int Notify(const DecoderState& state, const VEXA_WCHAR* /*text*/, size_t /*length*/) {
    if (state.settings.resultTarget != 0) platform::Active().PostNotification(state.settings.resultTarget);
    return 1;
}

int TypeKeys(const DecoderState& /*state*/, const VEXA_WCHAR* text, size_t length) {
    return platform::Active().TypeText(text, length) ? 1 : 0;
}

int PutOnClipboard(const DecoderState& /*state*/, const VEXA_WCHAR* text, size_t length) {
    return platform::Active().CopyToClipboard(text, length) ? 1 : 0;
}

typedef int (*Delivery)(const DecoderState& state, const VEXA_WCHAR* text, size_t length);
// By result type; any type past the end delivers nothing.
const Delivery kDeliveries[] = {
    Notify,          // RESULT_TYPE_MESSAGE
    TypeKeys,        // RESULT_TYPE_KEYBOARD
    PutOnClipboard,  // RESULT_TYPE_CLIPBOARD
};
const VEXA_ULONG kDeliveryCount = sizeof kDeliveries / sizeof kDeliveries[0];

// The terminator is not part of the length handed over, hence the minus 1. Raising an affix or
// data capacity too far stops the build here.
VEXA_DECODE_STATIC_ASSERT(kComposedCapacity - 1 <= platform::kMostDeliveredUnits, composed_text_fits_the_delivery);

// Zero units are dropped, so the text cannot end early at one inside the data. Nothing is checked
// against the capacity here: the three pieces together must leave room for the terminator.
size_t Append(VEXA_WCHAR* text, size_t used, const VEXA_WCHAR* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (units[i] != 0) text[used++] = units[i];
    }
    return used;
}

}  // namespace

// Returns the length without the terminator. A prefix of 2 units, data of 'A', 0, 'B' and a suffix
// of 1 unit give 2 + 2 + 1 = 5, with the terminator at text[5].
size_t ComposeText(const DecoderState& state, VEXA_WCHAR (&text)[kComposedCapacity]) {
    const Settings& settings = state.settings;
    size_t used = Append(text, 0, settings.prefix, TextLength(settings.prefix, kAffixCapacity));
    used = Append(text, used, state.result.RawData, static_cast<size_t>(VEXA_DECODE_DATA_BYTES(state.result)));
    used = Append(text, used, settings.suffix, TextLength(settings.suffix, kAffixCapacity));
    text[used] = 0;
    return used;
}

// Returns 1 for success and 0 when the platform could not type or copy the text.
int DeliverResult(const DecoderState& state) {
    const VEXA_ULONG type = state.settings.resultType;
    // This check guards the table index below: type 3 returns 1 here, before anything is composed.
    if (type >= kDeliveryCount) return 1;
    VEXA_WCHAR text[kComposedCapacity];
    const size_t length = ComposeText(state, text);
    return kDeliveries[type](state, text, length);
}

}  // namespace vexa
