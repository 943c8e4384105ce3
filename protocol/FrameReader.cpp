/*
 * Collects bytes as they arrive into whole packets and joins decode-data packets into one decode.
 * Feed fills a one-packet buffer across calls and stops when a packet is complete; Take or Skip
 * must release it before more bytes are consumed. Decode progress is kept apart from that buffer,
 * so dropping a bad packet loses no earlier part. The free functions examine bytes already in
 * memory and keep no state.
 */
#include "FrameReader.h"

#include <string.h>

namespace vexa {

int WholePacketAt(const Byte* bytes, int count, int at) {
    if (at < 0 || at >= count) return 0;
    const int length = bytes[at + kLengthOffset];
    const int size = length + kChecksumBytes;
    // The size test comes before the checksum test, which reads length + 2 bytes. With L = 4 and 5
    // bytes left, size 6 does not fit and the answer is 0.
    if (length < kShortestPacketLength || size > count - at) return 0;
    return ChecksumMatches(bytes + at) ? size : 0;
}

// Steps from length byte to length byte without testing checksums. A packet with L = 4 and then a
// lone 0x05 make count 7 and end 13, so 6 bytes are still expected.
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

int FindAnswerPacket(const Byte* reply, int count, int* size) {
    // Moves by one byte, not by packet, so an answer behind noise is still found.
    for (int at = 0; at + kOpcodeOffset < count; ++at) {
        if (!IsAnswerOpcode(reply[at + kOpcodeOffset])) continue;
        *size = WholePacketAt(reply, count, at);
        if (*size != 0) return at;
    }
    return -1;
}

int ReplyAcknowledges(const Byte* reply, int count) {
    int size = 0;
    const int at = FindAnswerPacket(reply, count, &size);
    return at >= 0 && reply[at + kOpcodeOffset] == kOpcodeAcknowledge ? 1 : 0;
}

bool WholePacketsOnly(const Byte* bytes, int count) {
    int at = 0;
    while (at < count) {
        const int size = WholePacketAt(bytes, count, at);
        if (size == 0) return false;
        at += size;
    }
    return true;
}

FrameReader::FrameReader()
    : held_(0), holding_(false), unreadable_(false), decoded_(false), decodeBytes_(0), parts_(0) {
    memset(buffer_, 0, sizeof buffer_);
    memset(lastHeader_, 0, sizeof lastHeader_);
    decode_[0] = 0;
}

FrameEvent FrameReader::Feed(const Byte* bytes, int count, int* used) {
    *used = 0;
    // Nothing is consumed while a packet waits; a caller that loops without Take or Skip makes no
    // progress.
    if (holding_) return kFramePacket;
    if (unreadable_) {
        *used = count > 0 ? count : 0;
        return kFrameUnreadable;
    }
    while (*used < count) {
        if (held_ == 0 && bytes[*used] < kShortestPacketLength) {
            unreadable_ = true;
            *used = count;
            return kFrameUnreadable;
        }
        if (held_ == 0) buffer_[held_++] = bytes[(*used)++];
        const int wanted = buffer_[kLengthOffset] + kChecksumBytes;
        const int available = count - *used;
        // Stops at the packet's end or the input's, whichever is nearer. As L is one byte, wanted
        // is at most 257 and fits the buffer.
        const int taking = wanted - held_ < available ? wanted - held_ : available;
        memcpy(buffer_ + held_, bytes + *used, static_cast<size_t>(taking));
        held_ += taking;
        *used += taking;
        if (held_ < wanted) break;
        if (!ChecksumMatches(buffer_)) {
            unreadable_ = true;
            *used = count;
            return kFrameUnreadable;
        }
        holding_ = true;
        return kFramePacket;
    }
    return kFrameNeedMore;
}

TakenPacket FrameReader::Take() {
    if (!holding_) return kTakenOther;
    holding_ = false;
    const TakenPacket taken = buffer_[kOpcodeOffset] == kOpcodeDecodeData ? TakeDecodeData() : kTakenOther;
    if (taken != kTakenTooShort) held_ = 0;
    return taken;
}

TakenPacket FrameReader::TakeDecodeData() {
    const int length = buffer_[kLengthOffset];
    if (length < kShortestDecodeLength) {
        // Held as unreadable until the line is quiet and it is dropped.
        unreadable_ = true;
        return kTakenTooShort;
    }
    const Byte codeType = buffer_[kCodeTypeOffset];
    const int data = length - kDecodeDataOffset;
    // Tested before anything is stored, so a refusal leaves the earlier parts as they were. A
    // finished decode refuses further decode data until Reset. With 3800 bytes taken, 100 more fit
    // and 101 do not.
    if (decoded_ || (parts_ > 0 && codeType != decode_[0]) || decodeBytes_ + data > kMostDecodeBytes) {
        return kTakenRefused;
    }
    decode_[0] = codeType;
    memcpy(decode_ + 1 + decodeBytes_, buffer_ + kDecodeDataOffset, static_cast<size_t>(data));
    decodeBytes_ += data;
    memcpy(lastHeader_, buffer_, sizeof lastHeader_);
    if ((buffer_[kStatusOffset] & kStatusMorePartsFollow) != 0) {
        ++parts_;
        return kTakenPart;
    }
    decoded_ = true;
    return kTakenDecode;
}

void FrameReader::Skip() {
    if (!holding_) return;
    holding_ = false;
    held_ = 0;
}

int FrameReader::BytesStillExpected() const {
    if (held_ == 0 || holding_ || unreadable_) return 0;
    return buffer_[kLengthOffset] + kChecksumBytes - held_;
}

void FrameReader::DropHeld() {
    held_ = 0;
    holding_ = false;
    unreadable_ = false;
}

FrameDecode FrameReader::Decode() const {
    FrameDecode decode = {0, 0, 0, decode_, 0};
    // The payload pointer is set even here; a payloadLength of 0 marks the empty view.
    if (!decoded_) return decode;
    decode.opcode = lastHeader_[kOpcodeOffset];
    decode.source = lastHeader_[kSourceOffset];
    decode.status = lastHeader_[kStatusOffset];
    decode.payloadLength = 1 + decodeBytes_;
    return decode;
}

void FrameReader::Reset() {
    held_ = 0;
    holding_ = false;
    unreadable_ = false;
    decoded_ = false;
    decodeBytes_ = 0;
    parts_ = 0;
}

}  // namespace vexa
