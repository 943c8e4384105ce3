// POSIX backend: a real serial device (or pseudo-terminal), nanosleep, and a
// file descriptor standing in for the notification window.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Platform.h"
#include "PosixNotification.h"

namespace vexa::platform {

namespace {

// Longest wait for room in the output queue, per byte: a 9-byte packet gives
// up within about a second whatever the line does.
constexpr int kWriteWaitMilliseconds = 100;

// Handles are fd + 1 so that descriptor 0 is not mistaken for "none".
SerialHandle ToHandle(int fd) { return reinterpret_cast<SerialHandle>(static_cast<intptr_t>(fd) + 1); }
int ToDescriptor(SerialHandle handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

struct BaudRate {
    int rate;
    speed_t speed;
};

constexpr BaudRate kBaudRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

bool SpeedFor(int rate, speed_t* speed) {
    for (const BaudRate& entry : kBaudRates) {
        if (entry.rate == rate) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

// "COM<n>:" maps to $VEXA_COM<n>, else /dev/ttyS<n-1>.
void DevicePath(int port, char* path, size_t capacity) {
    char variable[32];
    std::snprintf(variable, sizeof variable, "VEXA_COM%d", port);
    const char* configured = std::getenv(variable);
    if (configured != nullptr && configured[0] != '\0') {
        std::snprintf(path, capacity, "%s", configured);
    } else {
        std::snprintf(path, capacity, "/dev/ttyS%d", port - 1);
    }
}

class PosixPlatform final : public Platform {
public:
    SerialHandle SerialOpen(int port) override {
        char path[4096];
        DevicePath(port, path, sizeof path);
        // No controlling terminal: a hang-up must never signal the application.
        const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        if (ioctl(fd, TIOCEXCL) != 0) {
            close(fd);
            return nullptr;
        }
        return ToHandle(fd);
    }

    bool SerialConfigure(SerialHandle device, int baudRate) override {
        const int fd = ToDescriptor(device);
        speed_t speed;
        if (!SpeedFor(baudRate, &speed)) return false;
        termios settings{};
        if (tcgetattr(fd, &settings) != 0) settings = termios{};
        // Raw: a line discipline that echoes or translates corrupts packets.
        cfmakeraw(&settings);
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
        settings.c_cflag |= CS8 | CLOCAL | CREAD;
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return false;
        if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
        // DTR and RTS held inactive, as with line control disabled; a
        // pseudo-terminal has no modem lines, so the outcome is not looked at.
        int lines = TIOCM_DTR | TIOCM_RTS;
        (void)ioctl(fd, TIOCMBIC, &lines);
        return true;
    }

    // Reads never block (O_NONBLOCK, VMIN = VTIME = 0); writes wait per byte.
    void SerialSetTimeouts(SerialHandle /*device*/) override {}

    void SerialDiscardInput(SerialHandle device) override {
        (void)tcflush(ToDescriptor(device), TCIFLUSH);
    }

    int32_t SerialQueued(SerialHandle device) override {
        int queued = 0;
        if (ioctl(ToDescriptor(device), FIONREAD, &queued) != 0 || queued < 0) return 0;
        return queued;
    }

    int32_t SerialRead(SerialHandle device, uint8_t* buffer, int32_t count) override {
        if (count <= 0) return 0;
        ssize_t got;
        do {
            got = read(ToDescriptor(device), buffer, static_cast<size_t>(count));
        } while (got < 0 && errno == EINTR);
        return got > 0 ? static_cast<int32_t>(got) : 0;
    }

    bool SerialWriteByte(SerialHandle device, uint8_t value) override {
        const int fd = ToDescriptor(device);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ssize_t sent = write(fd, &value, 1);
            if (sent == 1) return true;
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, kWriteWaitMilliseconds) <= 0) return false;
        }
        return false;
    }

    void SerialClose(SerialHandle device) override {
        const int fd = ToDescriptor(device);
        // Leave the device free for the next user.
        (void)ioctl(fd, TIOCNXCL);
        close(fd);
    }

    void Pause() override {
        timespec remaining{0, static_cast<long>(kPauseMilliseconds) * 1000000L};
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
    }

    // No sound service is assumed on POSIX systems.
    void PlaySoundFile(const VEXA_WCHAR* /*path*/) override {}

    void PostNotification(VEXA_HWND window) override { PostNotificationToDescriptor(window); }

    // Key injection and the clipboard are accepted and do nothing on POSIX.
    void SendKey(uint8_t /*virtualKey*/, bool /*keyUp*/) override {}
    bool KeyForCharacter(VEXA_WCHAR /*character*/, KeyChord* /*chord*/) override { return false; }
    bool SendUnicodeCharacter(VEXA_WCHAR /*character*/) override { return false; }
    bool ClipboardOpen() override { return true; }
    void ClipboardEmpty() override {}
    ClipboardBlock ClipboardAllocate(size_t bytes) override { return std::malloc(bytes); }
    void ClipboardFill(ClipboardBlock block, const void* data, size_t bytes) override {
        auto* target = static_cast<unsigned char*>(block);
        const auto* source = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) target[i] = source[i];
    }
    // Nothing takes the block, so it is handed back to be freed.
    bool ClipboardSetText(ClipboardBlock /*block*/) override { return false; }
    void ClipboardFree(ClipboardBlock block) override { std::free(block); }
    void ClipboardClose() override {}
};

PosixPlatform native;

}  // namespace

Platform& Native() { return native; }

}  // namespace vexa::platform
