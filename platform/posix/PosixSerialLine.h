// A serial line in raw mode, as both ends of it need: the library's POSIX
// backend and the virtual engine.
#pragma once

#include <termios.h>

namespace vexa {
namespace platform {

// The speed constant of a baud rate; false for a rate the table lacks.
bool SpeedForBaud(int baud, speed_t* speed);

// The rates the table has, lowest first: BaudRate(0) to
// BaudRate(BaudRateCount() - 1).
int BaudRateCount();
int BaudRate(int index);

// Raw 8N1 at `baud`, no flow control of any kind, modem lines ignored, no
// hang-up on close, reads that never wait: bytes pass untouched both ways.
// Starts from the line's current settings, or from none if they cannot be
// read. False when the baud rate is unknown (errno EINVAL) or the settings
// are refused.
bool MakeRaw(int fd, int baud);

}  // namespace platform
}  // namespace vexa
