// The operating system under the library: the serial line to the engine,
// the clock and pauses, the error code an application reads, and the wire
// trace, behind one interface. Each backend fills it: platform/posix,
// platform/win32, and the tests' double in platform/test. The library
// reaches the one in use through Active(), so that unit tests can put the
// double in place. What the library delivers to (sounds, the window
// message, keys, the clipboard) is the desktop's, in delivery/Desktop.h.
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"
#include "platform/Clock.h"

namespace vexa {
namespace platform {

// An open serial device; 0 means none. Backends choose the encoding.
typedef void* SerialHandle;
// Where the wire trace goes; 0 means nowhere.
typedef void* TraceSink;

// The engine's wake-up pause.
enum { kPauseMilliseconds = 100 };

// The most units of a port name the layers above hand to SerialOpen.
enum { kMostPortNameUnits = VEXA_PORT_NAME_UNITS };

// Why a call failed, for the failures that are the library's own rather
// than the system's; each backend has a code for each (errno on POSIX,
// GetLastError() on Windows), documented in docs/reference.md.
enum Failure {
    kFailureNoAnswer,        // the engine did not acknowledge a command
    kFailureRefused,         // the engine did not take start decode
    kFailureMalformed,       // the line sent something that is not a valid packet
    kFailureNoDecode,        // the scan time-out ran out
    kFailureNotDelivered,    // the decode could not be delivered: the desktop did not take it
    kFailureDenied,          // the engine refused the command
    kFailureUnknownCommand,  // the engine does not know the command
    kFailureNoValidReply,    // bytes came, but none formed a valid reply
    kFailureLinkClosed,      // the link is not open: no Init yet, a failed one, or DeInit
    kFailureInvalidValue,    // a value the call does not take
    kFailureNotSupported,    // the library does not do what was asked
    kFailureNameTooLong,     // a port name longer than the library keeps room for
    kFailureDeviceGone,      // the device went away (unplugged, hung up) since Init
    kFailureNoDesktop,       // a decode with nowhere to be delivered: no display to type or copy to
    kFailureNoClipboardProgram,  // the desktop's clipboard program is not installed
    kFailureNotTypable,      // a decode with a character that no key can type
    kFailureCount
};

// What a wait for input ended with.
enum InputWait {
    kInputQueued,  // the bytes waited for are queued
    kWaitOver,     // its time passed first
    kDeviceGone    // the device has gone away
};

// The most bytes a wait counts: a driver's wake-up threshold is one byte.
enum { kMostBytesWaitedFor = 255 };

// The bytes a backend waits for when `bytesWanted` are asked: at least one,
// at most what a threshold holds. Static: the test double uses it too, and
// the library's objects and its C++17 tests define nothing in common.
static inline int BytesToWaitFor(int bytesWanted) {
    return bytesWanted < 1 ? 1 : bytesWanted > kMostBytesWaitedFor ? kMostBytesWaitedFor : bytesWanted;
}

class Platform {
public:
    // Serial device ------------------------------------------------------
    // Opens for exclusive read and write the device `name` names (at most
    // kMostPortNameUnits, zero-terminated: a path on POSIX, a COM name on
    // Windows), or serial port `port` when `name` is empty; 0 if the device
    // does not exist or cannot be opened, never another in its place.
    // The system's error says why (the device is missing, busy, not ours...).
    virtual SerialHandle SerialOpen(const VEXA_WCHAR* name, int port) = 0;
    // Applies the line settings (baud, 8N1, no DTR/RTS control, no flow
    // control, raw); false when they cannot be applied.
    virtual bool SerialConfigure(SerialHandle device, int baudRate) = 0;
    // Sets the read and write time-outs; the outcome is not looked at.
    virtual void SerialSetTimeouts(SerialHandle device) = 0;
    // Drops input already queued by the driver.
    virtual void SerialDiscardInput(SerialHandle device) = 0;
    // Drops output not yet sent, so that no fragment of a packet goes out
    // later.
    virtual void SerialDiscardOutput(SerialHandle device) = 0;
    // Bytes queued for input, clearing a pending line error; 0 on any error.
    virtual VEXA_INT32 SerialQueued(SerialHandle device) = 0;
    // Reads up to `count` queued bytes without waiting; 0 on any error.
    virtual VEXA_INT32 SerialRead(SerialHandle device, unsigned char* buffer, VEXA_INT32 count) = 0;
    // Writes one byte, giving up after a bounded wait; the platform's result.
    virtual bool SerialWriteByte(SerialHandle device, unsigned char value) = 0;
    // Waits until `bytesWanted` bytes (at least one) are queued or
    // `milliseconds` have passed, whichever comes first; at once when they
    // are queued already. The system counts the bytes (a serial driver's
    // wake-up threshold, a read of that many), so that a packet costs a
    // wake-up or two however the line hands its bytes over, and the wait
    // ends as soon as the last of them is readable. Says so at once when the
    // device has gone away (unplugged, hung up).
    virtual InputWait SerialWaitForInput(SerialHandle device, int bytesWanted, VEXA_ULONG milliseconds) = 0;
    // True when the device has gone away: after a write failed, whether it
    // is the line or the device.
    virtual bool SerialGone(SerialHandle device) = 0;
    virtual void SerialClose(SerialHandle device) = 0;

    // Errors, as the application reads them after a call --------------------
    // The system's error code as it stands, to keep across calls that may
    // change it.
    virtual int SavedError() = 0;
    virtual void RestoreError(int code) = 0;
    // Sets the system's error code to the backend's code for `failure`.
    virtual void ReportFailure(Failure failure) = 0;

    // The calling thread waits `milliseconds`, to a deadline, so that
    // signals do not stretch it.
    virtual void Pause(VEXA_ULONG milliseconds) = 0;

    // A monotonic clock in milliseconds that wraps at 2^32, as GetTickCount
    // does: compare its readings by unsigned difference only.
    virtual VEXA_ULONG NowMilliseconds() = 0;

    // Wire trace ------------------------------------------------------------
    // The file the environment variable VEXA_TRACE names ("-": standard
    // error), opened to append to without blocking. It holds what was
    // scanned: created readable by its owner only, and refused (0) when it
    // is a link or not a regular file, or, on POSIX, not the user's own or
    // readable or writable by group or others. 0 too when the variable is
    // not set, or where there is no trace (Windows CE).
    virtual TraceSink OpenTrace() = 0;
    // Appends `length` characters; what the trace cannot take is lost.
    virtual void WriteTrace(TraceSink sink, const char* text, size_t length) = 0;
    virtual void CloseTrace(TraceSink sink) = 0;

    // No destructor is declared: the backends are static objects with
    // nothing to destroy, so none is registered to run at unload, and the
    // decoder state's link can still close the device through them then,
    // whatever order the unload takes.
};

// The backend of the build (POSIX or Win32).
Platform& Native();

// The backend in use: the native one unless a test installed another.
Platform& Active();

// Puts `platform` in place of the native backend; 0 restores it.
void Install(Platform* platform);

}  // namespace platform
}  // namespace vexa
