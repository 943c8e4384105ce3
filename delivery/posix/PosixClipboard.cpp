#include "PosixClipboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "X11Client.h"
#include "delivery/Desktop.h"
#include "platform/posix/Deadline.h"
#include "platform/Utf16.h"

extern char** environ;

namespace vexa {
namespace delivery {

namespace {

using platform::Deadline;
using platform::SleepMilliseconds;
using platform::WaitReady;

// The longest text the library delivers takes at most three bytes a unit;
// and the terminator. A fixed buffer: the scan allocates nothing.
char utf8[kMostDeliveredUnits * 3 + 1];

// The whole copy, from starting the program to its exit (on X11, to the
// new owner of the clipboard), is bounded by this; the scan waits no longer.
const long kCopyMilliseconds = 1000;
// Between looks at the program and at the clipboard's owner.
const long kLookMilliseconds = 5;

// Fixed arguments: the text goes on standard input, never on the command
// line. The type is given, so that wl-copy does not guess it from the text.
const char* const kWlCopy[] = {"wl-copy", "--type", "text/plain;charset=utf-8", 0};
const char* const kXclip[] = {"xclip", "-selection", "clipboard", 0};

bool IsSet(const char* variable) {
    const char* const value = getenv(variable);
    return value != 0 && value[0] != '\0';
}

// Starts `program` (looked up in PATH, no shell) with `input` as its
// standard input, output and errors to /dev/null, and no other descriptor
// of the application; in a process group of its own, so that the
// terminal's signals to the application leave the clipboard's server
// alone. 0 when it cannot be started, and in *missing whether that is for
// want of the program.
pid_t Start(const char* const* program, int input, bool* missing) {
    *missing = false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    if (posix_spawnattr_init(&attributes) != 0) {
        (void)posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    sigset_t noSignals;
    sigemptyset(&noSignals);
    bool ready = posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
                 posix_spawnattr_setflags(&attributes,
                                          static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK)) == 0 &&
                 posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                 posix_spawnattr_setsigmask(&attributes, &noSignals) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The library's own descriptors close anyway (close-on-exec); this
    // keeps the application's others out of a server that outlives the call.
    ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
    pid_t child = 0;
    const int spawned =
        ready ? posix_spawnp(&child, program[0], &actions, &attributes, const_cast<char* const*>(program), environ)
              : -1;
    if (spawned != 0) child = 0;
    *missing = spawned == ENOENT;
    (void)posix_spawnattr_destroy(&attributes);
    (void)posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Writes all `count` bytes before the deadline; false when the reader stops
// reading or is too slow. Never raises SIGPIPE.
bool WriteAll(int fd, const char* bytes, size_t count, const Deadline& deadline) {
    size_t sent = 0;
    while (sent < count) {
        const ssize_t wrote = send(fd, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!WaitReady(fd, POLLOUT, deadline)) return false;
    }
    return true;
}

// Waits for `child` to exit until the deadline, then kills it: either way
// it is reaped, never left a zombie. True when it exited with status 0.
bool Reap(pid_t child, const Deadline& deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // The application reaps its children itself (SIGCHLD ignored or
        // handled): the child is gone, and its status with it.
        if (done < 0 && errno == ECHILD) return true;
        if (done < 0 && errno != EINTR) return false;
        if (deadline.Passed()) break;
        SleepMilliseconds(kLookMilliseconds);
    }
    (void)kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

// Runs `program` with `bytes` on its standard input: delivered when it read
// them all and exited with success before the deadline.
DeliveryOutcome RunWithInput(const char* const* program, const char* bytes, size_t count, const Deadline& deadline) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return kNotTaken;
    bool missing = false;
    const pid_t child = Start(program, ends[1], &missing);
    close(ends[1]);
    if (child == 0) {
        close(ends[0]);
        return missing ? kNoClipboardProgram : kNotTaken;
    }
    const bool written = WriteAll(ends[0], bytes, count, deadline);
    // The end of the input.
    close(ends[0]);
    const bool succeeded = Reap(child, deadline);
    return written && succeeded ? kDelivered : kNotTaken;
}

// xclip's first process exits once it has forked the one that serves the
// clipboard, which may not have taken it yet: the text is on the clipboard
// once its owner has changed.
DeliveryOutcome CopyThroughXclip(const char* bytes, size_t count, const Deadline& deadline) {
    const Xlib* const xlib = LoadXlib();
    if (xlib == 0) return kNoDesktop;
    X11Connection connection(*xlib);
    X11Display* const display = connection.display();
    if (display == 0) return kNoDesktop;
    const X11Atom clipboard = xlib->InternAtom(display, "CLIPBOARD", 0);
    const X11Window before = xlib->GetSelectionOwner(display, clipboard);
    if (connection.Failed()) return kNotTaken;
    const DeliveryOutcome ran = RunWithInput(kXclip, bytes, count, deadline);
    if (ran != kDelivered) return ran;
    for (;;) {
        const X11Window owner = xlib->GetSelectionOwner(display, clipboard);
        if (connection.Failed()) return kNotTaken;
        if (owner != before) return kDelivered;
        if (deadline.Passed()) return kNotTaken;
        SleepMilliseconds(kLookMilliseconds);
    }
}

}  // namespace

DeliveryOutcome CopyToDesktopClipboard(const VEXA_WCHAR* text, size_t length) {
    const size_t count = ToUtf8(text, length, utf8, sizeof utf8);
    if (count == sizeof utf8) return kNotTaken;
    const Deadline deadline(kCopyMilliseconds);
    const bool wayland = IsSet("WAYLAND_DISPLAY");
    const bool x11 = IsSet("DISPLAY");
    if (!wayland && !x11) return kNoDesktop;
    // XWayland's clipboard is the next best when wl-copy fails; the reason
    // told is the last one's.
    const DeliveryOutcome onWayland = wayland ? RunWithInput(kWlCopy, utf8, count, deadline) : kNoDesktop;
    if (onWayland == kDelivered || !x11) return onWayland;
    return CopyThroughXclip(utf8, count, deadline);
}

}  // namespace delivery
}  // namespace vexa
