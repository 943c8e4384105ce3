#include "CommandMachine.h"

namespace vexa::sim {

namespace {

// A parameter send: the packet's header, a beep code, then the pairs.
constexpr size_t kFirstParameterOffset = kHeaderBytes + 1;

}  // namespace

CommandOutcome CommandMachine::Handle(const Bytes& packet, bool checksumMatches) {
    CommandOutcome outcome;
    if (!checksumMatches) {
        outcome.reply = Reply::Resend;
        return outcome;
    }
    outcome.reply = Reply::Acknowledge;
    switch (packet[kOpcodeOffset]) {
        case kOpcodeAcknowledge:
            outcome.reply = Reply::None;
            outcome.hostAcknowledged = true;
            break;
        case kOpcodeNegativeAcknowledge: outcome.reply = Reply::None; break;
        case kOpcodeParameterSend: SetParameters(packet); break;
        case kOpcodeFactoryDefaults:
            settings_ = CommandSettings{};
            outcome.scan = ScanChange::End;
            break;
        case kOpcodeScanTimeout:
            if (packet.size() > static_cast<size_t>(kScanTimeoutValueOffset) + kChecksumBytes) {
                settings_.timeoutUnits = packet[kScanTimeoutValueOffset];
            }
            break;
        case kOpcodeScanEnable: settings_.scanEnabled = true; break;
        case kOpcodeScanDisable:
            settings_.scanEnabled = false;
            outcome.scan = ScanChange::End;
            break;
        case kOpcodeStartDecode:
            if (settings_.scanEnabled) {
                outcome.scan = ScanChange::Start;
            } else {
                outcome.reply = Reply::Denial;
            }
            break;
        case kOpcodeStopDecode: outcome.scan = ScanChange::End; break;
        default: break;
    }
    return outcome;
}

void CommandMachine::SetParameters(const Bytes& packet) {
    const size_t end = packet.size() - kChecksumBytes;
    for (size_t i = kFirstParameterOffset; i + 1 < end; i += 2) {
        if (packet[i] == kParameterDecodeAsPacket && packet[i + 1] <= 1) settings_.packetMode = packet[i + 1] == 1;
    }
}

}  // namespace vexa::sim
