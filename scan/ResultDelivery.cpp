// Result delivery: composition, then the notification, the keys or the
// clipboard through the platform.
#include "ResultDelivery.h"

#include "platform/Platform.h"
#include "platform/Utf16.h"

namespace vexa {

namespace {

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

const size_t kDataCapacity = sizeof(DECODE_RESULT().Data) / sizeof(VEXA_WCHAR);

struct TextPart {
    const VEXA_WCHAR* units;
    size_t capacity;
};

}  // namespace

size_t ComposeText(const DecoderState& state, VEXA_WCHAR (&text)[kComposedCapacity]) {
    const TextPart parts[] = {
        {state.settings.prefix, kAffixCapacity},
        {state.result.Data, kDataCapacity},
        {state.settings.suffix, kAffixCapacity},
    };
    const size_t room = kComposedCapacity - 1;
    size_t used = 0;
    bool cut = false;
    for (size_t p = 0; p < sizeof parts / sizeof parts[0] && !cut; ++p) {
        for (size_t i = 0; i < parts[p].capacity && parts[p].units[i] != 0; ++i) {
            if (used == room) {
                cut = true;
                break;
            }
            text[used++] = parts[p].units[i];
        }
    }
    // Half a character would reach the application as a broken one.
    if (cut && IsHighSurrogate(text[used - 1])) --used;
    text[used] = 0;
    return used;
}

int DeliverResult(const DecoderState& state) {
    const VEXA_ULONG type = state.settings.resultType;
    if (type >= kDeliveryCount) return 1;
    VEXA_WCHAR text[kComposedCapacity];
    const size_t length = ComposeText(state, text);
    return kDeliveries[type](state, text, length);
}

}  // namespace vexa
