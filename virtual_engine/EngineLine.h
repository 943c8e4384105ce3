// The engine's end of the serial line: a new pseudo-terminal (the engine
// keeps the master and one slave descriptor) or a serial device it opens.
#pragma once

#include <string>

namespace vexa::sim::detail {

struct EngineLine {
    int fd = -1;       // where the engine reads and writes: the master or the device
    int slaveFd = -1;  // held so the terminal outlives the application's closes
    std::string path;  // what the application opens
};

// A new pseudo-terminal with its slave in raw mode at once, so nothing the
// host writes before configuring the line is echoed back. With
// `controllingTerminal`, the slave becomes this process's controlling
// terminal (the process must be a session leader without one).
bool OpenPseudoTerminal(int baud, bool controllingTerminal, EngineLine* line, std::string* error);

// A serial device, raw, 8N1 at `baud`.
bool OpenSerialDevice(const std::string& path, int baud, EngineLine* line, std::string* error);

// Closes the engine's end, so the application sees a hang-up. The slave
// stays open: its pseudo-terminal keeps its number until Release, so the
// next one opened gets a different path.
void HangUp(EngineLine* line);

// Closes everything.
void Release(EngineLine* line);

// Points the symbolic link `linkPath` at `target`, replacing an existing
// link atomically.
bool PointLink(const std::string& linkPath, const std::string& target, std::string* error);

// Removes `linkPath` if it is a symbolic link.
void RemoveLink(const std::string& linkPath);

}  // namespace vexa::sim::detail
