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
const DWORD kKeyDownFlags = 0x0004;  // silent: no key click
const DWORD kKeyUpFlags = 0x0006;    // silent, key up
const TypingRules kTypingRules = {false};

inline short ScanCharacter(VEXA_WCHAR character) { return VkKeyScanW(character); }
inline bool SendUnicodeEvent(WCHAR /*character*/) { return false; }

inline HANDLE AllocateBlock(size_t bytes) { return LocalAlloc(LMEM_MOVEABLE, bytes); }
inline void* LockBlock(HANDLE block) { return block; }  // CE blocks are addresses
inline void UnlockBlock(HANDLE /*block*/) {}
inline void FreeBlock(HANDLE block) { LocalFree(block); }

// CE has no message-only windows and opens the clipboard without a window.
const bool kClipboardNeedsOwner = false;
inline HWND CreateClipboardOwner() { return NULL; }
inline void DestroyClipboardOwner(HWND /*owner*/) {}
#else
const wchar_t kDevicePrefix[] = L"\\\\.\\COM";
const wchar_t kDeviceSuffix[] = L"";
const DWORD kKeyDownFlags = 0;
const DWORD kKeyUpFlags = KEYEVENTF_KEYUP;
const TypingRules kTypingRules = {true};

// The layout of the application being typed into, not ours: a German or
// French layout puts "-", "/" and ":" on other keys than a US one.
inline short ScanCharacter(VEXA_WCHAR character) {
    const HWND foreground = GetForegroundWindow();
    const DWORD thread = foreground != NULL ? GetWindowThreadProcessId(foreground, NULL) : 0;
    return VkKeyScanExW(character, GetKeyboardLayout(thread));
}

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
#endif

}  // namespace variant
}  // namespace platform
}  // namespace vexa
