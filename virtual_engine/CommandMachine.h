// What the engine does with each packet the host sends: the state the
// commands set, the reply each gets, and whether it starts or ends a scan.
// Packet in, state change and reply out; no I/O, no clock.
#pragma once

#include <optional>

#include "Wire.h"

namespace vexa::sim {

constexpr int kDefaultScanTimeoutTenths = 99;  // 9.9 s

// What the host's commands have set; as after power-on to begin with. A
// parameter send changes it for good (status 08) or until power-off (00):
// the engine has nothing that outlives a power-off, so both act alike.
struct CommandSettings {
    bool packetMode = false;  // decode data as packets (parameter EE = 1)
    bool scanEnabled = true;
    int scanTimeoutTenths = kDefaultScanTimeoutTenths;  // parameter 88, in tenths of a second
};

enum class Reply {
    None,         // the packet is an answer itself (the host's acknowledgement or refusal)
    Acknowledge,
    Resend,       // the checksum did not match: send it again (cause 01)
    Unknown,      // an opcode the engine does not know: bad context (cause 02); nothing done
    Denial,       // not done: start decode while disabled, a parameter value out of range (cause 06)
    Revision,     // request revision: the reply revision packet
};

enum class ScanChange { Keep, Start, End };

struct CommandOutcome {
    Reply reply = Reply::None;
    ScanChange scan = ScanChange::Keep;
    // The host answered what the engine sent: an acknowledgement, or a
    // refusal with its cause.
    bool hostAcknowledged = false;
    std::optional<uint8_t> hostRefusal;
    // For the log: how long a parameter send's change holds.
    const char* note = "";
};

class CommandMachine {
public:
    void PowerOn() { settings_ = CommandSettings{}; }

    // A whole packet as framed; a damaged one changes nothing.
    CommandOutcome Handle(const Bytes& packet, bool checksumMatches);

    const CommandSettings& Settings() const { return settings_; }

private:
    CommandSettings settings_;
};

}  // namespace vexa::sim
