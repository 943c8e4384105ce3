/*
 * Maps baud rates to termios speed constants and puts an open serial descriptor into raw mode. The
 * lookup, the count and the indexed access read one table, so a new row reaches all three. MakeRaw
 * looks the speed up first, so an unknown rate leaves the line untouched.
 */
#include "PosixSerialLine.h"

#include <errno.h>
#include <string.h>

namespace vexa {
namespace platform {

namespace {

struct BaudSpeed {
    int baud;
    speed_t speed;
};

const BaudSpeed kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

}  // namespace

bool SpeedForBaud(int baud, speed_t* speed) {
    for (size_t i = 0; i < sizeof kSpeeds / sizeof kSpeeds[0]; ++i) {
        if (kSpeeds[i].baud == baud) {
            *speed = kSpeeds[i].speed;
            return true;
        }
    }
    return false;
}

int BaudRateCount() { return static_cast<int>(sizeof kSpeeds / sizeof kSpeeds[0]); }

int BaudRate(int index) { return kSpeeds[index].baud; }

bool MakeRaw(int fd, int baud) {
    speed_t speed;
    if (!SpeedForBaud(baud, &speed)) {
        errno = EINVAL;
        return false;
    }
    termios settings;
    memset(&settings, 0, sizeof settings);
    if (tcgetattr(fd, &settings) != 0) memset(&settings, 0, sizeof settings);
    // A line discipline that echoes or translates would corrupt packets.
    cfmakeraw(&settings);
    // CSIZE masks a field of several bits, so it is cleared before CS8 is set.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both zero, read() returns at once, with 0 when nothing is queued.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace platform
}  // namespace vexa
