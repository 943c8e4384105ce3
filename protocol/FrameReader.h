// Every byte the engine sends is framed and judged here, by these rules:
//
// - A packet is whole when its L + 2 bytes are in; it is valid when L is at
//   least 4 (no packet is shorter than its header) and its checksum matches.
//   A packet may need more than one read, and one read may carry several
//   packets, so bytes are fed as they come, from any number of reads; Feed
//   stops at the end of each whole, valid packet, which the caller then
//   takes (Take) or passes over (Skip) before feeding on.
// - Anything that is no valid packet (a length byte below 4, a bad
//   checksum) makes the bytes unreadable: after garbage no later byte can be
//   trusted to start a packet, so everything fed is dropped until the caller
//   has let the line fall quiet and calls DropHeld. What was taken of a
//   decode before stays: the engine sends the unreadable packet again.
// - Decode data (opcode 0xF3) needs at least its code type (L >= 5); a
//   shorter one is unreadable too. A decode too long for one packet comes in
//   parts: a packet whose status has bit 1 (0x02) set is one part, and the
//   first packet with the bit clear completes the decode.
// - A decode is taken whole or not at all: more than 3900 data bytes, or a
//   part of another code type than the first, refuses the decode.
// - Any other valid packet (an acknowledgement, a refusal, an event) is
//   handed over as it is, so a chatty engine never fills the frame.
// - A reply answers a command when it holds a whole, valid acknowledgement
//   (0xD0) or refusal (0xD1) anywhere: a lone 0xD0 byte is as likely a
//   refusal's checksum, noise, or a line at the wrong speed.
//
// Nothing here does I/O or knows the link, the clock or the result record,
// so all of it is tested with byte strings alone and fuzzed alone. What to
// answer and when, with time in it, is the receiver's (Receiver.h).
//
// Invariants of the frame reader, whatever bytes it is fed:
// - it never reads past the `count` bytes handed to Feed, and never writes
//   past its own fixed buffers (one packet: at most 257 bytes; one decode:
//   its code type and 3900 data bytes);
// - a packet it holds is whole and valid, and was on the line as it is;
// - a decode it reports is made of complete decode-data packets taken in
//   order, all parts but the last with bit 1 of their status set, all of one
//   code type; its payload is that code type, then every part's data in
//   order: at most 3900 bytes; payload points into the reader's buffer.
#pragma once

#include "Packets.h"

namespace vexa {

// The size of the whole, valid packet that starts at bytes[at], or 0 when
// none does (too short a length, not all there yet, or a bad checksum).
int WholePacketAt(const Byte* bytes, int count, int at);

// Bytes still to come of the packet that `bytes` end inside; 0 when they end
// between packets or in something that is no packet.
int BytesStillExpectedIn(const Byte* bytes, int count);

// Where the first whole, valid acknowledgement or refusal in a reply of
// `count` bytes starts (its size in *size); -1 without one.
int FindAnswerPacket(const Byte* reply, int count, int* size);

// 1 when a reply of `count` bytes holds a whole, valid acknowledgement
// before any refusal, else 0.
int ReplyAcknowledges(const Byte* reply, int count);

// True when the first `count` bytes are whole, valid packets and nothing else.
bool WholePacketsOnly(const Byte* bytes, int count);

enum FrameEvent {
    kFrameNeedMore,   // every byte fed is taken; no whole packet yet
    kFramePacket,     // a whole, valid packet is held: see Packet(), then Take or Skip
    kFrameUnreadable  // bytes that are no valid packet; dropped until DropHeld
};

// What a held packet did when taken.
enum TakenPacket {
    kTakenPart,      // one part of a decode in parts
    kTakenDecode,    // the decode is whole: see Decode()
    kTakenOther,     // not decode data
    kTakenTooShort,  // decode data without a code type: the bytes are unreadable
    kTakenRefused    // a decode that cannot be whole: too long, or a part of another code type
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

    // Takes bytes from the line, at most `count`, up to the end of the next
    // whole, valid packet; *used says how many it took. While the bytes are
    // unreadable, it takes and drops them all.
    FrameEvent Feed(const Byte* bytes, int count, int* used);

    // The whole, valid packet held since Feed answered kFramePacket; its
    // bytes stay, after Take or Skip too, until the next Feed.
    const Byte* Packet() const { return buffer_; }
    int PacketSize() const { return held_; }
    bool HoldsPacket() const { return holding_; }

    // Takes the packet held into the decode (or as other than decode data).
    TakenPacket Take();
    // Lets the packet held go without taking it: it adds nothing.
    void Skip();

    // Unreadable bytes were fed since the last DropHeld.
    bool Unreadable() const { return unreadable_; }
    // Bytes of the packet in flight still to come; 0 between packets, and
    // while the bytes are unreadable.
    int BytesStillExpected() const;
    // Drops what is held of an unfinished or unreadable packet, so that the
    // next byte starts a packet. The decode taken so far stays.
    void DropHeld();

    // Parts of a decode taken so far.
    int PartsTaken() const { return parts_; }
    // A decode has begun: at least one part is taken.
    bool DecodeBegun() const { return parts_ > 0; }
    // The decode taken; an empty view until Take answered kTakenDecode.
    FrameDecode Decode() const;

    // Back to an empty frame, as at the start of a scan.
    void Reset();

private:
    TakenPacket TakeDecodeData();

    Byte buffer_[kCapacity];
    int held_;
    bool holding_;
    bool unreadable_;
    bool decoded_;
    // The decode so far: its code type, then the data of its parts.
    Byte decode_[1 + kMostDecodeBytes];
    int decodeBytes_;
    int parts_;
    Byte lastHeader_[kHeaderBytes];
};

}  // namespace vexa
