// Named misbehaviours. A command fault shapes the reply to the next command
// the engine answers; a scan fault shapes the next decode it sends. Each
// fault is one row of the fault table: its name, what it does, and the
// small function that does it.
//
// Armed once, a fault acts on one exchange (a command's reply and, for
// start decode, the scan it starts), then it is disarmed. A fault that
// cannot act on an exchange stays armed: a bad checksum on bare data, a
// fault on parts on a decode in one part, a scan fault on a scan whose
// decode never comes.
#pragma once

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "Wire.h"

namespace vexa::sim {

enum class Fault : int {
    NoAck,            // command: the reply is withheld (the command still acts)
    LateAck,          // command: the reply comes after FaultSettings::lateAck
    BadChecksum,      // scan: the decode packet carries a wrong checksum, sent again as wrong
    Garbage,          // scan: random bytes on the line before the decode
    Split,            // scan: the decode goes out in pieces with gaps
    BackToBack,       // scan: a second decode packet right behind the first
    DecodeBehindAck,  // scan: the decode follows the acknowledgement at once
    Vanish,           // scan: the engine hangs up halfway through the decode
    CorruptPart,      // scan: a part in the middle of a decode in parts has a wrong checksum
    OtherTypePart,    // scan: a part in the middle carries another code type
    StopAfterParts,   // scan: the engine goes silent after FaultSettings::stopAfterParts parts
    Refusal,          // command: 05 D1 00 00 5A FE D0 instead of the acknowledgement
    RefusalNoise,     // command: a denial, then a noise byte, instead of the acknowledgement
    WrongBaud,        // command and scan: every packet arrives as random bytes
    LostAck,          // scan: the host's acknowledgement of a part is lost, so the part goes again
    CorruptOnce,      // scan: a part is damaged on the line once; sent again, it is whole
    Noise,            // scan: random bytes between the reply and the scan's first packet
    AskAgain,         // command: refused with cause 01, as unread; it does not act
    Deny,             // command: refused with cause 06, denied; it does not act
};
constexpr size_t kFaultCount = 19;

enum class FaultScope {
    Once,    // consumed by the next command or scan it acts on
    Always,  // until cleared
};

struct FaultSettings {
    Milliseconds lateAck{300};
    int splitPieces = 3;
    // Shorter than a quiet line (50 ms), as a USB adapter's timer holds a
    // packet's bytes back: the host reassembles the pieces. Longer gaps
    // break the packet, and the host asks for it again.
    Milliseconds splitGap{20};
    int garbageBytes = 8;
    // Bytes of the decode written before a vanish; negative: half of them.
    int vanishAfterBytes = -1;
    // From the last of those bytes to the hang-up. A pseudo-terminal drops
    // what the host has not read by then; longer than the host's poll
    // interval, the host reads the piece before it sees the hang-up.
    Milliseconds vanishLinger{20};
    // Parts of a decode in parts written before the engine goes silent (at
    // least one).
    int stopAfterParts = 1;
    // The byte on the line behind refusal-noise's denial.
    uint8_t refusalNoise = kOpcodeAcknowledge;
    // What the host reads of each packet sent at the wrong line speed: this
    // many random bytes, as many as the library reads for a reply.
    int wrongBaudBytes = 260;
    // The part of the decode whose acknowledgement lost-ack loses: 1 the
    // first; 0 the last.
    int lostAckPart = 1;
    // noise's burst, and the silence on either side of it.
    int noiseBytes = 8;
    Milliseconds noiseGap{100};
    uint32_t seed = 1;  // for the random bytes
};

// What a fault shapes (Plans.h): the reply to one command, or one scan.
struct ReplyPlan;
struct ScanPlan;

// What the shaping functions draw on.
struct ShapingContext {
    const FaultSettings& settings;
    std::mt19937& random;
};

struct FaultInfo {
    Fault fault;
    const char* name;         // "no-ack", "late-ack", ...
    const char* description;  // what it does, without its settings
    // The settings it uses, as the help shows them ("300 ms"); null: none.
    std::string (*settingsNote)(const FaultSettings& settings);
    // What the fault does to a reply, to a scan, or to both; false when it
    // cannot act on this one.
    bool (*shapeReply)(ReplyPlan& reply, ShapingContext& context);
    bool (*shapeScan)(ScanPlan& scan, ShapingContext& context);

    // "command", "scan" or "command and scan".
    const char* ActsOn() const;
};

// Every fault, in enum order.
const std::array<FaultInfo, kFaultCount>& FaultTable();
const FaultInfo& InfoOf(Fault fault);
std::optional<Fault> FaultFromName(std::string_view name);
const char* FaultName(Fault fault);
// The description with the settings it uses: "the next command's reply
// comes late (300 ms)".
std::string DescribeFault(const FaultInfo& info, const FaultSettings& settings);

// What the host reads of a packet sent at the wrong line speed.
Bytes AtWrongSpeed(ShapingContext& context);

}  // namespace vexa::sim
