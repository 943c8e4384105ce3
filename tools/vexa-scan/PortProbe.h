// vexa-scan --probe's exchange with one port at one speed, sent as the
// library sends every command: the wake-up byte 0x00, the engine's wake-up
// pause (100 ms), then request revision (04 A3 04 00 FF 55), which every
// engine answers and none acts on. An engine is whatever sends back a whole,
// valid packet with the engine as its source within the answer window (300
// ms after the request is on the line, and the line time of a packet still
// coming then): an acknowledgement, a refusal (an engine that does not know
// the command still answers it) or a reply revision, whose text is kept.
// Our own bytes coming back (a loop-back plug, a line that echoes) carry the
// host as their source: an echo, not an engine.
//
// It runs over a ProbeLine, so that a test plays the line and counts the
// pauses instead of reading a clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::scan_tool {

class ProbeLine {
public:
    virtual ~ProbeLine() = default;
    // Hands all `count` bytes to the line; false (errno set) when it fails.
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    // Takes what has come, never waiting: the bytes taken, 0 for none, -1
    // (errno set) when the line failed.
    virtual long Read(uint8_t* into, size_t room) = 0;
    virtual void Pause(int milliseconds) = 0;
};

inline constexpr int kAnswerWindowMs = 300;
// How often the window looks for bytes.
inline constexpr int kProbePollMs = 10;

enum class ProbeVerdict {
    kEngine,         // a whole, valid packet from an engine
    kNoAnswer,       // nothing came
    kEcho,           // only our own packet came back
    kNoValidPacket,  // bytes came, none of them an engine's packet
    kLineFailed,     // a write or a read failed: see `code`
};

struct ProbeAnswer {
    ProbeVerdict verdict = ProbeVerdict::kNoAnswer;
    uint8_t opcode = 0;    // of the engine's packet
    std::string revision;  // a reply revision's text, \xNN for a byte that is not printable
    size_t bytesHeard = 0;
    int code = 0;  // errno of the failed write or read
};

// The request revision packet as the probe sends it.
std::vector<uint8_t> RevisionRequest();

// Wakes the engine, asks for its revision and listens; `baud` is the line's
// speed, for the time the bytes take on it.
ProbeAnswer ProbeForEngine(ProbeLine& line, int baud);

// What --probe prints for the answer: "engine found (revision \"...\")",
// "no answer", ...
std::string AnswerText(const ProbeAnswer& answer);

}  // namespace vexa::scan_tool
