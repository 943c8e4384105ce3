#include "PosixNotification.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <errno.h>
#include <limits.h>
#include <stddef.h>

namespace vexa {
namespace platform {

namespace {

// Writes to a pipe with SIGPIPE held back, then takes away a SIGPIPE that the
// write raised (and only that one), so the application never sees it.
void WriteWithoutSigpipe(int fd, const unsigned char* bytes, size_t count) {
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const ssize_t written = write(fd, bytes, count);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !wasPending) {
        timespec noWait;
        noWait.tv_sec = 0;
        noWait.tv_nsec = 0;
        while (sigtimedwait(&pipeOnly, 0, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, 0);
}

}  // namespace

void PostNotificationToDescriptor(VEXA_HWND window) {
    const ptrdiff_t value = reinterpret_cast<ptrdiff_t>(window);
    if (value <= 0 || value > INT_MAX) return;
    const int fd = static_cast<int>(value);
    const VEXA_ULONG message = DECODE_NOTIFY_MSG;
    const unsigned char bytes[4] = {static_cast<unsigned char>(message & 0xFF),
                                    static_cast<unsigned char>((message >> 8) & 0xFF),
                                    static_cast<unsigned char>((message >> 16) & 0xFF),
                                    static_cast<unsigned char>((message >> 24) & 0xFF)};
    // Sockets take a non-blocking, signal-free send directly.
    const ssize_t sent = send(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0 || errno != ENOTSOCK) return;
    // Anything else (a pipe, a FIFO): only when there is room now, so the
    // write cannot block; a pipe with room takes 4 bytes whole.
    pollfd ready;
    ready.fd = fd;
    ready.events = POLLOUT;
    ready.revents = 0;
    if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
    WriteWithoutSigpipe(fd, bytes, sizeof bytes);
}

}  // namespace platform
}  // namespace vexa
