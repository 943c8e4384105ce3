// The peer's way of waiting, as a model for the benchmark to set beside the
// library: a host that polls the line every 100 ms, as the library did
// before its waits could end on input. Every wait runs its whole 100 ms:
// the wake-up pause before each command, the reply window after it, and
// each poll of a scan, which drains the line and delivers once it holds a
// whole decode. It answers the engine as the old library did: each part
// of a decode acknowledged as soon as a poll finds it, the decode after
// its delivery, behind a wake-up pause. The packets and the frame reader
// are the library's own (protocol/), so the two differ in their waits
// only. No heap allocation on the scan path, so its allocations per scan
// compare with the library's.
#pragma once

#include "ScanHost.h"
#include "protocol/Commands.h"
#include "protocol/FrameReader.h"

namespace vexa::bench {

class FixedPoll final : public ScanHost {
public:
    FixedPoll();
    ~FixedPoll() override { Close(); }

    const char* Name() const override { return "100 ms poll"; }
    bool CanOpenAt(int) const override { return true; }
    bool Open(const std::string& path, int baud, int notifyFd) override;
    void Close() override;
    int Trigger() override;
    int SetEnable(int enable) override;
    int SetScanTimeout(unsigned long milliseconds) override;
    bool LastDecodeIs(const sim::Bytes& data) override;

private:
    struct Reply {
        Byte bytes[FrameReader::kCapacity + 3];
        int count = 0;
    };
    // The wake-up byte, the pause, the packet; with `reply`, the reply
    // window's pause and what it drained, and 1 when it acknowledges.
    int Command(const CommandPacket& packet, Reply* reply);
    // The wake-up byte and the packet, no pause: the engine is awake.
    void ToAwakeEngine(const CommandPacket& packet);
    // Reads what is queued, at most `capacity` bytes.
    int Drain(Byte* bytes, int capacity);
    // Feeds `count` bytes to the frame, acknowledging each part they complete.
    void Feed(const Byte* bytes, int count);
    void Write(const Byte* bytes, int count);
    void Deliver();

    int fd_ = -1;
    int notifyFd_ = -1;
    unsigned long scanTimeout_;
    CommandPacket packets_[kPacketCount];
    FrameReader frame_;
    // What the old library's frame answered: still waiting, a whole decode,
    // or something that is no valid packet, which ended the scan.
    enum class Frame { kNeedMore, kDecoded, kMalformed };
    Frame status_ = Frame::kNeedMore;
    Byte decode_[1 + kMostDecodeBytes];  // the code type, then the data
    int decodeBytes_ = 0;
};

}  // namespace vexa::bench
