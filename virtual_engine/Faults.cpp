// The named faults: one table for the program's --help, the parser and the
// engine.
#include "VirtualEngine.h"

namespace vexa::sim {

namespace {

constexpr std::array<FaultInfo, kFaultCount> kFaults = {{
    {Fault::NoAck, "no-ack", false, "the next command gets no reply (it still acts)"},
    {Fault::LateAck, "late-ack", false, "the next command's reply comes late (300 ms)"},
    {Fault::BadChecksum, "bad-checksum", true, "the next decode packet has a wrong checksum"},
    {Fault::Garbage, "garbage", true, "random bytes on the line before the next decode"},
    {Fault::Split, "split", true, "the next decode in pieces with gaps (3 pieces, 150 ms)"},
    {Fault::BackToBack, "back-to-back", true, "a second decode packet right behind the next one"},
    {Fault::DecodeBehindAck, "decode-behind-ack", true,
     "the next decode right behind the start-decode acknowledgement"},
    {Fault::Vanish, "vanish", true, "hang up halfway through the next decode"},
}};

}  // namespace

const std::array<FaultInfo, kFaultCount>& FaultTable() { return kFaults; }

std::optional<Fault> FaultFromName(std::string_view name) {
    for (const FaultInfo& info : kFaults) {
        if (name == info.name) return info.fault;
    }
    return std::nullopt;
}

const char* FaultName(Fault fault) { return kFaults[static_cast<size_t>(fault)].name; }

}  // namespace vexa::sim
