// How a virtual engine is set up: its line, its bar codes and how their
// decodes go out, its fault settings and its log.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "AnswerWait.h"
#include "Arrival.h"
#include "Barcode.h"
#include "Faults.h"

namespace vexa::sim {

constexpr int kDefaultBaud = 9600;

// Receives one log line at a time, without a line end; called on the
// engine's thread (or the caller of Start/Reopen), never under the engine's
// lock, one call at a time.
using LogSink = std::function<void(const std::string& line)>;

struct Options {
    // Empty: a new pseudo-terminal. Otherwise a serial device to open.
    std::string device;
    // When set, the engine publishes its line through a symbolic link here,
    // as a USB adapter's /dev/serial/by-id name: it points at the current
    // terminal, goes when the line is hung up, and points at the new one
    // when the engine comes back.
    std::string linkPath;
    // After a vanish (or the line failing), come back on its own this long
    // after the hang-up, on a new terminal, as an adapter plugged in again;
    // none: stay gone until Reopen.
    std::optional<Milliseconds> returnAfter;
    int baud = kDefaultBaud;
    // Write each byte at its byte time (10 bits per byte at `baud`); false
    // writes every byte as soon as it is due.
    bool pace = true;
    // How the host's receiver hands the bytes over: written to the line in
    // the bursts this model makes (Arrival.h), each still at its byte time.
    Arrival arrival = Arrival::One;
    Barcode defaultBarcode = Barcode{0x03, Bytes{'H', 'E', 'L', 'L', 'O', '-', '4', '2'}, Milliseconds{-1}};
    Milliseconds defaultDelay{200};
    // In packet mode, a decode goes out in parts of at most this many data
    // bytes (1 to 250), every part but the last marked that more follow.
    size_t partSize = kLongestDecodeData;
    // Every packet that needs an answer (each part of a decode, an event)
    // waits for it before anything more of its scan goes out; continuous:
    // the scan's packets go out back to back, each still to be answered.
    bool continuous = false;
    // A packet the host has not answered within this is sent again, twice
    // at most; then the engine declares a transmit error and gives it up.
    Milliseconds responseTimeout{AnswerWait::kDefaultResponseTimeout};
    // In packet mode, a decode event (F6 01) goes out just before each
    // decode, as engines send it when that event is enabled.
    bool events = false;
    // Low power after this much silence on the line with nothing to do; a
    // byte wakes the engine, and it hears nothing in the 10 ms after that
    // byte. None: always awake.
    std::optional<Milliseconds> sleepAfter;
    FaultSettings faults;
    // Log every packet as hex: to standard error, and/or to a sink.
    bool logToStderr = false;
    LogSink log;
    // Make the pseudo-terminal this process's controlling terminal. The
    // process must be a session leader without one (see setsid).
    bool ownTerminal = false;
};

}  // namespace vexa::sim
