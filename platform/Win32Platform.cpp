// Win32 backend: the serial device, Sleep, PlaySound, PostMessage, key
// injection and the clipboard, for desktop Windows and Windows CE.
#include <windows.h>

#include <mmsystem.h>

#include <cstddef>
#include <cstdint>

#include "Platform.h"
#include "Win32KeyScan.h"

namespace vexa::platform {

namespace {

// Everything that differs on Windows CE sits here. Desktop Windows needs
// other values: 0x0004 is KEYEVENTF_UNICODE there, "COMn:" does not open
// ports above 9, and a movable block is a handle that must be locked.
#if defined(VEXA_WINDOWS_CE)
constexpr wchar_t kDevicePrefix[] = L"COM";
constexpr wchar_t kDeviceSuffix[] = L":";
constexpr DWORD kKeyDownFlags = 0x0004;  // silent: no key click
constexpr DWORD kKeyUpFlags = 0x0006;    // silent, key up

SHORT ScanCharacter(WCHAR character) { return VkKeyScanW(character); }
bool SendUnicodeEvent(WCHAR /*character*/) { return false; }

HANDLE AllocateBlock(size_t bytes) { return LocalAlloc(LMEM_MOVEABLE, bytes); }
void* LockBlock(HANDLE block) { return block; }  // CE blocks are addresses
void UnlockBlock(HANDLE /*block*/) {}
void FreeBlock(HANDLE block) { LocalFree(block); }
#else
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\COM";
constexpr wchar_t kDeviceSuffix[] = L"";
constexpr DWORD kKeyDownFlags = 0;
constexpr DWORD kKeyUpFlags = KEYEVENTF_KEYUP;

// The layout of the application being typed into, not ours: a German or
// French layout puts "-", "/" and ":" on other keys than a US one.
SHORT ScanCharacter(WCHAR character) {
    const HWND foreground = GetForegroundWindow();
    const DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    return VkKeyScanExW(character, GetKeyboardLayout(thread));
}

bool SendUnicodeEvent(WCHAR character) {
    INPUT events[2] = {};
    for (INPUT& event : events) {
        event.type = INPUT_KEYBOARD;
        event.ki.wScan = character;
        event.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    events[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    return SendInput(2, events, sizeof(INPUT)) == 2;
}

HANDLE AllocateBlock(size_t bytes) { return GlobalAlloc(GMEM_MOVEABLE, bytes); }
void* LockBlock(HANDLE block) { return GlobalLock(block); }
void UnlockBlock(HANDLE block) { GlobalUnlock(block); }
void FreeBlock(HANDLE block) { GlobalFree(block); }
#endif

// Reads wait at most 100 ms between bytes and 1 ms per byte plus 100 ms in
// all; never all zero, which makes ReadFile wait forever on a vanished
// device. Each one-byte write gives up after about 100 ms, so a command
// packet cannot hold a scan for much more than a second.
constexpr COMMTIMEOUTS kTimeouts = {
    100,  // ReadIntervalTimeout
    1,    // ReadTotalTimeoutMultiplier
    100,  // ReadTotalTimeoutConstant
    1,    // WriteTotalTimeoutMultiplier
    100,  // WriteTotalTimeoutConstant
};

constexpr size_t kDeviceNameCapacity = 32;

size_t Append(wchar_t* name, size_t at, const wchar_t* text) {
    while (*text != L'\0' && at + 1 < kDeviceNameCapacity) name[at++] = *text++;
    name[at] = L'\0';
    return at;
}

// kDevicePrefix, the port number in decimal, kDeviceSuffix.
void DeviceName(int port, wchar_t* name) {
    wchar_t digits[12];
    size_t count = 0;
    unsigned value = port > 0 ? static_cast<unsigned>(port) : 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    wchar_t number[12];
    for (size_t i = 0; i < count; ++i) number[i] = digits[count - 1 - i];
    number[count] = L'\0';
    size_t at = Append(name, 0, kDevicePrefix);
    at = Append(name, at, number);
    Append(name, at, kDeviceSuffix);
}

HANDLE ToWin32(SerialHandle device) { return static_cast<HANDLE>(device); }

class Win32Platform final : public Platform {
public:
    SerialHandle SerialOpen(int port) override {
        if (port <= 0) return nullptr;
        wchar_t name[kDeviceNameCapacity];
        DeviceName(port, name);
        const HANDLE device = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE || device == nullptr) return nullptr;
        return device;
    }

    bool SerialConfigure(SerialHandle device, int baudRate) override {
        if (baudRate <= 0) return false;
        DCB settings = {};
        settings.DCBlength = sizeof settings;
        if (!GetCommState(ToWin32(device), &settings)) {
            // Nothing to keep: only what is set below, in binary mode.
            settings = DCB{};
            settings.DCBlength = sizeof settings;
            settings.fBinary = TRUE;
        }
        settings.BaudRate = static_cast<DWORD>(baudRate);
        settings.ByteSize = 8;
        settings.Parity = NOPARITY;
        settings.StopBits = ONESTOPBIT;
        settings.fDtrControl = DTR_CONTROL_DISABLE;
        settings.fRtsControl = RTS_CONTROL_DISABLE;
        settings.fOutxCtsFlow = FALSE;
        return SetCommState(ToWin32(device), &settings) != FALSE;
    }

    void SerialSetTimeouts(SerialHandle device) override {
        COMMTIMEOUTS timeouts = kTimeouts;
        (void)SetCommTimeouts(ToWin32(device), &timeouts);
    }

    void SerialDiscardInput(SerialHandle device) override {
        (void)PurgeComm(ToWin32(device), PURGE_RXCLEAR);
    }

    // A vanished device makes ClearCommError fail while ReadFile still
    // succeeds with nothing: the failure counts as nothing queued.
    int32_t SerialQueued(SerialHandle device) override {
        DWORD errors = 0;
        COMSTAT status = {};
        if (!ClearCommError(ToWin32(device), &errors, &status)) return 0;
        return status.cbInQue > static_cast<DWORD>(INT32_MAX) ? INT32_MAX
                                                              : static_cast<int32_t>(status.cbInQue);
    }

    int32_t SerialRead(SerialHandle device, uint8_t* buffer, int32_t count) override {
        if (count <= 0) return 0;
        DWORD got = 0;
        (void)ReadFile(ToWin32(device), buffer, static_cast<DWORD>(count), &got, nullptr);
        return got > static_cast<DWORD>(count) ? count : static_cast<int32_t>(got);
    }

    bool SerialWriteByte(SerialHandle device, uint8_t value) override {
        DWORD sent = 0;
        return WriteFile(ToWin32(device), &value, 1, &sent, nullptr) != FALSE && sent == 1;
    }

    void SerialClose(SerialHandle device) override { (void)CloseHandle(ToWin32(device)); }

    void Pause() override { Sleep(kPauseMilliseconds); }

    void PlaySoundFile(const VEXA_WCHAR* path) override {
        (void)PlaySoundW(path, nullptr, SND_FILENAME | SND_ASYNC);
    }

    void PostNotification(VEXA_HWND window) override {
        (void)PostMessageW(window, DECODE_NOTIFY_MSG, 0, 0);
    }

    void SendKey(uint8_t virtualKey, bool keyUp) override {
        keybd_event(virtualKey, 0, keyUp ? kKeyUpFlags : kKeyDownFlags, 0);
    }

    bool KeyForCharacter(VEXA_WCHAR character, KeyChord* chord) override {
        return ChordFromKeyScan(ScanCharacter(character), chord);
    }

    bool SendUnicodeCharacter(VEXA_WCHAR character) override { return SendUnicodeEvent(character); }

    bool ClipboardOpen() override { return OpenClipboard(nullptr) != FALSE; }

    void ClipboardEmpty() override { (void)EmptyClipboard(); }

    ClipboardBlock ClipboardAllocate(size_t bytes) override { return AllocateBlock(bytes); }

    void ClipboardFill(ClipboardBlock block, const void* data, size_t bytes) override {
        auto* target = static_cast<unsigned char*>(LockBlock(block));
        if (target == nullptr) return;
        const auto* source = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) target[i] = source[i];
        UnlockBlock(block);
    }

    bool ClipboardSetText(ClipboardBlock block) override {
        return SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }

    void ClipboardFree(ClipboardBlock block) override { FreeBlock(block); }

    void ClipboardClose() override { (void)CloseClipboard(); }
};

Win32Platform native;

}  // namespace

Platform& Native() { return native; }

}  // namespace vexa::platform
