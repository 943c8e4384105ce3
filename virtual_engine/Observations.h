// What can be seen of a running engine from outside: the state its
// commands set and what it is doing, its counters, and the last decode it
// wrote. The core keeps them; the facade hands out copies.
#pragma once

#include <array>
#include <cstdint>

#include "Barcode.h"
#include "CommandMachine.h"
#include "Wire.h"

namespace vexa::sim {

// What the host's commands have set, and what the engine is doing.
struct EngineState : CommandSettings {
    bool scanPending = false;    // a start decode waits for its decode
    bool outputPending = false;  // bytes scheduled but not yet written
    bool waitingForHost = false;  // a packet the engine sent waits for the host's answer
    bool vanished = false;       // the line is hung up (until Reopen)
    bool asleep = false;         // in low power, until a byte wakes it
};

struct Counters {
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t packetsReceived = 0;  // with a valid checksum
    uint64_t badChecksums = 0;     // packets that got the resend answer
    uint64_t bytesDiscarded = 0;   // bytes that could not start or finish a packet
    uint64_t acknowledgementsSent = 0;
    uint64_t denialsSent = 0;
    uint64_t decodesSent = 0;   // decode packets or bare data, completed
    uint64_t eventsSent = 0;
    uint64_t scanTimeouts = 0;  // scans that ended with no decode
    uint64_t resends = 0;         // packets sent again, not answered or asked for again
    uint64_t transmitErrors = 0;  // packets given up, not answered after two resends
    uint64_t packetsDropped = 0;  // packets the host refused, other than to have them again
    uint64_t decodesAbandoned = 0;  // decodes of which a packet was given up or dropped
    uint64_t acknowledgementsLost = 0;  // the host's, lost on the line by a fault
    uint64_t wakeUps = 0;        // from low power
    uint64_t bytesLostWaking = 0;  // the waking byte and what came right behind it
    std::array<uint64_t, 256> receivedByOpcode{};  // valid packets only

    uint64_t StartDecodes() const { return receivedByOpcode[kOpcodeStartDecode]; }
    uint64_t HostAcknowledgements() const { return receivedByOpcode[kOpcodeAcknowledge]; }
};

struct Snapshot {
    EngineState state;
    Counters counters;
};

// A decode the engine finished writing.
struct SentDecode {
    Barcode barcode;
    bool asPacket = false;
    Clock::time_point firstByteWritten;  // off the engine's line, of its first part
    // When the burst holding its last byte was written: the host could read it.
    Clock::time_point lastByteWritten;
};

}  // namespace vexa::sim
