#include "FrameReader.h"

#include <string.h>

namespace vexa {

int WholePacketAt(const Byte* bytes, int count, int at) {
    if (at < 0 || at >= count) return 0;
    const int length = bytes[at + kLengthOffset];
    const int size = length + kChecksumBytes;
    if (length < kShortestPacketLength || size > count - at) return 0;
    return ChecksumMatches(bytes + at) ? size : 0;
}

namespace {

// Where the first whole acknowledgement packet in `bytes` ends; 0 without one.
int EndOfAcknowledgement(const Byte* bytes, int count) {
    for (int at = 0; at + kOpcodeOffset < count; ++at) {
        if (bytes[at + kOpcodeOffset] != kOpcodeAcknowledge) continue;
        const int size = WholePacketAt(bytes, count, at);
        if (size != 0) return at + size;
    }
    return 0;
}

}  // namespace

int ReplyAcknowledges(const Byte* reply, int count) { return EndOfAcknowledgement(reply, count) != 0 ? 1 : 0; }

int StartOfScan(const Byte* reply, int count) { return EndOfAcknowledgement(reply, count); }

FrameReader::FrameReader() : held_(0), status_(kNeedMore) { memset(buffer_, 0, sizeof buffer_); }

FrameStatus FrameReader::Feed(const Byte* bytes, int count) {
    int used = 0;
    while (status_ == kNeedMore && used < count) {
        if (held_ == 0 && bytes[used] < kShortestPacketLength) {
            status_ = kMalformed;
            break;
        }
        if (held_ == 0) buffer_[held_++] = bytes[used++];
        const int wanted = buffer_[kLengthOffset] + kChecksumBytes;
        const int available = count - used;
        const int taking = wanted - held_ < available ? wanted - held_ : available;
        memcpy(buffer_ + held_, bytes + used, static_cast<size_t>(taking));
        held_ += taking;
        used += taking;
        if (held_ == wanted) status_ = JudgeWholePacket();
    }
    return status_;
}

FrameStatus FrameReader::JudgeWholePacket() {
    if (!ChecksumMatches(buffer_)) return kMalformed;
    if (buffer_[kOpcodeOffset] != kOpcodeDecodeData) {
        held_ = 0;
        return kNeedMore;
    }
    return buffer_[kLengthOffset] < kShortestDecodeLength ? kMalformed : kPacket;
}

int FrameReader::BytesStillExpected() const {
    return held_ == 0 || status_ != kNeedMore ? 0 : buffer_[kLengthOffset] + kChecksumBytes - held_;
}

FramePacket FrameReader::Packet() const {
    FramePacket packet = {0, 0, 0, buffer_ + kHeaderBytes, 0};
    if (status_ != kPacket) return packet;
    packet.opcode = buffer_[kOpcodeOffset];
    packet.source = buffer_[kSourceOffset];
    packet.status = buffer_[kStatusOffset];
    packet.payloadLength = buffer_[kLengthOffset] - kHeaderBytes;
    return packet;
}

void FrameReader::Reset() {
    held_ = 0;
    status_ = kNeedMore;
}

}  // namespace vexa
