// Every byte the engine sends is judged here, by these rules:
//
// - A packet is whole when its L + 2 bytes are in; it is valid when L is at
//   least 4 (no packet is shorter than its header) and its checksum matches.
//   A packet may need more than one read, and one read may carry several
//   packets, so bytes are fed as they come, from any number of polls.
// - Decode data (opcode 0xF3) needs at least its code type (L >= 5). It is
//   what a scan waits for. A decode too long for one packet comes in parts:
//   a packet whose status has bit 1 (0x02) set is one part, taken and
//   counted (the engine waits for each to be acknowledged), and the first
//   packet with the bit clear completes the decode and ends the frame.
// - A decode is taken whole or not at all: more than 3900 data bytes, or a
//   part of another code type than the first, makes the frame malformed.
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
// - In the reply to start decode, what stands before the engine's
//   acknowledgement packet is fed to the frame when it is whole, valid
//   packets (a decode that came just before the acknowledgement is the
//   user's), and dropped otherwise: a fragment there is the tail of
//   something sent earlier, which would break the frame.
//
// Nothing here does I/O or knows the link, the clock or the result record,
// so all of it is tested with byte strings alone and fuzzed alone.
//
// Invariants of the frame reader, whatever bytes it is fed:
// - it never reads past the `count` bytes handed to Feed, and never writes
//   past its own fixed buffer (one packet: at most 257 bytes);
// - a decode it reports is made of complete decode-data packets (L at least
//   5, opcode 0xF3, checksum matching), all parts but the last with bit 1
//   of their status set, all of one code type; its payload is that code
//   type, then every part's data in order: at most 3900 bytes; payload
//   points into the reader's buffer;
// - once it has answered kDecoded or kMalformed it keeps that answer, ignoring
//   further bytes, until Reset.
#pragma once

#include "Packets.h"

namespace vexa {

// The size of the whole, valid packet that starts at bytes[at], or 0 when
// none does (too short a length, not all there yet, or a bad checksum).
int WholePacketAt(const Byte* bytes, int count, int at);

// Bytes still to come of the packet that `bytes` end inside; 0 when they end
// between packets or in something that is no packet.
int BytesStillExpectedIn(const Byte* bytes, int count);

// 1 when a reply of `count` bytes acknowledges a command, else 0.
int ReplyAcknowledges(const Byte* reply, int count);

// Where this scan's bytes begin in the reply to start decode: at 0 when the
// bytes before the engine's acknowledgement packet are whole, valid packets
// (or there is no acknowledgement), else right after the acknowledgement.
int StartOfScan(const Byte* reply, int count);

enum FrameStatus {
    kNeedMore,   // no decode data yet; feed the next poll's bytes
    kDecoded,    // a whole decode was taken; see Decode()
    kMalformed   // the line sent something that is not a valid packet
};

// A view of the decode taken, valid until the next Reset: the last packet's
// header, and the payload of all its parts.
struct FrameDecode {
    Byte opcode;
    Byte source;
    Byte status;
    const Byte* payload;  // the code type, then the data of every part
    int payloadLength;    // 1 + the data bytes (L - 4 for a decode in one packet)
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
    // Parts of a decode taken so far, each to be acknowledged to the engine.
    int PartsTaken() const { return parts_; }
    // The decode taken; an empty view unless Status() is kDecoded.
    FrameDecode Decode() const;

    // Back to an empty frame, as at the start of a scan.
    void Reset();

private:
    // The answer for the whole packet now held in buffer_.
    FrameStatus JudgeWholePacket();

    Byte buffer_[kCapacity];
    int held_;
    FrameStatus status_;
    // The decode so far: its code type, then the data of its parts.
    Byte decode_[1 + kMostDecodeBytes];
    int decodeBytes_;
    int parts_;
};

}  // namespace vexa
