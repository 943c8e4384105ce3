// The fault table: each fault's name, what it does, and the function that
// shapes a reply or a scan to do it.
#include "Faults.h"

#include <algorithm>
#include <cstdint>

#include "Plans.h"

namespace vexa::sim {

namespace {

std::string InMilliseconds(Milliseconds duration) { return std::to_string(duration.count()) + " ms"; }

// Draws from the caller's generator, which garbage, noise and AtWrongSpeed share through the
// context, so the bytes one fault gets depend on what was drawn before it. The distribution is
// over int because the standard does not allow uint8_t there; each draw is narrowed afterwards. A
// count of zero or less gives no bytes.
Bytes RandomBytes(int count, std::mt19937& random) {
    std::uniform_int_distribution<int> anyByte(0, 255);
    Bytes bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(anyByte(random)));
    return bytes;
}

// A cause whose checksum ends in D0, the acknowledgement's opcode: a
// refusal a host must not take for an acknowledgement for holding that byte.
constexpr uint8_t kRefusalCause = 0x5A;

bool InParts(const ScanPlan& scan) { return scan.decode.parts.size() > 1; }

// Instead of the acknowledgement: a refusal, and the command does not act.
bool RefuseCommand(ReplyPlan& reply, SegmentKind kind, uint8_t cause) {
    // Works only on a reply that is still the plain acknowledgement. Of two faults that come
    // through here, the first to shape the reply wins and the second returns false with the plan
    // untouched.
    if (reply.withheld || reply.kind != SegmentKind::Acknowledge) return false;
    reply.kind = kind;
    reply.bytes = NegativeAcknowledgePacket(cause);
    // The refusal-d0 and refusal-noise rows leave this flag alone, which is how their commands
    // still act while those of ask-again and deny do not.
    reply.commandRefused = true;
    return true;
}

// The part in the middle of a decode in parts; of two, the second.
PlannedPacket& MiddlePart(ScanPlan& scan) { return scan.decode.parts[scan.decode.parts.size() / 2]; }

// A fault of the engine's own making is in every sending of the packet:
// sent again, it is as wrong.
void BreakChecksum(PlannedPacket& packet) {
    // Flipping the lowest bit of the last checksum byte is sure to make it differ, but a second
    // flip on the same packet would mend it. That does not happen between the two rows that call
    // this: bad-checksum takes the front part, and corrupt-part takes an index of at least 1,
    // since it needs two parts or more.
    packet.first.back() ^= 0x01;
    packet.again.back() ^= 0x01;
}

// InfoOf indexes this array by the enum's value, so the rows must stand in enum order, and a new
// fault needs its enumerator, its row and a higher kFaultCount together. With too few rows the
// rest would be zeroed, and FaultFromName would compare against a null name. A shaping function
// decides whether it can act before it changes the plan, so a false return leaves the plan as it
// was.
const std::array<FaultInfo, kFaultCount> kFaults = {{
    {Fault::NoAck, "no-ack", "the next command gets no reply (it still acts)", nullptr,
     [](ReplyPlan& reply, ShapingContext&) {
         // The other command faults test this flag and decline, as there is no reply left for them
         // to shape.
         reply.withheld = true;
         return true;
     },
     nullptr},
    {Fault::LateAck, "late-ack", "the next command's reply comes late",
     [](const FaultSettings& s) { return InMilliseconds(s.lateAck); },
     [](ReplyPlan& reply, ShapingContext& c) {
         if (reply.withheld) return false;  // no reply to be late
         reply.delay = c.settings.lateAck;
         return true;
     },
     nullptr},
    {Fault::BadChecksum, "bad-checksum", "the next decode packet has a wrong checksum, every time it is sent",
     nullptr, nullptr,
     [](ScanPlan& scan, ShapingContext&) {
         if (!scan.asPacket) return false;  // bare data has no checksum
         BreakChecksum(scan.decode.parts.front());
         return true;
     }},
    {Fault::Garbage, "garbage", "random bytes on the line before the next decode",
     [](const FaultSettings& s) { return std::to_string(s.garbageBytes) + " bytes"; }, nullptr,
     [](ScanPlan& scan, ShapingContext& c) {
         scan.garbage = RandomBytes(c.settings.garbageBytes, c.random);
         return true;
     }},
    {Fault::Split, "split", "the next decode in pieces with gaps",
     [](const FaultSettings& s) { return std::to_string(s.splitPieces) + " pieces, " + InMilliseconds(s.splitGap); },
     nullptr,
     [](ScanPlan& scan, ShapingContext& c) {
         scan.pieces = c.settings.splitPieces;
         scan.pieceGap = c.settings.splitGap;
         return true;
     }},
    {Fault::BackToBack, "back-to-back", "a second decode packet right behind the next one", nullptr, nullptr,
     [](ScanPlan& scan, ShapingContext&) {
         scan.decodeBehind = true;
         return true;
     }},
    {Fault::DecodeBehindAck, "decode-behind-ack", "the next decode right behind the start-decode acknowledgement",
     nullptr, nullptr,
     [](ScanPlan& scan, ShapingContext&) {
         scan.delay = Milliseconds{0};
         return true;
     }},
    {Fault::Vanish, "vanish", "hang up in the middle of the next decode",
     [](const FaultSettings& s) {
         const std::string after =
             s.vanishAfterBytes < 0 ? "after half of it" : "after " + std::to_string(s.vanishAfterBytes) + " bytes";
         return after + "; the hang-up " + InMilliseconds(s.vanishLinger) + " later";
     },
     nullptr,
     [](ScanPlan& scan, ShapingContext& c) {
         const size_t size = scan.decode.Size();
         // Half is rounded down but is at least one byte: a size of 9 gives 4, a size of 1 gives
         // 1, and an empty decode stays at 0.
         const size_t half = size == 0 ? 0 : std::max<size_t>(size / 2, 1);
         // The cast is reached only for a setting that is not negative, and the count is capped at
         // the decode: 500 on a decode of 40 bytes hangs up after all 40.
         scan.hangUpAfter = c.settings.vanishAfterBytes < 0
                                ? half
                                : std::min(static_cast<size_t>(c.settings.vanishAfterBytes), size);
         return true;
     }},
    {Fault::CorruptPart, "corrupt-part",
     "a part in the middle of the next decode in parts has a wrong checksum, every time it is sent", nullptr, nullptr,
     [](ScanPlan& scan, ShapingContext&) {
         if (!InParts(scan)) return false;
         BreakChecksum(MiddlePart(scan));
         return true;
     }},
    {Fault::OtherTypePart, "other-type-part",
     "a part in the middle of the next decode in parts carries another code type (one up), every time it is sent",
     nullptr, nullptr,
     [](ScanPlan& scan, ShapingContext&) {
         if (!InParts(scan)) return false;
         // Both the first sending and the repeat are changed, so asking for the part again does
         // not bring the right code type back.
         for (Bytes* part : {&MiddlePart(scan).first, &MiddlePart(scan).again}) {
             // The type is one byte, so 03 becomes 04 and FF wraps round to 00.
             ++(*part)[kCodeTypeOffset];
             // The checksum is computed anew so that the part is valid in itself; otherwise the
             // host would reject it for its checksum and never get to compare code types.
             SetChecksum(part->data());
         }
         return true;
     }},
    {Fault::StopAfterParts, "stop-after-parts", "the engine goes silent partway through the next decode in parts",
     [](const FaultSettings& s) { return "after " + std::to_string(s.stopAfterParts) + " of its parts"; }, nullptr,
     [](ScanPlan& scan, ShapingContext& c) {
         // A setting of zero or below counts as one part, which also keeps the cast from turning a
         // negative number into a huge one.
         const size_t sent = static_cast<size_t>(std::max(c.settings.stopAfterParts, 1));
         // With the setting at 2, a decode in three parts loses its third, while one in two parts
         // is left alone and the fault declines.
         if (scan.decode.parts.size() <= sent) return false;  // nothing would be left out
         scan.silentAfterParts = sent;
         return true;
     }},
    {Fault::Refusal, "refusal-d0", "the next command is refused instead of acknowledged (it still acts)",
     [](const FaultSettings&) { return Hex(NegativeAcknowledgePacket(kRefusalCause)); },
     [](ReplyPlan& reply, ShapingContext&) {
         if (reply.withheld) return false;
         reply.kind = SegmentKind::Refusal;
         reply.bytes = NegativeAcknowledgePacket(kRefusalCause);
         return true;
     },
     nullptr},
    {Fault::RefusalNoise, "refusal-noise",
     "the next command is denied and a noise byte follows, instead of the acknowledgement (it still acts)",
     [](const FaultSettings& s) { return "then " + Hex(&s.refusalNoise, 1); },
     [](ReplyPlan& reply, ShapingContext& c) {
         if (reply.withheld) return false;
         reply.kind = SegmentKind::Refusal;
         reply.bytes = NegativeAcknowledgePacket(kNakDenied);
         // The noise byte is added behind the finished packet, outside its length and checksum, so
         // a host that frames by length finds it as the start of something new.
         reply.bytes.push_back(c.settings.refusalNoise);
         return true;
     },
     nullptr},
    {Fault::WrongBaud, "wrong-baud",
     "the next command's reply, and the decode of the scan it starts, as the host reads them at the wrong "
     "line speed: random bytes",
     [](const FaultSettings& s) { return std::to_string(s.wrongBaudBytes) + " a packet"; },
     [](ReplyPlan& reply, ShapingContext&) {
         if (reply.withheld) return false;
         reply.wrongSpeed = true;
         return true;
     },
     [](ScanPlan& scan, ShapingContext&) {
         scan.wrongSpeed = true;
         return true;
     }},
    {Fault::LostAck, "lost-ack",
     "the host's acknowledgement of a part of the next decode is lost on the line, so the engine sends the part "
     "again",
     [](const FaultSettings& s) {
         return s.lostAckPart == 0 ? std::string("the last part") : "part " + std::to_string(s.lostAckPart);
     },
     nullptr,
     [](ScanPlan& scan, ShapingContext& c) {
         // Parts that stop-after-parts keeps back are never sent and so never answered; they count
         // here only if that fault has already shaped this plan.
         const size_t parts = std::min(scan.decode.parts.size(), scan.silentAfterParts.value_or(SIZE_MAX));
         // The setting counts from 1 and the index from 0: 1 gives index 0, and 0 gives the last
         // part, index 2 of three. A negative setting, or no parts at all, wraps to a huge index,
         // which the range test below turns into a refusal to act.
         const size_t part = c.settings.lostAckPart == 0 ? parts - 1 : static_cast<size_t>(c.settings.lostAckPart - 1);
         if (!scan.asPacket || part >= parts) return false;  // no such part is answered
         scan.acknowledgementLostOfPart = part;
         return true;
     }},
    {Fault::CorruptOnce, "corrupt-once",
     "a byte of the part in the middle of the next decode (the decode itself in one packet) is damaged on the line "
     "once; sent again, the part comes whole",
     nullptr, nullptr,
     [](ScanPlan& scan, ShapingContext&) {
         if (!scan.asPacket) return false;
         // Only the first sending is touched; the copy kept for sending again stays whole, unlike
         // in BreakChecksum. A decode in one packet has index 0 as its middle part, so this works
         // without a test for several parts.
         Bytes& first = MiddlePart(scan).first;
         first[first.size() / 2] ^= 0x01;  // past the length byte, before the checksum
         return true;
     }},
    {Fault::Noise, "noise", "a burst of random bytes on the line between the next start-decode acknowledgement "
     "and its scan's first packet, with silence on either side",
     [](const FaultSettings& s) { return std::to_string(s.noiseBytes) + " bytes, " + InMilliseconds(s.noiseGap); },
     nullptr,
     [](ScanPlan& scan, ShapingContext& c) {
         scan.noise = RandomBytes(c.settings.noiseBytes, c.random);
         scan.noiseGap = c.settings.noiseGap;
         return true;
     }},
    {Fault::AskAgain, "ask-again",
     "the next command is refused with cause 01, as unread, for the host to send it again; it does not act",
     [](const FaultSettings&) { return Hex(NegativeAcknowledgePacket(kNakResend)); },
     [](ReplyPlan& reply, ShapingContext&) { return RefuseCommand(reply, SegmentKind::Resend, kNakResend); },
     nullptr},
    {Fault::Deny, "deny", "the next command is refused with cause 06, denied; it does not act",
     [](const FaultSettings&) { return Hex(NegativeAcknowledgePacket(kNakDenied)); },
     [](ReplyPlan& reply, ShapingContext&) { return RefuseCommand(reply, SegmentKind::Denial, kNakDenied); },
     nullptr},
}};

}  // namespace

const std::array<FaultInfo, kFaultCount>& FaultTable() { return kFaults; }

// There is no range check: the value must be one of the enumerators, as a cast from an arbitrary
// int would read past the table.
const FaultInfo& InfoOf(Fault fault) { return kFaults[static_cast<size_t>(fault)]; }

// The match is exact, including case, and a name that no row has gives nullopt.
std::optional<Fault> FaultFromName(std::string_view name) {
    for (const FaultInfo& info : kFaults) {
        if (name == info.name) return info.fault;
    }
    return std::nullopt;
}

const char* FaultName(Fault fault) { return InfoOf(fault).name; }

const char* FaultInfo::ActsOn() const {
    // Relies on each row having at least one of the two shaping functions; a row with neither
    // would be reported as acting on a command.
    if (shapeScan == nullptr) return "command";
    return shapeReply == nullptr ? "scan" : "command and scan";
}

// Each call draws anew, so two packets read at the wrong speed differ, and their length does not
// depend on the packet that was sent.
Bytes AtWrongSpeed(ShapingContext& context) { return RandomBytes(context.settings.wrongBaudBytes, context.random); }

std::string DescribeFault(const FaultInfo& info, const FaultSettings& settings) {
    std::string text = info.description;
    // A row without a note, such as no-ack, gives its bare description with no empty brackets.
    if (info.settingsNote != nullptr) text += " (" + info.settingsNote(settings) + ")";
    return text;
}

}  // namespace vexa::sim
