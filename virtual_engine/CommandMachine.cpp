#include "CommandMachine.h"

namespace vexa::sim {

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
        const uint8_t value = packet[i + 1];
        if (packet[i] == kParameterDecodeAsPacket && value <= 1) settings_.packetMode = value == 1;
        if (packet[i] == kParameterScanTimeout && value >= kShortestScanTimeoutTenths &&
            value <= kLongestScanTimeoutTenths) {
            settings_.scanTimeoutTenths = value;
        }
    }
}

}  // namespace vexa::sim
