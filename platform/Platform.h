// The operating-system services the library relies on, behind one interface.
// Each backend fills it: platform/posix, platform/win32, and the tests'
// double in platform/test. The library reaches the one in use through
// Active(), so that unit tests can put the double in place.
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"

namespace vexa {
namespace platform {

// An open serial device; 0 means none. Backends choose the encoding.
typedef void* SerialHandle;
// Where the wire trace goes; 0 means nowhere.
typedef void* TraceSink;

// The engine's wake-up pause, and the longest the library ever waits at once.
enum { kPauseMilliseconds = 100 };

// The most units the layers above hand to a delivery (the longest prefix,
// decode and suffix) and in a sound file's path; backends size their fixed
// buffers by them, and the layers above check their own sizes against them.
enum { kMostDeliveredUnits = 63 + 3900 + 63, kMostSoundPathUnits = 259 };

// True once `now` has reached `deadline` on the wrapping millisecond clock:
// readings are compared by their difference, which is right for deadlines
// within half the clock's range (24 days) of now.
inline bool Reached(VEXA_ULONG now, VEXA_ULONG deadline) { return now - deadline < 0x80000000UL; }

// Why a call failed, for the failures that are the library's own rather
// than the system's; each backend has a code for each (errno on POSIX,
// GetLastError() on Windows), documented in docs/reference.md.
enum Failure {
    kFailureNoAnswer,     // the engine did not acknowledge a command
    kFailureRefused,      // the engine did not take start decode
    kFailureMalformed,    // the line sent something that is not a valid packet
    kFailureNoDecode,     // the scan time-out ran out
    kFailureNotDelivered  // the decode could not be delivered
};

class Platform {
public:
    // Serial device ------------------------------------------------------
    // Opens serial port `port` for exclusive read and write; 0 if the
    // device does not exist or cannot be opened.
    // The system's error says why (the device is missing, busy, not ours...).
    virtual SerialHandle SerialOpen(int port) = 0;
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
    // Waits until input is queued or `milliseconds` (at most 100) have
    // passed, whichever comes first; returns at once when input is queued
    // already. A device that has gone away waits the whole time: nothing
    // spins.
    virtual void SerialWaitForInput(SerialHandle device, VEXA_ULONG milliseconds) = 0;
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

    // Sound: starts playing a sound file and returns at once.
    virtual void PlaySoundFile(const VEXA_WCHAR* path) = 0;

    // Window message: posts DECODE_NOTIFY_MSG to `window` without waiting.
    virtual void PostNotification(VEXA_HWND window) = 0;

    // Types `length` units as key strokes into the window with the keyboard
    // focus; false when they could not be typed.
    virtual bool TypeText(const VEXA_WCHAR* text, size_t length) = 0;

    // Puts `length` units on the clipboard as text; false when the clipboard
    // did not take them.
    virtual bool CopyToClipboard(const VEXA_WCHAR* text, size_t length) = 0;

    // Wire trace ------------------------------------------------------------
    // The file the environment variable VEXA_TRACE names ("-": standard
    // error), opened to append to (created readable by its owner only: it
    // holds what was scanned); 0 when the variable is not set, or where
    // there is no trace (Windows CE).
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
