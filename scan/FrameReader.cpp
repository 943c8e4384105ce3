// The engine's packet framing: L, opcode, source, status, payload, checksum.
#include "FrameReader.h"

#include <cstring>

#include "engine/EnginePacket.h"

namespace vexa {

namespace {

// Byte 0 counts the header of four bytes (itself included) and the payload.
constexpr int kShortestPacketLength = 4;
// Decode data carries at least its code type.
constexpr int kShortestDecodeLength = 5;
constexpr int kChecksumBytes = 2;
constexpr int kHeaderBytes = 4;

}  // namespace

FrameStatus FrameReader::Feed(const uint8_t* bytes, int count) {
    int used = 0;
    while (status_ == FrameStatus::kNeedMore && used < count) {
        if (held_ == 0 && bytes[used] < kShortestPacketLength) {
            status_ = FrameStatus::kMalformed;
            break;
        }
        if (held_ == 0) buffer_[held_++] = bytes[used++];
        const int wanted = buffer_[0] + kChecksumBytes;
        const int available = count - used;
        const int taking = wanted - held_ < available ? wanted - held_ : available;
        std::memcpy(buffer_ + held_, bytes + used, static_cast<size_t>(taking));
        held_ += taking;
        used += taking;
        if (held_ == wanted) status_ = Close();
    }
    return status_;
}

FrameStatus FrameReader::Close() {
    const int length = buffer_[0];
    // A bar code corrupted on the line must never reach the application.
    if (!ChecksumMatches(buffer_)) return FrameStatus::kMalformed;
    if (buffer_[1] != kOpcodeDecodeData) {
        held_ = 0;
        return FrameStatus::kNeedMore;
    }
    return length < kShortestDecodeLength ? FrameStatus::kMalformed : FrameStatus::kPacket;
}

FramePacket FrameReader::Packet() const {
    if (status_ != FrameStatus::kPacket) return FramePacket{0, 0, 0, buffer_, 0};
    return FramePacket{buffer_[1], buffer_[2], buffer_[3], buffer_ + kHeaderBytes,
                       buffer_[0] - kHeaderBytes};
}

void FrameReader::Reset() {
    held_ = 0;
    status_ = FrameStatus::kNeedMore;
}

}  // namespace vexa
