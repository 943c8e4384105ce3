// Reassembles the engine's packets from the bytes of any number of polls and
// picks out the first decode-data packet. It does no I/O and knows nothing of
// the link, the clock or the result record, so it can be tested with byte
// strings alone and fuzzed alone.
//
// Invariants, whatever bytes it is fed:
// - it never reads past the `count` bytes handed to Feed, and never writes
//   past its own fixed buffer (one packet: at most 257 bytes);
// - a packet it reports is complete, its length byte L is at least 5, its
//   opcode (byte 1) is 0xF3, and its checksum matches bytes 0 to L-1;
//   payloadLength is L - 4 and payload points into the reader's buffer;
// - once it has answered kPacket or kMalformed it keeps that answer, ignoring
//   further bytes, until Reset.
#pragma once

#include <cstdint>

namespace vexa {

enum class FrameStatus {
    kNeedMore,   // no decode data yet; feed the next poll's bytes
    kPacket,     // a decode-data packet was taken; see Packet()
    kMalformed,  // the line sent something that is not a valid packet
};

// A view of the packet taken, valid until the next Reset.
struct FramePacket {
    uint8_t opcode;
    uint8_t source;
    uint8_t status;
    const uint8_t* payload;  // bytes 4 to L-1: the code type, then the data
    int payloadLength;       // L - 4
};

class FrameReader {
public:
    // L is one byte, so no packet is longer than 255 + 2 checksum bytes.
    static constexpr int kCapacity = 257;

    FrameReader() = default;

    // Takes the next `count` bytes from the line and answers what the frame
    // now holds. Complete packets that are not decode data (acknowledgements,
    // events, late replies) are checked and dropped, so only one unfinished
    // packet is ever kept. Bytes after the decode-data packet are ignored.
    FrameStatus Feed(const uint8_t* bytes, int count);

    FrameStatus Status() const { return status_; }
    // The packet taken; an empty view unless Status() is kPacket.
    FramePacket Packet() const;

    // Back to an empty frame, as at the start of a scan.
    void Reset();

private:
    // Judges the complete packet held in buffer_.
    FrameStatus Close();

    uint8_t buffer_[kCapacity] = {};
    int held_ = 0;
    FrameStatus status_ = FrameStatus::kNeedMore;
};

}  // namespace vexa
