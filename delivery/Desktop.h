// The desktop the library delivers to: sounds, the window message, typed
// keys and the clipboard, behind one interface. Each backend fills it:
// delivery/posix, delivery/win32, and the tests' double in delivery/test.
// The library reaches the one in use through Active(), so that unit tests
// can put the double in place. The serial line, the clock and the errors
// are the platform's (platform/Platform.h).
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"
#include "protocol/Packets.h"

namespace vexa {
namespace delivery {

// The most units the layers above hand to a delivery (the longest prefix,
// decode and suffix) and in a sound file's path; backends size their fixed
// buffers by them, and the layers above check their own sizes against them.
enum {
    kMostAffixUnits = 63,
    kMostDeliveredUnits = kMostAffixUnits + kMostDecodeBytes + kMostAffixUnits,
    kMostSoundPathUnits = 259
};

// How a delivery went: delivered, or why not, so that the application can
// be told what to do about it.
enum DeliveryOutcome {
    kDelivered,
    kNoDesktop,           // nowhere to deliver to: no display reachable, no desktop libraries, no XTest
    kNoClipboardProgram,  // the desktop's clipboard program (wl-copy, xclip) is not installed
    kNotTypable,          // a character that no key can type
    kNotTaken             // the desktop did not take it (refused, failed, too slow)
};

// Told once the display has taken the first keys of a typing: the engine
// must hear its answer within its response time-out (2 s), which a long
// text can outlast.
class TypingObserver {
public:
    virtual void FirstKeysTaken() = 0;

protected:
    ~TypingObserver() {}
};

class Desktop {
public:
    // Sound: starts playing a sound file and returns at once.
    virtual void PlaySoundFile(const VEXA_WCHAR* path) = 0;

    // Window message: posts DECODE_NOTIFY_MSG to `window` without waiting.
    virtual void PostNotification(VEXA_HWND window) = 0;

    // Types `length` units as key strokes into the window with the keyboard
    // focus. `observer` (if any) hears once the first keys are taken, before
    // the rest is typed; a typing that fails before that never tells it.
    virtual DeliveryOutcome TypeText(const VEXA_WCHAR* text, size_t length, TypingObserver* observer) = 0;

    // Puts `length` units on the clipboard as text.
    virtual DeliveryOutcome CopyToClipboard(const VEXA_WCHAR* text, size_t length) = 0;

    // No destructor is declared: the backends are static objects with
    // nothing to destroy, so none is registered to run at unload.
};

// The backend of the build (POSIX or Win32).
Desktop& Native();

// The backend in use: the native one unless a test installed another.
Desktop& Active();

// Puts `desktop` in place of the native backend; 0 restores it.
void Install(Desktop* desktop);

}  // namespace delivery
}  // namespace vexa
