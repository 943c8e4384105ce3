// Sending a command packet: wake-up byte, pause, packet, and optionally a
// pause and a look for the engine's acknowledgement.
#pragma once

#include "SerialLink.h"
#include "protocol/Commands.h"

namespace vexa {

// What one acknowledgement read took from the link.
struct ReplyBytes {
    enum { kCapacity = 260 };
    Byte bytes[kCapacity];
    int count;
};

// 1 when one read of at most 260 queued bytes acknowledges the command
// (see ReplyAcknowledges); 0 otherwise. The bytes read go to `reply` if given.
int ReadAck(SerialLink& link, ReplyBytes* reply = 0);

// 1 when sent whole (and, with waitAck, acknowledged), else 0. Input queued
// before the wake-up byte and before the packet is dropped, so a late reply
// to an earlier command cannot pass for this one's.
int SendCommand(SerialLink& link, const CommandPacket& packet, int waitAck, ReplyBytes* reply = 0);

// For an engine that is awake and sending: the wake-up byte and the packet
// back to back, with no pause, nothing dropped and no answer awaited. 1 when
// sent whole.
int SendToAwakeEngine(SerialLink& link, const CommandPacket& packet);

}  // namespace vexa
