// Win32 backend: the serial device, Sleep, PlaySound, PostMessage, key
// injection and the clipboard, for desktop Windows and Windows CE (whose
// differences are in Win32Variant.h).
#include <windows.h>

#include <mmsystem.h>

#include <stddef.h>

#include "platform/Platform.h"
#include "Win32Typing.h"
#include "Win32Variant.h"

namespace vexa {
namespace platform {

namespace {

// Reads wait at most 100 ms between bytes and 1 ms per byte plus 100 ms in
// all; never all zero, which makes ReadFile wait forever on a vanished
// device. Each one-byte write gives up after about 100 ms, so a command
// packet cannot hold a scan for much more than a second.
const COMMTIMEOUTS kTimeouts = {
    100,  // ReadIntervalTimeout
    1,    // ReadTotalTimeoutMultiplier
    100,  // ReadTotalTimeoutConstant
    1,    // WriteTotalTimeoutMultiplier
    100,  // WriteTotalTimeoutConstant
};

// Long enough for any COM port and for the device paths of most adapters.
const size_t kDeviceNameCapacity = MAX_PATH;
// The Win32 device namespace, in which every port number opens.
const wchar_t kDeviceNamespace[] = L"\\\\.\\";
const wchar_t kPortVariablePrefix[] = L"VEXA_COM";

// Appends `text` at *at; false, and nothing appended, when it does not fit
// with the terminator.
bool Append(wchar_t* name, size_t capacity, size_t* at, const wchar_t* text) {
    size_t length = 0;
    while (text[length] != L'\0') ++length;
    if (*at + length >= capacity) return false;
    for (size_t i = 0; i <= length; ++i) name[*at + i] = text[i];
    *at += length;
    return true;
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    for (; *prefix != L'\0'; ++prefix, ++text) {
        if (*text != *prefix) return false;
    }
    return true;
}

// `value` in decimal.
void Decimal(unsigned value, wchar_t (&number)[12]) {
    wchar_t digits[12];
    size_t count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; ++i) number[i] = digits[count - 1 - i];
    number[count] = L'\0';
}

// The device of port `port`: the one VEXA_COM<port> names, where the
// environment is read (COM7 as \\.\COM7, a name in the device namespace as
// it is), else the prefix, the port number and the suffix. False when the
// name does not fit: cut short, it could name another device.
bool DeviceName(int port, wchar_t (&name)[kDeviceNameCapacity]) {
    wchar_t number[12];
    Decimal(static_cast<unsigned>(port), number);
    wchar_t variable[sizeof kPortVariablePrefix / sizeof(wchar_t) + 12];
    size_t at = 0;
    (void)Append(variable, sizeof variable / sizeof variable[0], &at, kPortVariablePrefix);
    (void)Append(variable, sizeof variable / sizeof variable[0], &at, number);

    wchar_t configured[kDeviceNameCapacity];
    // The length, or the room it needs when it does not fit; 0 when unset.
    const DWORD length = variant::ReadEnvironment(variable, configured, kDeviceNameCapacity);
    if (length >= kDeviceNameCapacity) return false;
    at = 0;
    if (length > 0) {
        const bool named = StartsWith(configured, kDeviceNamespace) ||
                           Append(name, kDeviceNameCapacity, &at, kDeviceNamespace);
        return named && Append(name, kDeviceNameCapacity, &at, configured);
    }
    return Append(name, kDeviceNameCapacity, &at, variant::kDevicePrefix) &&
           Append(name, kDeviceNameCapacity, &at, number) &&
           Append(name, kDeviceNameCapacity, &at, variant::kDeviceSuffix);
}

// The line as the POSIX backend sets its own: binary, 8N1, no parity check,
// no flow control of any kind, nothing stripped or replaced, no abort on a
// line error. Left as they were, XON/XOFF would swallow every 0x11 and 0x13
// of a packet, and fNull every 0x00.
void SetRawLine(DCB* line, int baudRate) {
    line->BaudRate = static_cast<DWORD>(baudRate);
    line->fBinary = TRUE;
    line->fParity = FALSE;
    line->fOutxCtsFlow = FALSE;
    line->fOutxDsrFlow = FALSE;
    line->fDtrControl = DTR_CONTROL_DISABLE;
    line->fDsrSensitivity = FALSE;
    // Output never waits on the state of our own input queue.
    line->fTXContinueOnXoff = TRUE;
    line->fOutX = FALSE;
    line->fInX = FALSE;
    line->fErrorChar = FALSE;
    line->fNull = FALSE;
    line->fRtsControl = RTS_CONTROL_DISABLE;
    line->fAbortOnError = FALSE;
    line->wReserved = 0;
    line->ByteSize = 8;
    line->Parity = NOPARITY;
    line->StopBits = ONESTOPBIT;
    // Unused without XON/XOFF, but SetCommState refuses them equal.
    line->XonChar = 0x11;
    line->XoffChar = 0x13;
}

// The codes GetLastError() gives for the library's own failures, by Failure.
const DWORD kFailureCodes[] = {
    ERROR_TIMEOUT,             // kFailureNoAnswer
    ERROR_CONNECTION_REFUSED,  // kFailureRefused
    ERROR_INVALID_DATA,        // kFailureMalformed
    WAIT_TIMEOUT,              // kFailureNoDecode
    ERROR_NOT_READY,           // kFailureNotDelivered
};

HANDLE ToWin32(SerialHandle device) { return static_cast<HANDLE>(device); }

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

class Win32Platform : public Platform {
public:
    SerialHandle SerialOpen(int port) {
        if (port <= 0) return 0;
        wchar_t name[kDeviceNameCapacity];
        if (!DeviceName(port, name)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        const HANDLE device = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        if (device == INVALID_HANDLE_VALUE || device == NULL) return 0;
        return device;
    }

    bool SerialConfigure(SerialHandle device, int baudRate) {
        if (baudRate <= 0) return false;
        DCB line;
        ZeroMemory(&line, sizeof line);
        line.DCBlength = sizeof line;
        // The driver's values stay only where nothing below sets them (the
        // XON/XOFF limits, the end-of-file and event characters).
        if (!GetCommState(ToWin32(device), &line)) {
            ZeroMemory(&line, sizeof line);
            line.DCBlength = sizeof line;
        }
        SetRawLine(&line, baudRate);
        return SetCommState(ToWin32(device), &line) != FALSE;
    }

    void SerialSetTimeouts(SerialHandle device) {
        COMMTIMEOUTS timeouts = kTimeouts;
        (void)SetCommTimeouts(ToWin32(device), &timeouts);
    }

    void SerialDiscardInput(SerialHandle device) { (void)PurgeComm(ToWin32(device), PURGE_RXCLEAR); }

    // A vanished device makes ClearCommError fail while ReadFile still
    // succeeds with nothing: the failure counts as nothing queued.
    VEXA_INT32 SerialQueued(SerialHandle device) {
        DWORD errors = 0;
        COMSTAT status;
        ZeroMemory(&status, sizeof status);
        if (!ClearCommError(ToWin32(device), &errors, &status)) return 0;
        const DWORD most = 0x7FFFFFFF;
        return status.cbInQue > most ? static_cast<VEXA_INT32>(most) : static_cast<VEXA_INT32>(status.cbInQue);
    }

    VEXA_INT32 SerialRead(SerialHandle device, unsigned char* buffer, VEXA_INT32 count) {
        if (count <= 0) return 0;
        DWORD got = 0;
        (void)ReadFile(ToWin32(device), buffer, static_cast<DWORD>(count), &got, NULL);
        return got > static_cast<DWORD>(count) ? count : static_cast<VEXA_INT32>(got);
    }

    bool SerialWriteByte(SerialHandle device, unsigned char value) {
        DWORD sent = 0;
        return WriteFile(ToWin32(device), &value, 1, &sent, NULL) != FALSE && sent == 1;
    }

    void SerialWaitForInput(SerialHandle device, VEXA_ULONG milliseconds) {
        if (SerialQueued(device) == 0) Sleep(milliseconds);
    }

    void SerialClose(SerialHandle device) { (void)CloseHandle(ToWin32(device)); }

    int SavedError() { return static_cast<int>(GetLastError()); }
    void RestoreError(int code) { SetLastError(static_cast<DWORD>(code)); }
    void ReportFailure(Failure failure) { SetLastError(kFailureCodes[failure]); }

    void Pause() { Sleep(kPauseMilliseconds); }

    VEXA_ULONG NowMilliseconds() { return GetTickCount(); }

    void PlaySoundFile(const VEXA_WCHAR* path) { (void)PlaySoundW(path, NULL, SND_FILENAME | SND_ASYNC); }

    void PostNotification(VEXA_HWND window) { (void)PostMessageW(window, DECODE_NOTIFY_MSG, 0, 0); }

    bool TypeText(const VEXA_WCHAR* text, size_t length) {
        variant::Layout layout;
        const bool capsLock = layout.CapsLockOn();
        KeyStroke strokes[kMostStrokesPerUnit];
        for (size_t i = 0; i < length; ++i) {
            const int count = StrokesForUnit(text[i], layout, capsLock, variant::kTypingRules, strokes);
            for (int k = 0; k < count; ++k) SendStroke(strokes[k]);
        }
        return true;
    }

    // The block is filled before the clipboard is touched, so that a block
    // that cannot be had leaves the clipboard as it was.
    bool CopyToClipboard(const VEXA_WCHAR* text, size_t length) {
        const HANDLE block = TextBlock(text, length);
        if (block == NULL) return false;
        const HWND owner = variant::CreateClipboardOwner();
        const bool taken = (owner != NULL || !variant::kClipboardNeedsOwner) && PutOnClipboard(owner, block);
        // The clipboard keeps the block: the text outlives the window.
        variant::DestroyClipboardOwner(owner);
        if (!taken) variant::FreeBlock(block);
        return taken;
    }
};

Win32Platform native;

}  // namespace

Platform& Native() { return native; }

}  // namespace platform
}  // namespace vexa
