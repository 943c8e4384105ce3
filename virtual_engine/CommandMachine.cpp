// The commands the engine knows, one row each; any other opcode is refused
// as unknown, as engines refuse a message they have no meaning for.
#include "CommandMachine.h"

#include <algorithm>
#include <iterator>

namespace vexa::sim {

namespace {

using Handler = void (*)(const Bytes& packet, CommandSettings& settings, CommandOutcome& outcome);

// A parameter the engine keeps, and the values it takes.
struct ParameterRow {
    uint8_t parameter;
    int lowest;
    int highest;
    void (*set)(CommandSettings& settings, uint8_t value);
};

const ParameterRow kParameters[] = {
    {kParameterDecodeAsPacket, 0, 1, [](CommandSettings& s, uint8_t v) { s.packetMode = v == 1; }},
    {kParameterScanTimeout, kShortestScanTimeoutTenths, kLongestScanTimeoutTenths,
     [](CommandSettings& s, uint8_t v) { s.scanTimeoutTenths = v; }},
};

const ParameterRow* FindParameter(uint8_t parameter) {
    const ParameterRow* row = std::find_if(std::begin(kParameters), std::end(kParameters),
                                           [parameter](const ParameterRow& r) { return r.parameter == parameter; });
    return row == std::end(kParameters) ? nullptr : row;
}

// A beep code, then parameter-value pairs. A value a parameter cannot take
// denies the whole packet, so that nothing of it is half done; parameters
// the engine does not keep are passed over.
void SetParameters(const Bytes& packet, CommandSettings& settings, CommandOutcome& outcome) {
    outcome.note = packet[kStatusOffset] == kParameterChangePermanent ? "permanent" : "temporary";
    const size_t end = packet.size() - kChecksumBytes;
    CommandSettings changed = settings;
    for (size_t i = kFirstParameterOffset; i + 1 < end; i += 2) {
        const ParameterRow* row = FindParameter(packet[i]);
        if (row == nullptr) continue;
        const uint8_t value = packet[i + 1];
        if (value < row->lowest || value > row->highest) {
            outcome.reply = Reply::Denial;
            return;
        }
        row->set(changed, value);
    }
    settings = changed;
}

struct CommandRow {
    uint8_t opcode;
    Handler handle;
};

const CommandRow kCommands[] = {
    {kOpcodeAcknowledge,
     [](const Bytes&, CommandSettings&, CommandOutcome& o) {
         o.reply = Reply::None;
         o.hostAcknowledged = true;
     }},
    {kOpcodeNegativeAcknowledge,
     [](const Bytes& packet, CommandSettings&, CommandOutcome& o) {
         o.reply = Reply::None;
         // A refusal without its cause asks for nothing the engine can do.
         o.hostRefusal = packet.size() > kHeaderBytes + kChecksumBytes ? packet[kHeaderBytes] : 0x00;
     }},
    {kOpcodeParameterSend, SetParameters},
    {kOpcodeFactoryDefaults,
     [](const Bytes&, CommandSettings& s, CommandOutcome& o) {
         s = CommandSettings{};
         o.scan = ScanChange::End;
     }},
    {kOpcodeScanEnable, [](const Bytes&, CommandSettings& s, CommandOutcome&) { s.scanEnabled = true; }},
    {kOpcodeScanDisable,
     [](const Bytes&, CommandSettings& s, CommandOutcome& o) {
         s.scanEnabled = false;
         o.scan = ScanChange::End;
     }},
    {kOpcodeStartDecode,
     [](const Bytes&, CommandSettings& s, CommandOutcome& o) {
         if (s.scanEnabled) {
             o.scan = ScanChange::Start;
         } else {
             o.reply = Reply::Denial;
         }
     }},
    {kOpcodeStopDecode, [](const Bytes&, CommandSettings&, CommandOutcome& o) { o.scan = ScanChange::End; }},
    {kOpcodeRequestRevision, [](const Bytes&, CommandSettings&, CommandOutcome& o) { o.reply = Reply::Revision; }},
};

}  // namespace

CommandOutcome CommandMachine::Handle(const Bytes& packet, bool checksumMatches) {
    CommandOutcome outcome;
    if (!checksumMatches) {
        outcome.reply = Reply::Resend;
        return outcome;
    }
    const uint8_t opcode = packet[kOpcodeOffset];
    const CommandRow* row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                         [opcode](const CommandRow& r) { return r.opcode == opcode; });
    if (row == std::end(kCommands)) {
        outcome.reply = Reply::Unknown;
        return outcome;
    }
    outcome.reply = Reply::Acknowledge;
    row->handle(packet, settings_, outcome);
    return outcome;
}

}  // namespace vexa::sim
