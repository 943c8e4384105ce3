// Win32 backend: the serial device, Sleep, GetTickCount, GetLastError and
// the wire trace, for desktop Windows and Windows CE (whose differences are
// in Win32Variant.h).
#include <windows.h>

#include <stddef.h>

#include "platform/Platform.h"
#include "Win32Variant.h"

namespace vexa {
namespace platform {

namespace {

// Each one-byte write gives up after about 100 ms, so a command packet
// cannot hold a scan for much more than a second.
const DWORD kWriteTimeoutPerByte = 1;
const DWORD kWriteTimeoutConstant = 100;

// Reads have one time-out, the total, set to the wait for input: with no
// interval or per-byte time-out, the wait's one-byte read ends as soon as
// its byte arrives, or when the wait is over. Every other read asks for no
// more than the driver holds already, which the driver hands over at once,
// so the time-out never runs for it. Never 0: with every read time-out 0,
// ReadFile waits until its bytes come, forever on a vanished device.
COMMTIMEOUTS TimeoutsForWait(DWORD wait) {
    const COMMTIMEOUTS timeouts = {
        0,     // ReadIntervalTimeout
        0,     // ReadTotalTimeoutMultiplier
        wait,  // ReadTotalTimeoutConstant
        kWriteTimeoutPerByte,
        kWriteTimeoutConstant,
    };
    return timeouts;
}

// Long enough for any COM port and for the device paths of most adapters;
// CreateFileW opens no longer name outside the \\?\ form, which is for
// files. A port name the library keeps can be longer: it is refused here.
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

// The device to open: the name given, else for port `port` the one
// VEXA_COM<port> names where the environment is read, else the prefix, the
// port number and the suffix. A name is put in the device namespace where
// the variant needs it (COM7 as \\.\COM7; a name there as it is). False
// when the device name does not fit: cut short, it could name another
// device.
bool DeviceName(const VEXA_WCHAR* given, int port, wchar_t (&name)[kDeviceNameCapacity]) {
    wchar_t number[12];
    Decimal(static_cast<unsigned>(port), number);
    wchar_t configured[kDeviceNameCapacity];
    const wchar_t* chosen = given[0] != 0 ? given : 0;
    if (chosen == 0) {
        wchar_t variable[sizeof kPortVariablePrefix / sizeof(wchar_t) + 12];
        size_t end = 0;
        (void)Append(variable, sizeof variable / sizeof variable[0], &end, kPortVariablePrefix);
        (void)Append(variable, sizeof variable / sizeof variable[0], &end, number);
        // The length, or the room it needs when it does not fit; 0 when unset.
        const DWORD length = variant::ReadEnvironment(variable, configured, kDeviceNameCapacity);
        if (length >= kDeviceNameCapacity) return false;
        if (length > 0) chosen = configured;
    }
    size_t at = 0;
    if (chosen != 0) {
        const bool named = !variant::kNamesInDeviceNamespace || StartsWith(chosen, kDeviceNamespace) ||
                           Append(name, kDeviceNameCapacity, &at, kDeviceNamespace);
        return named && Append(name, kDeviceNameCapacity, &at, chosen);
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
    ERROR_ACCESS_DENIED,       // kFailureDenied
    ERROR_NOT_SUPPORTED,       // kFailureUnknownCommand
    ERROR_IO_DEVICE,           // kFailureNoValidReply
    ERROR_INVALID_HANDLE,      // kFailureLinkClosed
    ERROR_INVALID_PARAMETER,   // kFailureInvalidValue
    ERROR_NOT_SUPPORTED,       // kFailureNotSupported
    ERROR_FILENAME_EXCED_RANGE,  // kFailureNameTooLong
    ERROR_DEVICE_NOT_CONNECTED,  // kFailureDeviceGone
    ERROR_NOT_READY,             // kFailureNoDesktop (a desktop always has one)
    ERROR_NOT_READY,             // kFailureNoClipboardProgram (the clipboard is the system's)
    ERROR_NO_UNICODE_TRANSLATION,  // kFailureNotTypable
};
VEXA_DECODE_STATIC_ASSERT(sizeof kFailureCodes / sizeof kFailureCodes[0] == kFailureCount, a_code_for_every_failure);

HANDLE ToWin32(SerialHandle device) { return static_cast<HANDLE>(device); }

// The bytes a wait for input read, until they are read, discarded or their
// device closed; counted as queued meanwhile.
struct ReadAhead {
    HANDLE device;
    DWORD count;
    unsigned char bytes[kMostBytesWaitedFor];
};
ReadAhead readAhead;

DWORD Held(HANDLE device) { return readAhead.device == device ? readAhead.count : 0; }

// The wait the read time-out was last set for, and on which device.
struct ReadTimeout {
    HANDLE device;
    DWORD wait;
};
ReadTimeout readTimeout;

// Sets the read time-out to `wait` unless it is set so already; false when
// it could not be set, and so is not known.
bool UseWait(HANDLE device, DWORD wait) {
    if (readTimeout.device == device && readTimeout.wait == wait) return true;
    COMMTIMEOUTS timeouts = TimeoutsForWait(wait);
    if (!SetCommTimeouts(device, &timeouts)) {
        readTimeout.device = NULL;
        return false;
    }
    readTimeout.device = device;
    readTimeout.wait = wait;
    return true;
}

// A handle value is used again once closed: nothing of an earlier device
// may pass for the new one's.
void Forget(HANDLE device) {
    if (readAhead.device == device) readAhead.count = 0;
    if (readTimeout.device == device) readTimeout.device = NULL;
}

// The bytes the driver holds in *queued, clearing a pending line error;
// false when ClearCommError fails, as it does for a vanished device (whose
// ReadFile still succeeds with nothing).
bool DriverQueue(HANDLE device, DWORD* queued) {
    DWORD errors = 0;
    COMSTAT status;
    ZeroMemory(&status, sizeof status);
    *queued = 0;
    if (!ClearCommError(device, &errors, &status)) return false;
    *queued = status.cbInQue;
    return true;
}

// The bytes the driver holds; a failure counts as nothing queued.
DWORD QueuedInDriver(HANDLE device) {
    DWORD queued = 0;
    (void)DriverQueue(device, &queued);
    return queued;
}

class Win32Platform : public Platform {
public:
    SerialHandle SerialOpen(const VEXA_WCHAR* given, int port) {
        if (port <= 0) return 0;
        wchar_t name[kDeviceNameCapacity];
        if (!DeviceName(given, port, name)) {
            ReportFailure(kFailureNameTooLong);
            return 0;
        }
        const HANDLE device = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        if (device == INVALID_HANDLE_VALUE || device == NULL) return 0;
        Forget(device);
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

    // The read time-out of a pause-long wait to begin with.
    void SerialSetTimeouts(SerialHandle device) {
        readTimeout.device = NULL;
        (void)UseWait(ToWin32(device), kPauseMilliseconds);
    }

    void SerialDiscardInput(SerialHandle device) {
        if (readAhead.device == ToWin32(device)) readAhead.count = 0;
        (void)PurgeComm(ToWin32(device), PURGE_RXCLEAR);
    }

    void SerialDiscardOutput(SerialHandle device) {
        (void)PurgeComm(ToWin32(device), PURGE_TXABORT | PURGE_TXCLEAR);
    }

    VEXA_INT32 SerialQueued(SerialHandle device) {
        const DWORD held = Held(ToWin32(device));
        const DWORD queued = QueuedInDriver(ToWin32(device));
        const DWORD most = 0x7FFFFFFF;
        return queued > most - held ? static_cast<VEXA_INT32>(most) : static_cast<VEXA_INT32>(queued + held);
    }

    // The bytes read ahead first, then no more than the driver holds: the
    // read never waits.
    VEXA_INT32 SerialRead(SerialHandle device, unsigned char* buffer, VEXA_INT32 count) {
        if (count <= 0) return 0;
        VEXA_INT32 given = 0;
        const DWORD held = Held(ToWin32(device));
        if (held > 0) {
            given = static_cast<VEXA_INT32>(held < static_cast<DWORD>(count) ? held : static_cast<DWORD>(count));
            for (VEXA_INT32 i = 0; i < given; ++i) buffer[i] = readAhead.bytes[i];
            for (DWORD i = static_cast<DWORD>(given); i < held; ++i) readAhead.bytes[i - given] = readAhead.bytes[i];
            readAhead.count = held - static_cast<DWORD>(given);
        }
        const DWORD room = static_cast<DWORD>(count - given);
        const DWORD queued = room > 0 ? QueuedInDriver(ToWin32(device)) : 0;
        const DWORD wanted = queued < room ? queued : room;
        if (wanted == 0) return given;
        DWORD got = 0;
        (void)ReadFile(ToWin32(device), buffer + given, wanted, &got, NULL);
        return given + static_cast<VEXA_INT32>(got > wanted ? wanted : got);
    }

    bool SerialWriteByte(SerialHandle device, unsigned char value) {
        DWORD sent = 0;
        return WriteFile(ToWin32(device), &value, 1, &sent, NULL) != FALSE && sent == 1;
    }

    // A read of the bytes still wanted under a total read time-out of the
    // wait: it completes as soon as they are all in, or when the wait is
    // over, and what it read is kept for SerialRead. WaitCommEvent has no
    // time-out on CE, and the MAXDWORD form of the read time-outs is desktop
    // Windows' own, which CE's drivers need not honour.
    InputWait SerialWaitForInput(SerialHandle handle, int bytesWanted, VEXA_ULONG milliseconds) {
        const HANDLE device = ToWin32(handle);
        const DWORD wanted = static_cast<DWORD>(BytesToWaitFor(bytesWanted));
        const DWORD held = Held(device);
        DWORD queued = 0;
        if (!DriverQueue(device, &queued)) return kDeviceGone;
        if (held + queued >= wanted) return kInputQueued;
        if (milliseconds == 0) return kWaitOver;
        const DWORD wait = static_cast<DWORD>(milliseconds);
        const DWORD started = GetTickCount();
        // Bytes held for another device are not to be overwritten.
        const bool free = readAhead.count == 0 || readAhead.device == device;
        if (free && UseWait(device, wait)) {
            DWORD got = 0;
            const BOOL read = ReadFile(device, readAhead.bytes + held, wanted - held, &got, NULL);
            readAhead.device = device;
            readAhead.count = held + (read && got <= wanted - held ? got : 0);
            if (readAhead.count >= wanted) return kInputQueued;
            if (got > 0) return kWaitOver;
        }
        // Nothing came: the wait is over, or the device has gone and the
        // read returned at once; what is left of the wait is slept, so
        // nothing spins.
        if (!DriverQueue(device, &queued)) return kDeviceGone;
        const DWORD elapsed = GetTickCount() - started;
        if (elapsed < wait) Sleep(wait - elapsed);
        return kWaitOver;
    }

    // A vanished device makes ClearCommError fail.
    bool SerialGone(SerialHandle handle) {
        DWORD queued = 0;
        return !DriverQueue(ToWin32(handle), &queued);
    }

    void SerialClose(SerialHandle device) {
        Forget(ToWin32(device));
        (void)CloseHandle(ToWin32(device));
    }

    int SavedError() { return static_cast<int>(GetLastError()); }
    void RestoreError(int code) { SetLastError(static_cast<DWORD>(code)); }
    void ReportFailure(Failure failure) { SetLastError(kFailureCodes[failure]); }

    void Pause(VEXA_ULONG milliseconds) { Sleep(milliseconds); }

    VEXA_ULONG NowMilliseconds() { return GetTickCount(); }

    TraceSink OpenTrace() {
        wchar_t path[MAX_PATH];
        const DWORD length = variant::ReadEnvironment(L"VEXA_TRACE", path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return 0;
        if (path[0] == L'-' && path[1] == L'\0') return variant::DuplicateStandardError();
        return variant::OpenTraceFile(path);
    }

    void WriteTrace(TraceSink sink, const char* text, size_t length) {
        DWORD written = 0;
        (void)WriteFile(static_cast<HANDLE>(sink), text, static_cast<DWORD>(length), &written, NULL);
    }

    void CloseTrace(TraceSink sink) { (void)CloseHandle(static_cast<HANDLE>(sink)); }
};

Win32Platform native;

}  // namespace

Platform& Native() { return native; }

}  // namespace platform
}  // namespace vexa
