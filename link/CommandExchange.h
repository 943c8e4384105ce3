// Talking to the engine: a command and its reply, and the loop that runs
// the receiver on the link (waiting, reading, sending the answers it asks
// for) for a reply and for a scan alike.
#pragma once

#include "SerialLink.h"
#include "platform/Platform.h"
#include "protocol/Commands.h"
#include "protocol/Receiver.h"

namespace vexa {

// Runs `receiver` on the link until it asks for a delivery or is done, and
// returns that step: waits for input as it says, reads no more than it
// takes, and sends the answers it asks for (the engine is awake: its
// wake-up byte, no pause).
ReceiverStep RunReceiver(SerialLink& link, Receiver& receiver, const CommandPacket (&packets)[kPacketCount]);

// Sends the command and reads its reply: the wake-up byte, the engine's
// wake-up pause, the packet, then the reply window. A command the engine
// asks for again goes again at once (its wake-up byte, no pause), marked as
// a resend, each time with its own window, at most twice. Input queued
// before the wake-up byte and before the packet is dropped, so a late reply
// to an earlier command cannot pass for this one's. The reply to start
// decode leaves the scan's first bytes in `receiver`. No answer, and
// nothing written, on a closed link.
ReceiverOutcome SendCommand(SerialLink& link, const CommandPacket (&packets)[kPacketCount], PacketIndex command,
                            Receiver& receiver);

// For an engine that is awake and sending: the wake-up byte and the packet
// back to back, with no pause, nothing dropped and no answer awaited. 1 when
// sent whole.
int SendToAwakeEngine(SerialLink& link, const CommandPacket& packet);

// True when a command's or a scan's outcome is a failure, and why, as the
// application reads it.
bool FailureOf(ReceiverOutcome outcome, platform::Failure* why);

}  // namespace vexa
