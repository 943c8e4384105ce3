/*
 * Appends each call made through the Desktop interface to one list and answers it from the failure
 * flags a test has set. Record stamps every entry with the next number from the line double, which
 * puts desktop calls and line traffic in one common order. Ops, Texts and Count read the list back
 * without changing it.
 */
#include "TestDesktop.h"

namespace vexa::delivery {

std::vector<DesktopOp> TestDesktop::Ops() const {
    std::vector<DesktopOp> ops;
    for (const DesktopCall& call : calls) ops.push_back(call.op);
    return ops;
}

std::vector<Text16> TestDesktop::Texts(DesktopOp op) const {
    std::vector<Text16> texts;
    for (const DesktopCall& call : calls) {
        if (call.op == op) texts.push_back(call.text);
    }
    return texts;
}

int TestDesktop::Count(DesktopOp op) const {
    int count = 0;
    for (const DesktopCall& call : calls) count += call.op == op ? 1 : 0;
    return count;
}

void TestDesktop::Record(DesktopOp op, int64_t value, Text16 text) {
    calls.push_back(DesktopCall{op, value, std::move(text), line_.NextSequence()});
}

void TestDesktop::PlaySoundFile(const VEXA_WCHAR* path) { Record(DesktopOp::PlaySound, 0, path); }

void TestDesktop::PostNotification(VEXA_HWND window) {
    Record(DesktopOp::PostNotification, static_cast<int64_t>(reinterpret_cast<intptr_t>(window)));
}

// The first keys are taken as soon as the typing begins: whatever the
// observer does then comes after the TypeText call in the sequence.
DeliveryOutcome TestDesktop::TypeText(const VEXA_WCHAR* text, size_t length, TypingObserver* observer) {
    Record(DesktopOp::TypeText, static_cast<int64_t>(length), Text16(text, length));
    // The call is already recorded, so a test sees failed attempts too.
    if (keysFail) return failsWith;
    // An empty text has no first key: the observer hears nothing, though the result can still be
    // kDelivered.
    if (observer != nullptr && length > 0) observer->FirstKeysTaken();
    return keysFailLater ? failsWith : kDelivered;
}

DeliveryOutcome TestDesktop::CopyToClipboard(const VEXA_WCHAR* text, size_t length) {
    Record(DesktopOp::Clipboard, static_cast<int64_t>(length), Text16(text, length));
    if (clipboardFails) return failsWith;
    // A failed copy does not get here and leaves the earlier text in place.
    clipboardText.assign(text, length);
    return kDelivered;
}

}  // namespace vexa::delivery
