// Every byte the engine sends is judged here, by these rules:
//
// - A packet is whole when its L + 2 bytes are in; it is valid when L is at
//   least 4 (no packet is shorter than its header) and its checksum matches.
//   A packet may need more than one read, and one read may carry several
//   packets, so bytes are fed as they come, from any number of polls.
// - Decode data (opcode 0xF3) needs at least its code type (L >= 5). It is
//   what a scan waits for; the first one ends the frame.
// - Any other valid packet (an acknowledgement, an event, a late reply) is
//   dropped, so a chatty engine never fills the frame.
// - Anything else (a length byte below 4, a bad checksum, a short decode)
//   makes the frame malformed: a bar code corrupted on the line must never
//   reach the application, and after garbage no later byte can be trusted
//   to start a packet.
// - A reply acknowledges a command when it holds a whole, valid
//   acknowledgement packet (opcode 0xD0) anywhere: a lone 0xD0 byte is as
//   likely a refusal's checksum, noise, or a line at the wrong speed. A
//   refusal (0xD1) never acknowledges.
// - In the reply to start decode, this scan's bytes begin after the engine's
//   acknowledgement packet: it decodes only once it has acknowledged, so
//   what stands before is the tail of something sent earlier.
//
// Nothing here does I/O or knows the link, the clock or the result record,
// so all of it is tested with byte strings alone and fuzzed alone.
//
// Invariants of the frame reader, whatever bytes it is fed:
// - it never reads past the `count` bytes handed to Feed, and never writes
//   past its own fixed buffer (one packet: at most 257 bytes);
// - a packet it reports is complete, its length byte L is at least 5, its
//   opcode (byte 1) is 0xF3, and its checksum matches bytes 0 to L-1;
//   payloadLength is L - 4 and payload points into the reader's buffer;
// - once it has answered kPacket or kMalformed it keeps that answer, ignoring
//   further bytes, until Reset.
#pragma once

#include "Packets.h"

namespace vexa {

// The size of the whole, valid packet that starts at bytes[at], or 0 when
// none does (too short a length, not all there yet, or a bad checksum).
int WholePacketAt(const Byte* bytes, int count, int at);

// 1 when a reply of `count` bytes acknowledges a command, else 0.
int ReplyAcknowledges(const Byte* reply, int count);

// Where this scan's bytes begin in the reply to start decode: after the
// engine's acknowledgement packet; 0 without one (the whole reply is fed).
int StartOfScan(const Byte* reply, int count);

enum FrameStatus {
    kNeedMore,   // no decode data yet; feed the next poll's bytes
    kPacket,     // a decode-data packet was taken; see Packet()
    kMalformed   // the line sent something that is not a valid packet
};

// A view of the packet taken, valid until the next Reset.
struct FramePacket {
    Byte opcode;
    Byte source;
    Byte status;
    const Byte* payload;  // bytes 4 to L-1: the code type, then the data
    int payloadLength;    // L - 4
};

class FrameReader {
public:
    enum { kCapacity = kLongestPacket };

    FrameReader();

    // Takes the next `count` bytes from the line and answers what the frame
    // now holds. Bytes after the decode-data packet are ignored.
    FrameStatus Feed(const Byte* bytes, int count);

    FrameStatus Status() const { return status_; }
    // Bytes of the packet in flight still to come; 0 between packets.
    int BytesStillExpected() const;
    // The packet taken; an empty view unless Status() is kPacket.
    FramePacket Packet() const;

    // Back to an empty frame, as at the start of a scan.
    void Reset();

private:
    // The answer for the whole packet now held in buffer_.
    FrameStatus JudgeWholePacket();

    Byte buffer_[kCapacity];
    int held_;
    FrameStatus status_;
};

}  // namespace vexa
