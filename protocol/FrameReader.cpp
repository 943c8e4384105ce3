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

// Where the first whole acknowledgement packet in `bytes` starts, and its
// size; false without one.
bool FindAcknowledgement(const Byte* bytes, int count, int* at, int* size) {
    for (*at = 0; *at + kOpcodeOffset < count; ++*at) {
        if (bytes[*at + kOpcodeOffset] != kOpcodeAcknowledge) continue;
        *size = WholePacketAt(bytes, count, *at);
        if (*size != 0) return true;
    }
    return false;
}

// True when the first `count` bytes are whole, valid packets and nothing else.
bool WholePacketsOnly(const Byte* bytes, int count) {
    int at = 0;
    while (at < count) {
        const int size = WholePacketAt(bytes, count, at);
        if (size == 0) return false;
        at += size;
    }
    return true;
}

}  // namespace

int BytesStillExpectedIn(const Byte* bytes, int count) {
    int at = 0;
    while (at < count) {
        const int length = bytes[at + kLengthOffset];
        if (length < kShortestPacketLength) return 0;
        const int end = at + length + kChecksumBytes;
        if (end > count) return end - count;
        at = end;
    }
    return 0;
}

int ReplyAcknowledges(const Byte* reply, int count) {
    int at = 0;
    int size = 0;
    return FindAcknowledgement(reply, count, &at, &size) ? 1 : 0;
}

int StartOfScan(const Byte* reply, int count) {
    int at = 0;
    int size = 0;
    if (!FindAcknowledgement(reply, count, &at, &size)) return 0;
    return WholePacketsOnly(reply, at) ? 0 : at + size;
}

FrameReader::FrameReader() : held_(0), status_(kNeedMore), decodeBytes_(0), parts_(0) {
    memset(buffer_, 0, sizeof buffer_);
    decode_[0] = 0;
}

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
    held_ = 0;
    if (buffer_[kOpcodeOffset] != kOpcodeDecodeData) return kNeedMore;
    const int length = buffer_[kLengthOffset];
    if (length < kShortestDecodeLength) return kMalformed;
    const Byte codeType = buffer_[kCodeTypeOffset];
    if (parts_ > 0 && codeType != decode_[0]) return kMalformed;
    const int data = length - kDecodeDataOffset;
    if (decodeBytes_ + data > kMostDecodeBytes) return kMalformed;
    decode_[0] = codeType;
    memcpy(decode_ + 1 + decodeBytes_, buffer_ + kDecodeDataOffset, static_cast<size_t>(data));
    decodeBytes_ += data;
    if ((buffer_[kStatusOffset] & kStatusMorePartsFollow) == 0) return kDecoded;
    ++parts_;
    return kNeedMore;
}

int FrameReader::BytesStillExpected() const {
    return held_ == 0 || status_ != kNeedMore ? 0 : buffer_[kLengthOffset] + kChecksumBytes - held_;
}

FrameDecode FrameReader::Decode() const {
    FrameDecode packet = {0, 0, 0, decode_, 0};
    if (status_ != kDecoded) return packet;
    packet.opcode = buffer_[kOpcodeOffset];
    packet.source = buffer_[kSourceOffset];
    packet.status = buffer_[kStatusOffset];
    packet.payloadLength = 1 + decodeBytes_;
    return packet;
}

void FrameReader::Reset() {
    held_ = 0;
    status_ = kNeedMore;
    decodeBytes_ = 0;
    parts_ = 0;
}

}  // namespace vexa
