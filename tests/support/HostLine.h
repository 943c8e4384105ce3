// The host's end of the engine's line for the tests: the slave side of the
// pseudo-terminal through plain POSIX calls, with bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "EnginePty.h"
#include "Packets.h"
#include "virtual_engine/VirtualEngine.h"

namespace vexa::sim::tests {

using testing::kPatience;
using namespace packets;

class HostLine {
public:
    explicit HostLine(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~HostLine() {
        if (fd_ >= 0) close(fd_);
    }
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    bool Send(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // A command as the library sends it: wake-up byte, then the packet.
    bool Command(const Bytes& packet) { return Send({0x00}) && Send(packet); }

    // Reads until `count` bytes came, the line hangs up, or `timeout`.
    Bytes Read(size_t count, Milliseconds timeout = kPatience) {
        Bytes got;
        const auto deadline = Clock::now() + timeout;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t buffer[512];
            const size_t want = std::min(sizeof buffer, count - got.size());
            const ssize_t n = read(fd_, buffer, want);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hungUp_ = true;
                break;
            }
        }
        return got;
    }

    // One whole packet: its length byte L, then L + 1 bytes; what came
    // when the line hangs up or `timeout` passes first.
    Bytes ReadPacket(Milliseconds timeout = kPatience) {
        Bytes packet = Read(1, timeout);
        if (packet.size() == 1) {
            const Bytes rest = Read(static_cast<size_t>(packet[0]) + kChecksumBytes - 1, timeout);
            packet.insert(packet.end(), rest.begin(), rest.end());
        }
        return packet;
    }

    // Everything the line holds now, without waiting.
    Bytes ReadAvailable() {
        Bytes got;
        uint8_t buffer[512];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Reads until the line hangs up (read fails or ends); the bytes before.
    bool ReadUntilHangUp(Bytes* before, Milliseconds timeout = kPatience) {
        const Bytes got = Read(100000, timeout);
        before->insert(before->end(), got.begin(), got.end());
        return hungUp_;
    }

private:
    int fd_;
    bool hungUp_ = false;
};

// Waits until the engine framed `packets` packets (valid or damaged) and has
// nothing left to send before the host's next move: no scan pending, or what
// it sent waiting for the host's answer. From then on, what it wrote is all
// there will be until the host answers or the engine's response time-out
// passes.
inline bool Settled(const VirtualEngine& engine, uint64_t packets) {
    return engine.WaitFor(
        [packets](const Snapshot& s) {
            return s.counters.packetsReceived + s.counters.badChecksums >= packets && !s.state.outputPending &&
                   (!s.state.scanPending || s.state.waitingForHost);
        },
        kPatience);
}

}  // namespace vexa::sim::tests
