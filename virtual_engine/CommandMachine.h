// What the engine does with each packet the host sends: the state the
// commands set, the reply each gets, and whether it starts or ends a scan.
// Packet in, state change and reply out; no I/O, no clock.
#pragma once

#include "Wire.h"

namespace vexa::sim {

constexpr int kDefaultScanTimeoutTenths = 99;  // 9.9 s

// What the host's commands have set; as after power-on to begin with.
struct CommandSettings {
    bool packetMode = false;  // decode data as packets (parameter EE = 1)
    bool scanEnabled = true;
    int scanTimeoutTenths = kDefaultScanTimeoutTenths;  // parameter 88, in tenths of a second
};

enum class Reply {
    None,         // the packet is an answer itself (the host's acknowledgement)
    Acknowledge,
    Resend,       // the checksum did not match: send it again
    Denial,       // start decode while scanning is disabled
};

enum class ScanChange { Keep, Start, End };

struct CommandOutcome {
    Reply reply = Reply::None;
    ScanChange scan = ScanChange::Keep;
    bool hostAcknowledged = false;  // the host acknowledged what the engine sent
};

class CommandMachine {
public:
    void PowerOn() { settings_ = CommandSettings{}; }

    // A whole packet as framed; a damaged one changes nothing.
    CommandOutcome Handle(const Bytes& packet, bool checksumMatches);

    const CommandSettings& Settings() const { return settings_; }

private:
    // Parameter send: a beep code, then parameter-value pairs.
    void SetParameters(const Bytes& packet);

    CommandSettings settings_;
};

}  // namespace vexa::sim
