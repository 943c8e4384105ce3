/*
 * Runs scans over a raw, non-blocking serial line, sleeping for fixed periods between reads. Open
 * has to succeed first: it readies the line, switches the engine's mode and sets the time-out.
 * Trigger then sends the start packet and passes the reply and each later drain to Feed, which
 * moves status_ from kNeedMore to a final state. A whole decode is copied out, announced through
 * notifyFd_ and acknowledged, in that order. The packets, frame and status are shared by these
 * steps without a lock, so one thread must drive the object.
 */
#include "FixedPoll.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VexaDecodeApi.h"
#include "platform/posix/PosixSerialLine.h"
#include "state/DecoderState.h"

namespace vexa::bench {

namespace {

constexpr long kPollMilliseconds = 100;
// A decode begun whose next part does not come within this is given up.
constexpr long kPartGapMilliseconds = 1000;

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Carries whole seconds out of the nanosecond sum, as timespec needs tv_nsec below one billion.
// From 5.9 s, 250 ms gives 1150000000 ns, which becomes 6 s and 150000000 ns.
timespec Later(timespec from, long milliseconds) {
    const long nanoseconds = from.tv_nsec + (milliseconds % 1000) * 1000000L;
    from.tv_sec += milliseconds / 1000 + nanoseconds / 1000000000L;
    from.tv_nsec = nanoseconds % 1000000000L;
    return from;
}

bool Reached(timespec now, timespec deadline) {
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// To a deadline on the monotonic clock, so that signals do not stretch it.
void Pause(long milliseconds) {
    const timespec until = Later(Now(), milliseconds);
    // clock_nanosleep returns its error instead of setting errno. Retrying with the same absolute
    // time needs no count of what is left.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

FixedPoll::FixedPoll() : scanTimeout_(kDefaultScanTimeout) { BuildAllPackets(packets_); }

bool FixedPoll::Open(const std::string& path, int baud, int notifyFd) {
    Close();
    // O_NONBLOCK lets Drain stop at an empty line instead of waiting in read; O_NOCTTY keeps the
    // line from becoming the controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    if (!platform::MakeRaw(fd_, baud)) {
        Close();
        return false;
    }
    (void)tcflush(fd_, TCIFLUSH);
    // Borrowed: the caller keeps ownership, and Close leaves it open.
    notifyFd_ = notifyFd;
    // As the library's Init: packet mode, then the scan time-out.
    Reply reply;
    if (Command(packets_[kPacketInit], &reply) == 0) {
        Close();
        return false;
    }
    return SetScanTimeout(kDefaultScanTimeout) == 1;
}

void FixedPoll::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int FixedPoll::SetEnable(int enable) {
    Reply reply;
    return Command(packets_[enable != 0 ? kPacketScanEnable : kPacketScanDisable], &reply);
}

// The value is kept even when the engine does not acknowledge it, and Trigger takes its own
// deadline from it.
int FixedPoll::SetScanTimeout(unsigned long milliseconds) {
    scanTimeout_ = milliseconds;
    vexa::SetScanTimeout(packets_[kPacketScanTimeout], static_cast<VEXA_ULONG>(milliseconds));
    Reply reply;
    return Command(packets_[kPacketScanTimeout], &reply);
}

// Returns 1 only after a delivered decode. An unacknowledged start, a passed deadline and a
// malformed frame all return 0 after a stop packet.
int FixedPoll::Trigger() {
    Reply reply;
    if (Command(packets_[kPacketStartDecode], &reply) == 0) {
        (void)Command(packets_[kPacketStopDecode], &reply);
        return 0;
    }
    frame_.Reset();
    status_ = Frame::kNeedMore;
    // As the old library: the scan's bytes from the start of the reply when
    // what stands before the acknowledgement is whole packets, else behind it.
    int size = 0;
    const int answer = FindAnswerPacket(reply.bytes, reply.count, &size);
    // With a 7-byte acknowledgement at offset 12, feeding starts at 0 if those 12 bytes are whole
    // packets, else at 19. Without an acknowledgement packet it starts at 0.
    const int scanBytes = answer < 0 || WholePacketsOnly(reply.bytes, answer) ? 0 : answer + size;
    Feed(reply.bytes + scanBytes, reply.count - scanBytes);
    timespec deadline = Later(Now(), static_cast<long>(scanTimeout_));
    // Counted after the first Feed, so parts that came with the reply leave the scan time-out in
    // force. A part taken later replaces it: with 9900 ms, one noticed at 9800 ms moves the end to
    // 10800 ms.
    int parts = frame_.PartsTaken();
    while (status_ == Frame::kNeedMore) {
        const timespec now = Now();
        if (frame_.PartsTaken() != parts) {
            parts = frame_.PartsTaken();
            deadline = Later(now, kPartGapMilliseconds);
        }
        if (Reached(now, deadline)) break;
        Pause(kPollMilliseconds);
        Byte chunk[64];
        // Drains until the line is empty, as one pause can bring more than a chunk: at 9600 baud
        // and ten bits a byte, 100 ms is 96 bytes.
        for (int got; status_ == Frame::kNeedMore && (got = Drain(chunk, sizeof chunk)) > 0;) Feed(chunk, got);
    }
    if (status_ != Frame::kDecoded) {
        ToAwakeEngine(packets_[kPacketStopDecode]);
        return 0;
    }
    const FrameDecode decode = frame_.Decode();
    decodeBytes_ = decode.payloadLength;
    std::memcpy(decode_, decode.payload, static_cast<size_t>(decodeBytes_));
    Deliver();
    (void)Command(packets_[kPacketAcknowledge], nullptr);
    return 1;
}

// The stored length includes the code type, so 10 data bytes match a length of 11. A failed
// Trigger leaves the previous decode here, so check its result first.
bool FixedPoll::LastDecodeIs(const sim::Bytes& data) {
    return decodeBytes_ == static_cast<int>(data.size()) + 1 &&
           std::memcmp(decode_ + 1, data.data(), data.size()) == 0;
}

// Without a reply buffer, 1 means only that the packet was handed to Write, not that the engine
// accepted it.
int FixedPoll::Command(const CommandPacket& packet, Reply* reply) {
    if (fd_ < 0) return 0;
    (void)tcflush(fd_, TCIFLUSH);
    Write(&kWakeUp, 1);
    Pause(kPollMilliseconds);
    (void)tcflush(fd_, TCIFLUSH);
    // The flush just before this drops input that came during the pause, so it is not taken for
    // the reply.
    Write(packet.bytes, packet.totalLength);
    if (reply == nullptr) return 1;
    Pause(kPollMilliseconds);
    reply->count = Drain(reply->bytes, sizeof reply->bytes);
    return ReplyAcknowledges(reply->bytes, reply->count);
}

// Does not flush, unlike Command: bytes of the running decode may already be queued and would be
// lost.
void FixedPoll::ToAwakeEngine(const CommandPacket& packet) {
    Write(&kWakeUp, 1);
    Write(packet.bytes, packet.totalLength);
}

// An empty line, end of file or a read error ends the loop with what was gathered so far; a full
// buffer leaves the rest queued for the next call.
int FixedPoll::Drain(Byte* bytes, int capacity) {
    int count = 0;
    while (count < capacity) {
        const ssize_t got = read(fd_, bytes + count, static_cast<size_t>(capacity - count));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        count += static_cast<int>(got);
    }
    return count;
}

// Every part acknowledged as it is taken; anything unreadable or a decode
// that cannot be whole ends the frame, as it did the old library's.
void FixedPoll::Feed(const Byte* bytes, int count) {
    int at = 0;
    while (status_ == Frame::kNeedMore && at < count) {
        int used = 0;
        const FrameEvent event = frame_.Feed(bytes + at, count - at, &used);
        at += used;
        if (event == kFrameUnreadable) status_ = Frame::kMalformed;
        if (event != kFramePacket) continue;
        switch (frame_.Take()) {
            case kTakenPart: ToAwakeEngine(packets_[kPacketAcknowledge]); break;
            // Not acknowledged here: Trigger does that once the decode has been delivered.
            case kTakenDecode: status_ = Frame::kDecoded; break;
            case kTakenTooShort:
            case kTakenRefused: status_ = Frame::kMalformed; break;
            case kTakenOther: break;
        }
    }
}

// Continues after short writes and waits for room when the line is full. Other errors end it
// silently; callers notice through the missing acknowledgement.
void FixedPoll::Write(const Byte* bytes, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t sent = write(fd_, bytes + done, static_cast<size_t>(count - done));
        if (sent > 0) {
            done += static_cast<int>(sent);
        } else if (sent < 0 && errno == EAGAIN) {
            pollfd ready{fd_, POLLOUT, 0};
            (void)poll(&ready, 1, static_cast<int>(kPollMilliseconds));
        } else if (sent < 0 && errno != EINTR) {
            return;
        }
    }
}

void FixedPoll::Deliver() {
    const unsigned long message = DECODE_NOTIFY_MSG;
    // Least significant byte first on any host: 0x0401 would go out as 01 04 00 00.
    const Byte bytes[4] = {static_cast<Byte>(message & 0xFF), static_cast<Byte>((message >> 8) & 0xFF),
                           static_cast<Byte>((message >> 16) & 0xFF), static_cast<Byte>((message >> 24) & 0xFF)};
    (void)!write(notifyFd_, bytes, sizeof bytes);
}

}  // namespace vexa::bench
