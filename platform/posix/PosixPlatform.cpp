// POSIX backend: a real serial device (or pseudo-terminal), sleeps to
// deadlines, a file descriptor standing in for the notification window, and
// the desktop's keys, clipboard and sounds.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/Platform.h"
#include "Deadline.h"
#include "PosixClipboard.h"
#include "PosixNotification.h"
#include "PosixSerialLine.h"
#include "PosixSound.h"
#include "WriteWithoutSigpipe.h"
#include "X11Keys.h"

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

// "COM<n>:" maps to $VEXA_COM<n>, else /dev/ttyS<n-1>. False when the path
// does not fit: cut short, it could name another device.
bool DevicePath(int port, char* path, size_t capacity) {
    char variable[32];
    snprintf(variable, sizeof variable, "VEXA_COM%d", port);
    const char* configured = getenv(variable);
    const int length = configured != 0 && configured[0] != '\0' ? snprintf(path, capacity, "%s", configured)
                                                                  : snprintf(path, capacity, "/dev/ttyS%d", port - 1);
    return length >= 0 && static_cast<size_t>(length) < capacity;
}

// The codes errno carries for the library's own failures, by Failure.
const int kFailureCodes[] = {
    ETIMEDOUT,     // kFailureNoAnswer
    ECONNREFUSED,  // kFailureRefused
    EBADMSG,       // kFailureMalformed
    ETIME,         // kFailureNoDecode
    ENXIO,         // kFailureNotDelivered
};

// Closes `fd` and fails with `error`, whatever close does to errno.
SerialHandle Refuse(int fd, int error) {
    close(fd);
    errno = error;
    return 0;
}

class PosixPlatform : public Platform {
public:
    SerialHandle SerialOpen(int port) {
        char path[4096];
        if (!DevicePath(port, path, sizeof path)) {
            errno = ENAMETOOLONG;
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
        // DTR and RTS held inactive, as with line control disabled; a
        // pseudo-terminal has no modem lines, so the outcome is not looked at.
        int lines = TIOCM_DTR | TIOCM_RTS;
        (void)ioctl(fd, TIOCMBIC, &lines);
        return true;
    }

    // Reads never block (O_NONBLOCK, VMIN = VTIME = 0); writes wait per byte.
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

    void SerialWaitForInput(SerialHandle device, VEXA_ULONG milliseconds) {
        const int fd = ToDescriptor(device);
        const Deadline deadline(static_cast<long>(milliseconds));
        for (;;) {
            const long left = deadline.MillisecondsLeft();
            if (left <= 0) return;
            pollfd ready;
            ready.fd = fd;
            ready.events = POLLIN;
            ready.revents = 0;
            const int outcome = poll(&ready, 1, static_cast<int>(left));
            if (outcome < 0 && errno == EINTR) continue;
            if (outcome == 0) return;
            if (outcome > 0 && SerialQueued(device) > 0) return;
            // Ready with nothing to read (hung up) or failed: sleep out the
            // wait rather than spin.
            deadline.SleepUntil();
            return;
        }
    }

    void SerialClose(SerialHandle device) {
        const int fd = ToDescriptor(device);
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

    void PlaySoundFile(const VEXA_WCHAR* path) { PlayThroughCanberra(path); }

    void PostNotification(VEXA_HWND window) { PostNotificationToDescriptor(window); }

    TraceSink OpenTrace() {
        const char* path = getenv("VEXA_TRACE");
        if (path == 0 || path[0] == '\0') return 0;
        const int fd = path[0] == '-' && path[1] == '\0'
                           ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)
                           : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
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

    // Keys reach X11 (and XWayland) only; see docs/linux-desktop.md.
    bool TypeText(const VEXA_WCHAR* text, size_t length) { return TypeThroughXTest(text, length); }
    bool CopyToClipboard(const VEXA_WCHAR* text, size_t length) { return CopyToDesktopClipboard(text, length); }
};

PosixPlatform native;

}  // namespace

Platform& Native() { return native; }

}  // namespace platform
}  // namespace vexa
