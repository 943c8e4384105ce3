#include "PosixNotification.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <errno.h>
#include <limits.h>
#include <stddef.h>

#include "platform/posix/WriteWithoutSigpipe.h"

namespace vexa {
namespace delivery {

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
    (void)platform::WriteWithoutSigpipe(fd, bytes, sizeof bytes);
}

}  // namespace delivery
}  // namespace vexa
