#include "PosixNotification.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace vexa::platform {

namespace {

// Writes to a pipe with SIGPIPE held back, then takes away a SIGPIPE that the
// write raised (and only that one), so the application never sees it.
void WriteWithoutSigpipe(int fd, const uint8_t* bytes, size_t count) {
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
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void PostNotificationToDescriptor(VEXA_HWND window) {
    const intptr_t value = reinterpret_cast<intptr_t>(window);
    if (value <= 0 || value > INT32_MAX) return;
    const int fd = static_cast<int>(value);
    const uint32_t message = DECODE_NOTIFY_MSG;
    const uint8_t bytes[4] = {static_cast<uint8_t>(message & 0xFF),
                              static_cast<uint8_t>((message >> 8) & 0xFF),
                              static_cast<uint8_t>((message >> 16) & 0xFF),
                              static_cast<uint8_t>((message >> 24) & 0xFF)};
    // Sockets take a non-blocking, signal-free send directly.
    const ssize_t sent = send(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0 || errno != ENOTSOCK) return;
    // Anything else (a pipe, a FIFO): only when there is room now, so the
    // write cannot block; a pipe with room takes 4 bytes whole.
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
    WriteWithoutSigpipe(fd, bytes, sizeof bytes);
}

}  // namespace vexa::platform
