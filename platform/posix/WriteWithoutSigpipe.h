// A write to a pipe whose reader may have gone (the notification's, the
// trace's standard error) must not end the application with SIGPIPE.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <time.h>
#include <unistd.h>

namespace vexa {
namespace platform {

// write() with SIGPIPE held back, then takes away a SIGPIPE that the write
// raised (and only that one), so the application never sees it. Returns
// what write() returned, with its errno.
inline ssize_t WriteWithoutSigpipe(int fd, const void* bytes, size_t count) {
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
    errno = writeError;
    return written;
}

}  // namespace platform
}  // namespace vexa
