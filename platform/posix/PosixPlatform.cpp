// POSIX backend: a real serial device (or pseudo-terminal), sleeps to
// deadlines, errno, and the wire trace to a file or standard error.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/Platform.h"
#include "platform/Utf16.h"
#include "Deadline.h"
#include "PosixSerialLine.h"
#include "TraceFileRule.h"
#include "WriteWithoutSigpipe.h"

namespace vexa {
namespace platform {

namespace {

// Longest wait for room in the output queue, per byte: a 9-byte packet gives
// up within about a second whatever the line does.
const int kWriteWaitMilliseconds = 100;

// Handles (of the serial device and of the trace) are fd + 1 so that
// descriptor 0 is not mistaken for "none".
void* ToHandle(int fd) { return reinterpret_cast<void*>(static_cast<ptrdiff_t>(fd) + 1); }
int ToDescriptor(void* handle) { return static_cast<int>(reinterpret_cast<ptrdiff_t>(handle) - 1); }

// The codes errno carries for the library's own failures, by Failure.
const int kFailureCodes[] = {
    ETIMEDOUT,     // kFailureNoAnswer
    ECONNREFUSED,  // kFailureRefused
    EBADMSG,       // kFailureMalformed
    ETIME,         // kFailureNoDecode
    ENXIO,         // kFailureNotDelivered
    EPERM,         // kFailureDenied
    EOPNOTSUPP,    // kFailureUnknownCommand
    EPROTO,        // kFailureNoValidReply
    EBADF,         // kFailureLinkClosed
    EINVAL,        // kFailureInvalidValue
    EOPNOTSUPP,    // kFailureNotSupported
    ENAMETOOLONG,  // kFailureNameTooLong
    ENODEV,        // kFailureDeviceGone
    EDESTADDRREQ,  // kFailureNoDesktop
    ENOENT,        // kFailureNoClipboardProgram
    EILSEQ,        // kFailureNotTypable
};
VEXA_DECODE_STATIC_ASSERT(sizeof kFailureCodes / sizeof kFailureCodes[0] == kFailureCount, a_code_for_every_failure);

// The trace file at `path`, appended to; -1 unless it is fit to hold what
// was scanned (TraceFileRule.h). Nothing blocks: not a FIFO without a
// reader, nor a device. The rule is checked on the descriptor opened, so
// that the path cannot be changed between the check and the writes.
int OpenTraceFile(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || JudgeTraceFile(status.st_mode, status.st_uid, geteuid()) != kTraceFileFit) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when every half of a surrogate pair in `text` has its other half.
bool PairsWhole(const VEXA_WCHAR* text, size_t length) {
    for (size_t at = 0; at < length; ++at) {
        if (IsHighSurrogate(text[at]) && at + 1 < length && IsLowSurrogate(text[at + 1])) {
            ++at;
        } else if (IsHighSurrogate(text[at]) || IsLowSurrogate(text[at])) {
            return false;
        }
    }
    return true;
}

// PATH_MAX: the UTF-8 of any port name the library keeps (three bytes a
// unit at most) fits whole, terminator included.
const size_t kPathCapacity = 4096;
VEXA_DECODE_STATIC_ASSERT(static_cast<size_t>(3 * kMostPortNameUnits) < kPathCapacity, every_port_name_fits_a_path);

// The path of the device to open: `name` as UTF-8 when it is not empty,
// else for port n $VEXA_COM<n>, else /dev/ttyS<n-1>. False when the path
// does not fit, cut short it could name another device (kFailureNameTooLong),
// or when the name holds half a surrogate pair, which has no UTF-8 form
// (kFailureInvalidValue): a stand-in character would name another path.
bool DevicePath(const VEXA_WCHAR* name, int port, char* path, size_t capacity, Failure* why) {
    *why = kFailureNameTooLong;
    size_t length = 0;
    while (name[length] != 0) ++length;
    if (length > 0) {
        if (!PairsWhole(name, length)) {
            *why = kFailureInvalidValue;
            return false;
        }
        return ToUtf8(name, length, path, capacity) < capacity;
    }
    char variable[32];
    snprintf(variable, sizeof variable, "VEXA_COM%d", port);
    const char* configured = getenv(variable);
    const int written = configured != 0 && configured[0] != '\0' ? snprintf(path, capacity, "%s", configured)
                                                                   : snprintf(path, capacity, "/dev/ttyS%d", port - 1);
    return written >= 0 && static_cast<size_t>(written) < capacity;
}

// The wake-up threshold last set, and on which descriptor: set only when
// the count changes, which it does a few times a packet at most.
struct WakeThreshold {
    int fd;
    int bytes;
};
WakeThreshold wakeThreshold = {-1, 0};

void SetWakeThreshold(int fd, int bytes) {
    if (wakeThreshold.fd == fd && wakeThreshold.bytes == bytes) return;
    termios settings;
    if (tcgetattr(fd, &settings) != 0) return;
    settings.c_cc[VMIN] = static_cast<cc_t>(bytes);
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        wakeThreshold.fd = -1;
        return;
    }
    wakeThreshold.fd = fd;
    wakeThreshold.bytes = bytes;
}

// A descriptor number is used again once closed.
void ForgetWakeThreshold(int fd) {
    if (wakeThreshold.fd == fd) wakeThreshold.fd = -1;
}

// Closes `fd` and fails with `error`, whatever close does to errno.
SerialHandle Refuse(int fd, int error) {
    close(fd);
    errno = error;
    return 0;
}

class PosixPlatform : public Platform {
public:
    SerialHandle SerialOpen(const VEXA_WCHAR* name, int port) {
        char path[kPathCapacity];
        Failure why;
        if (!DevicePath(name, port, path, sizeof path, &why)) {
            ReportFailure(why);
            return 0;
        }
        // No controlling terminal: a hang-up must never signal the application.
        const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 0;
        // TIOCEXCL keeps other opens out but not root's; the lock, which
        // serial tools take too, binds every program of every user.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Refuse(fd, errno == EWOULDBLOCK ? EBUSY : errno);
        if (ioctl(fd, TIOCEXCL) != 0) return Refuse(fd, errno);
        return ToHandle(fd);
    }

    bool SerialConfigure(SerialHandle device, int baudRate) {
        const int fd = ToDescriptor(device);
        if (!MakeRaw(fd, baudRate)) return false;
        ForgetWakeThreshold(fd);  // raw mode set VMIN back to 0
        // DTR and RTS held inactive, as with line control disabled; a
        // pseudo-terminal has no modem lines, so the outcome is not looked at.
        int lines = TIOCM_DTR | TIOCM_RTS;
        (void)ioctl(fd, TIOCMBIC, &lines);
        return true;
    }

    // Reads never block (O_NONBLOCK, whatever VMIN a wait set); writes wait
    // per byte.
    void SerialSetTimeouts(SerialHandle /*device*/) {}

    void SerialDiscardInput(SerialHandle device) { (void)tcflush(ToDescriptor(device), TCIFLUSH); }

    void SerialDiscardOutput(SerialHandle device) { (void)tcflush(ToDescriptor(device), TCOFLUSH); }

    VEXA_INT32 SerialQueued(SerialHandle device) {
        int queued = 0;
        if (ioctl(ToDescriptor(device), FIONREAD, &queued) != 0 || queued < 0) return 0;
        return queued;
    }

    VEXA_INT32 SerialRead(SerialHandle device, unsigned char* buffer, VEXA_INT32 count) {
        if (count <= 0) return 0;
        ssize_t got;
        do {
            got = read(ToDescriptor(device), buffer, static_cast<size_t>(count));
        } while (got < 0 && errno == EINTR);
        return got > 0 ? static_cast<VEXA_INT32>(got) : 0;
    }

    bool SerialWriteByte(SerialHandle device, unsigned char value) {
        const int fd = ToDescriptor(device);
        // A signal neither fails the byte nor stretches its wait.
        const Deadline deadline(kWriteWaitMilliseconds);
        for (;;) {
            const ssize_t sent = write(fd, &value, 1);
            if (sent == 1) return true;
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (!WaitReady(fd, POLLOUT, deadline)) return false;
        }
    }

    // The terminal's wake-up threshold (VMIN, with VTIME 0) is the bytes
    // wanted, so that poll wakes once they are all queued, not at each
    // byte or burst; reads stay non-blocking (O_NONBLOCK) and take what is
    // queued whatever the threshold.
    InputWait SerialWaitForInput(SerialHandle device, int bytesWanted, VEXA_ULONG milliseconds) {
        const int fd = ToDescriptor(device);
        const int wanted = BytesToWaitFor(bytesWanted);
        if (SerialQueued(device) >= wanted) return kInputQueued;
        SetWakeThreshold(fd, wanted);
        const Deadline deadline(static_cast<long>(milliseconds));
        for (;;) {
            const long left = deadline.MillisecondsLeft();
            if (left <= 0) return kWaitOver;
            pollfd ready;
            ready.fd = fd;
            ready.events = POLLIN;
            ready.revents = 0;
            const int outcome = poll(&ready, 1, static_cast<int>(left));
            if (outcome < 0 && errno == EINTR) continue;
            if (outcome == 0) return kWaitOver;
            // What is queued is read first, even from a device that went
            // away behind it; then its hang-up says it has gone. A hung-up
            // terminal is readable too, with nothing to read: the caller
            // would wake at once, and again, until its deadline.
            const bool hungUp = (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (outcome > 0 && (ready.revents & POLLIN) != 0 && (!hungUp || SerialQueued(device) > 0)) {
                return kInputQueued;
            }
            return kDeviceGone;
        }
    }

    bool SerialGone(SerialHandle device) {
        pollfd ready;
        ready.fd = ToDescriptor(device);
        ready.events = POLLIN | POLLOUT;
        ready.revents = 0;
        const int outcome = poll(&ready, 1, 0);
        return outcome < 0 || (outcome > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
    }

    void SerialClose(SerialHandle device) {
        const int fd = ToDescriptor(device);
        ForgetWakeThreshold(fd);
        // Leave the device free for the next user; closing drops the lock.
        (void)ioctl(fd, TIOCNXCL);
        close(fd);
    }

    int SavedError() { return errno; }
    void RestoreError(int code) { errno = code; }
    void ReportFailure(Failure failure) { errno = kFailureCodes[failure]; }

    void Pause(VEXA_ULONG milliseconds) { SleepMilliseconds(static_cast<long>(milliseconds)); }

    VEXA_ULONG NowMilliseconds() {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<VEXA_ULONG>(static_cast<unsigned long>(now.tv_sec) * 1000UL +
                                       static_cast<unsigned long>(now.tv_nsec / 1000000L));
    }

    TraceSink OpenTrace() {
        const char* path = getenv("VEXA_TRACE");
        if (path == 0 || path[0] == '\0') return 0;
        const int fd = path[0] == '-' && path[1] == '\0' ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)
                                                         : OpenTraceFile(path);
        return fd < 0 ? 0 : ToHandle(fd);
    }

    void WriteTrace(TraceSink sink, const char* text, size_t length) {
        const int fd = ToDescriptor(sink);
        while (length > 0) {
            // Standard error may be a pipe whose reader has gone.
            const ssize_t written = WriteWithoutSigpipe(fd, text, length);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            text += written;
            length -= static_cast<size_t>(written);
        }
    }

    void CloseTrace(TraceSink sink) { close(ToDescriptor(sink)); }
};

PosixPlatform native;

}  // namespace

Platform& Native() { return native; }

}  // namespace platform
}  // namespace vexa
