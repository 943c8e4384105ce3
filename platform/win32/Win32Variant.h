// What differs between Windows CE and desktop Windows, in one place. The
// library's first home is Windows CE; desktop Windows needs other values:
// keybd_event's 0x0004 is KEYEVENTF_UNICODE there, "COMn:" does not open
// ports above 9, a movable block is a handle that must be locked, and the
// clipboard takes data only from a clipboard opened by a window.
#pragma once

#include <windows.h>

#include "Win32Typing.h"

namespace vexa {
namespace platform {
namespace variant {

#if defined(VEXA_WINDOWS_CE)
const wchar_t kDevicePrefix[] = L"COM";
const wchar_t kDeviceSuffix[] = L":";
// A port name is the device's own, COM7: as it is.
const bool kNamesInDeviceNamespace = false;
// CE has no environment to name the port in.
inline DWORD ReadEnvironment(const wchar_t* /*variable*/, wchar_t* /*value*/, DWORD /*capacity*/) { return 0; }
const DWORD kKeyDownFlags = 0x0004;  // silent: no key click
const DWORD kKeyUpFlags = 0x0006;    // silent, key up
const TypingRules kTypingRules = {false, true};

// The system's layout. With the fixed sequences of digits and letters, CE
// types them as it always has, Caps Lock or not, so its state is not read.
class Layout : public KeyboardLayout {
public:
    short Scan(VEXA_WCHAR character) const { return VkKeyScanW(character); }
    VEXA_WCHAR TypedUnderCapsLock(const KeyChord& /*chord*/) const { return 0; }
    bool CapsLockOn() const { return false; }
};

inline bool SendUnicodeEvent(WCHAR /*character*/) { return false; }

inline HANDLE AllocateBlock(size_t bytes) { return LocalAlloc(LMEM_MOVEABLE, bytes); }
inline void* LockBlock(HANDLE block) { return block; }  // CE blocks are addresses
inline void UnlockBlock(HANDLE /*block*/) {}
inline void FreeBlock(HANDLE block) { LocalFree(block); }

// CE has no message-only windows and opens the clipboard without a window.
const bool kClipboardNeedsOwner = false;
inline HWND CreateClipboardOwner() { return NULL; }
inline void DestroyClipboardOwner(HWND /*owner*/) {}

// No wire trace on CE: there is no environment to ask for one.
inline HANDLE DuplicateStandardError() { return NULL; }
#else
const wchar_t kDevicePrefix[] = L"\\\\.\\COM";
const wchar_t kDeviceSuffix[] = L"";
// COMn: opens only ports 1 to 9; in the device namespace every port opens.
const bool kNamesInDeviceNamespace = true;
// VEXA_COMn names port n, as on POSIX.
inline DWORD ReadEnvironment(const wchar_t* variable, wchar_t* value, DWORD capacity) {
    return GetEnvironmentVariableW(variable, value, capacity);
}
const DWORD kKeyDownFlags = 0;
const DWORD kKeyUpFlags = KEYEVENTF_KEYUP;
const TypingRules kTypingRules = {true, false};

// The layout of the application being typed into, not ours: a German or
// French layout puts digits, "-", "/" and ":" on other keys than a US one.
// Taken once per text.
class Layout : public KeyboardLayout {
public:
    Layout() : layout_(ForegroundLayout()) {}

    short Scan(VEXA_WCHAR character) const { return VkKeyScanExW(character, layout_); }

    // Asks the layout itself, since it decides which keys Caps Lock acts on
    // (letters everywhere; on some layouts the digit row too): the key with
    // its modifiers and Caps Lock toggled, through ToUnicodeEx, which leaves
    // the keyboard state alone when told to (Windows 10 1607 on). A dead key
    // is pressed once more, which takes it out of the state on systems that
    // ignore that flag.
    VEXA_WCHAR TypedUnderCapsLock(const KeyChord& chord) const {
        const BYTE kDown = 0x80;
        const BYTE kToggled = 0x01;
        const UINT kKeepKeyboardState = 0x0004;
        BYTE keys[256];
        ZeroMemory(keys, sizeof keys);
        keys[VK_CAPITAL] = kToggled;
        if (chord.shift) keys[VK_SHIFT] = kDown;
        if (chord.control) keys[VK_CONTROL] = kDown;
        if (chord.alt) keys[VK_MENU] = kDown;
        const UINT scanCode = MapVirtualKeyExW(chord.virtualKey, MAPVK_VK_TO_VSC, layout_);
        WCHAR typed[4];
        const int count = ToUnicodeEx(chord.virtualKey, scanCode, keys, typed, 4, kKeepKeyboardState, layout_);
        if (count < 0) {
            (void)ToUnicodeEx(chord.virtualKey, scanCode, keys, typed, 4, kKeepKeyboardState, layout_);
            return 0;
        }
        return count == 1 ? typed[0] : 0;
    }

    // The state of Caps Lock as the calling thread's input sees it.
    bool CapsLockOn() const { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

private:
    static HKL ForegroundLayout() {
        const HWND foreground = GetForegroundWindow();
        const DWORD thread = foreground != NULL ? GetWindowThreadProcessId(foreground, NULL) : 0;
        return GetKeyboardLayout(thread);
    }

    HKL layout_;
};

inline bool SendUnicodeEvent(WCHAR character) {
    INPUT events[2];
    ZeroMemory(events, sizeof events);
    for (int i = 0; i < 2; ++i) {
        events[i].type = INPUT_KEYBOARD;
        events[i].ki.wScan = character;
        events[i].ki.dwFlags = KEYEVENTF_UNICODE;
    }
    events[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    return SendInput(2, events, sizeof(INPUT)) == 2;
}

inline HANDLE AllocateBlock(size_t bytes) { return GlobalAlloc(GMEM_MOVEABLE, bytes); }
inline void* LockBlock(HANDLE block) { return GlobalLock(block); }
inline void UnlockBlock(HANDLE block) { GlobalUnlock(block); }
inline void FreeBlock(HANDLE block) { GlobalFree(block); }

// After OpenClipboard(NULL) and EmptyClipboard, desktop Windows refuses
// SetClipboardData: the clipboard is opened by a window of the library's, a
// message-only one of a system class (nothing registered, nothing shown),
// for one delivery. The text stays on the clipboard once it is destroyed.
const bool kClipboardNeedsOwner = true;
inline HWND CreateClipboardOwner() {
    return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
}
inline void DestroyClipboardOwner(HWND owner) {
    if (owner != NULL) (void)DestroyWindow(owner);
}

// A handle of the trace's own, so that closing it leaves the application's
// standard error as it is, whatever the application has set it to since.
// NULL without a standard error.
inline HANDLE DuplicateStandardError() {
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == NULL || standardError == INVALID_HANDLE_VALUE) return NULL;
    HANDLE copy = NULL;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, standardError, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return NULL;
    return copy;
}
#endif

}  // namespace variant
}  // namespace platform
}  // namespace vexa
