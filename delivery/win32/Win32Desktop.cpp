// Win32 desktop: PlaySound, PostMessage, key injection and the clipboard,
// for desktop Windows and Windows CE (whose differences are in
// Win32DesktopVariant.h).
#include <windows.h>

#include <mmsystem.h>

#include <stddef.h>

#include "delivery/Desktop.h"
#include "Win32DesktopVariant.h"
#include "Win32Typing.h"

namespace vexa {
namespace delivery {

namespace {

void SendStroke(const KeyStroke& stroke) {
    if (stroke.unicode) {
        (void)variant::SendUnicodeEvent(stroke.code);
        return;
    }
    keybd_event(static_cast<BYTE>(stroke.code), 0, stroke.keyUp ? variant::kKeyUpFlags : variant::kKeyDownFlags,
                0);
}

// A movable block holding `length` units and a terminator; NULL when it
// cannot be had.
HANDLE TextBlock(const VEXA_WCHAR* text, size_t length) {
    const HANDLE block = variant::AllocateBlock((length + 1) * sizeof(VEXA_WCHAR));
    if (block == NULL) return NULL;
    VEXA_WCHAR* target = static_cast<VEXA_WCHAR*>(variant::LockBlock(block));
    if (target == NULL) {
        variant::FreeBlock(block);
        return NULL;
    }
    for (size_t i = 0; i < length; ++i) target[i] = text[i];
    target[length] = 0;
    variant::UnlockBlock(block);
    return block;
}

// Replaces the clipboard's content with `block`; false when the clipboard
// will not open, will not empty, or refuses the block (which is then still
// ours).
bool PutOnClipboard(HWND owner, HANDLE block) {
    if (!OpenClipboard(owner)) return false;
    const bool taken = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block) != NULL;
    (void)CloseClipboard();
    return taken;
}

class Win32Desktop : public Desktop {
public:
    void PlaySoundFile(const VEXA_WCHAR* path) { (void)PlaySoundW(path, NULL, SND_FILENAME | SND_ASYNC); }

    void PostNotification(VEXA_HWND window) { (void)PostMessageW(window, DECODE_NOTIFY_MSG, 0, 0); }

    // The system's input queue takes each stroke as it is sent: the first
    // unit's strokes sent, the first keys are taken. A unit that nothing
    // types (on CE, which has no Unicode events, one without a key) fails
    // the delivery before any key goes.
    DeliveryOutcome TypeText(const VEXA_WCHAR* text, size_t length, TypingObserver* observer) {
        variant::Layout layout;
        const bool capsLock = layout.CapsLockOn();
        if (!EveryUnitTypes(text, length, layout, capsLock, variant::kTypingRules)) return kNotTypable;
        KeyStroke strokes[kMostStrokesPerUnit];
        for (size_t i = 0; i < length; ++i) {
            const int count = StrokesForUnit(text[i], layout, capsLock, variant::kTypingRules, strokes);
            for (int k = 0; k < count; ++k) SendStroke(strokes[k]);
            if (i == 0 && observer != 0) observer->FirstKeysTaken();
        }
        return kDelivered;
    }

    // The block is filled before the clipboard is touched, so that a block
    // that cannot be had leaves the clipboard as it was.
    DeliveryOutcome CopyToClipboard(const VEXA_WCHAR* text, size_t length) {
        const HANDLE block = TextBlock(text, length);
        if (block == NULL) return kNotTaken;
        const HWND owner = variant::CreateClipboardOwner();
        const bool taken = (owner != NULL || !variant::kClipboardNeedsOwner) && PutOnClipboard(owner, block);
        // The clipboard keeps the block: the text outlives the window.
        variant::DestroyClipboardOwner(owner);
        if (!taken) variant::FreeBlock(block);
        return taken ? kDelivered : kNotTaken;
    }
};

Win32Desktop native;

}  // namespace

Desktop& Native() { return native; }

}  // namespace delivery
}  // namespace vexa
