// The probe's exchange: the request, the window, and what the bytes that
// came in it were.
#include "PortProbe.h"

#include <cerrno>
#include <cstdio>

#include "PortReasons.h"
#include "platform/Platform.h"
#include "protocol/FrameReader.h"
#include "protocol/Packets.h"

namespace vexa::scan_tool {

namespace {

// Bytes kept of what came; a line that sends more is no engine answering
// one command (later bytes are counted, not kept).
constexpr size_t kMostHeard = 4 * kLongestPacket;

// Backslash and quote are escaped too, so the text can stand between quotes and an escape cannot
// be mistaken for received characters: a carriage return becomes \x0D.
std::string Printable(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

// The verdict on what came so far: an engine's packet anywhere in it, our
// own packets only, or nothing to go on yet.
ProbeAnswer Judge(const std::vector<uint8_t>& heard) {
    // Looks for a packet at each offset, so noise in front of one does not hide it. The search
    // starts over on each poll, which kMostHeard keeps short.
    ProbeAnswer answer;
    const int count = static_cast<int>(heard.size());
    bool echo = false;
    for (int at = 0; at < count; ++at) {
        const int size = WholePacketAt(heard.data(), count, at);
        if (size == 0) continue;
        if (heard[at + kSourceOffset] != kSourceEngine) {
            // The search goes on after our own packet, since on an echoing line the engine's reply
            // can follow it.
            echo = true;
            continue;
        }
        answer.verdict = ProbeVerdict::kEngine;
        answer.opcode = heard[at + kOpcodeOffset];
        if (answer.opcode == kOpcodeReplyRevision) {
            const int length = heard[at + kLengthOffset];
            // The length byte counts the header and the data, so the revision text is what remains
            // after the header; a length of kHeaderBytes gives an empty text.
            answer.revision = Printable(heard.data() + at + kHeaderBytes, static_cast<size_t>(length - kHeaderBytes));
        }
        return answer;
    }
    answer.verdict = heard.empty() ? ProbeVerdict::kNoAnswer
                     : echo        ? ProbeVerdict::kEcho
                                   : ProbeVerdict::kNoValidPacket;
    return answer;
}

ProbeAnswer Failed(int code, size_t bytesHeard) {
    ProbeAnswer answer;
    answer.verdict = ProbeVerdict::kLineFailed;
    answer.code = code;
    answer.bytesHeard = bytesHeard;
    return answer;
}

}  // namespace

std::vector<uint8_t> RevisionRequest() {
    std::vector<uint8_t> packet(kHeaderBytes + kChecksumBytes);
    // The buffer has room for a packet without data; BuildPacket fills it before resize cuts it to
    // the returned size.
    packet.resize(BuildPacket(kOpcodeRequestRevision, kSourceHost, 0, nullptr, 0, packet.data()));
    return packet;
}

// The order matters: wake-up byte, pause, request, then polling until an engine's packet is heard
// or the window closes. The line must already be open and set to `baud`, which serves here for
// timing alone.
ProbeAnswer ProbeForEngine(ProbeLine& line, int baud) {
    const uint8_t wakeUp = kWakeUp;
    if (!line.Write(&wakeUp, 1)) return Failed(errno, 0);
    line.Pause(platform::kPauseMilliseconds);
    const std::vector<uint8_t> request = RevisionRequest();
    if (!line.Write(request.data(), request.size())) return Failed(errno, 0);

    std::vector<uint8_t> heard;
    size_t bytesHeard = 0;
    // Write may return while the request is still queued, so its time on the wire is added to the
    // window; a slower speed thus waits longer.
    int window = kAnswerWindowMs + static_cast<int>(WireMilliseconds(static_cast<int>(request.size()), baud));
    bool extended = false;
    // waited adds up the pauses and not the clock, and the line is read once more at the window's
    // end before giving up.
    for (int waited = 0;; waited += kProbePollMs) {
        uint8_t chunk[256];
        const long got = line.Read(chunk, sizeof chunk);
        if (got < 0) return Failed(errno, bytesHeard);
        bytesHeard += static_cast<size_t>(got);
        // The buffer stops growing at kMostHeard while bytesHeard goes on, so the report gives the
        // full count.
        for (long i = 0; i < got && heard.size() < kMostHeard; ++i) heard.push_back(chunk[i]);
        ProbeAnswer answer = Judge(heard);
        answer.bytesHeard = bytesHeard;
        // The other verdicts are provisional: silence, an echo or noise may still be followed by a
        // reply, so they are returned only after the window.
        if (answer.verdict == ProbeVerdict::kEngine) return answer;
        if (waited >= window) {
            // A packet cut off by the window's end gets the time its rest
            // takes on the line, once.
            const int still = BytesStillExpectedIn(heard.data(), static_cast<int>(heard.size()));
            // With nothing outstanding the verdict stands. The single extension keeps a stream of
            // packet beginnings from holding the probe forever.
            if (extended || still == 0) return answer;
            window += static_cast<int>(WireMilliseconds(still, baud));
            extended = true;
        }
        line.Pause(kProbePollMs);
    }
}

std::string AnswerText(const ProbeAnswer& answer) {
    switch (answer.verdict) {
    case ProbeVerdict::kEngine:
        if (answer.opcode == kOpcodeReplyRevision) return "engine found (revision \"" + answer.revision + "\")";
        return std::string("engine found (") + OpcodeName(answer.opcode) + ")";
    case ProbeVerdict::kNoAnswer: return "no answer";
    case ProbeVerdict::kEcho: return "no engine: only our own bytes came back (a loop-back or an echoing line)";
    case ProbeVerdict::kNoValidPacket:
        return "no engine: " + std::to_string(answer.bytesHeard) +
               " bytes came, none a valid packet (an engine at another speed? try --baud)";
    case ProbeVerdict::kLineFailed: break;
    }
    // kLineFailed is the verdict that carries an errno in code, set by Failed right after the
    // failing call.
    return "the line failed: " + PortFailureText(answer.code);
}

}  // namespace vexa::scan_tool
