// The probe's port: opened without waiting for a carrier, raw at each
// speed, writes bounded, reads that never wait.
#include "PortLine.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/posix/PosixSerialLine.h"

namespace vexa::scan_tool {

namespace {

// A line that will not take a few bytes in this many waits of this long is
// stuck (flow control held, a device that stopped): the probe moves on.
constexpr int kWriteWaits = 5;
constexpr int kWriteWaitMs = 100;

int Refuse(int fd, int code) {
    close(fd);
    return code;
}

}  // namespace

PortLine::~PortLine() { Close(); }

int PortLine::Open(const std::string& path) {
    Close();
    // O_NONBLOCK: a modem line without carrier would hold the open.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat status;
    if (fstat(fd, &status) != 0) return Refuse(fd, errno);
    if (!S_ISCHR(status.st_mode) || isatty(fd) != 1) return Refuse(fd, ENOTTY);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Refuse(fd, errno == EWOULDBLOCK ? EBUSY : errno);
    restore_ = tcgetattr(fd, &original_) == 0;
    fd_ = fd;
    return 0;
}

int PortLine::SetSpeed(int baud) {
    if (!platform::MakeRaw(fd_, baud)) return errno;
    return tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno;
}

void PortLine::Close() {
    if (fd_ < 0) return;
    tcflush(fd_, TCOFLUSH);
    if (restore_) tcsetattr(fd_, TCSANOW, &original_);
    close(fd_);
    fd_ = -1;
    restore_ = false;
}

bool PortLine::Write(const uint8_t* bytes, size_t count) {
    size_t written = 0;
    int waits = 0;
    while (written < count) {
        const ssize_t n = write(fd_, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        if (++waits > kWriteWaits) {
            errno = EAGAIN;
            return false;
        }
        pollfd ready{fd_, POLLOUT, 0};
        const int outcome = poll(&ready, 1, kWriteWaitMs);
        if (outcome < 0 && errno == EINTR) continue;
        if (outcome == 0) errno = EAGAIN;
        if (outcome <= 0) return false;
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (ready.revents & POLLOUT) == 0) {
            errno = EIO;
            return false;
        }
    }
    return true;
}

long PortLine::Read(uint8_t* into, size_t room) {
    for (;;) {
        const ssize_t n = read(fd_, into, room);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN ? 0 : -1;
    }
}

void PortLine::Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::string GroupOf(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return "";
    const group* owner = getgrgid(status.st_gid);
    return owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : "";
}

}  // namespace vexa::scan_tool
