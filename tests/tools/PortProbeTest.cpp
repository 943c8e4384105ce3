// The probe's exchange over a played line: the bytes it sends and the pause
// between them, and what it makes of each answer, with the time it listens
// counted in the line's own pauses.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "protocol/Packets.h"
#include "tools/vexa-scan/PortProbe.h"

namespace vexa::scan_tool {
namespace {

using Bytes = std::vector<uint8_t>;

// A line on a clock of its own that only Pause moves. Bytes arrive at given
// times after the request was written.
class PlayedLine : public ProbeLine {
public:
    struct Arrival {
        int afterRequestMs;
        uint8_t byte;
    };
    // Keep these in order of time: Read stops at the first byte not yet due, and later entries
    // wait behind it.
    std::vector<Arrival> arrivals;
    int failWriteNumber = 0;   // the write (1, 2) that fails with EIO; 0: none
    int failReadAfterMs = -1;  // reads fail with EIO from then on; -1: never

    struct Written {
        int atMs;
        Bytes bytes;
    };
    std::vector<Written> written;
    int nowMs = 0;
    int requestAtMs = -1;

    bool Write(const uint8_t* bytes, size_t count) override {
        // Only writes that succeed are recorded, so size + 1 is the number of this one. It is at
        // least 1, which is why 0 means no failure.
        if (static_cast<int>(written.size()) + 1 == failWriteNumber) {
            errno = EIO;
            return false;
        }
        written.push_back({nowMs, Bytes(bytes, bytes + count)});
        // The second write is taken to be the request, after the wake-up byte; arrival times count
        // from here.
        if (written.size() == 2) requestAtMs = nowMs;
        return true;
    }
    // Returns what is due by now, perhaps 0 bytes, and never waits. The clock stands still here,
    // so a caller that polls without Pause would see nothing new.
    long Read(uint8_t* into, size_t room) override {
        if (failReadAfterMs >= 0 && ListenedMs() >= failReadAfterMs) {
            errno = EIO;
            return -1;
        }
        size_t got = 0;
        // next_ keeps its place between calls, so bytes beyond the room given come with the next
        // read.
        while (got < room && next_ < arrivals.size() && requestAtMs >= 0 &&
               arrivals[next_].afterRequestMs <= ListenedMs()) {
            into[got++] = arrivals[next_++].byte;
        }
        return static_cast<long>(got);
    }
    void Pause(int milliseconds) override { nowMs += milliseconds; }

    int ListenedMs() const { return requestAtMs < 0 ? 0 : nowMs - requestAtMs; }

private:
    size_t next_ = 0;
};

// `bytes` from `startMs` on, one byte time (about 1.04 ms at 9600) apart.
std::vector<PlayedLine::Arrival> Paced(const Bytes& bytes, int startMs) {
    std::vector<PlayedLine::Arrival> arrivals;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Ten bits a byte on the line. Multiplying before dividing keeps the rounding from adding
        // up: the sixth byte comes 60000 / 9600 = 6 ms after startMs.
        arrivals.push_back({startMs + static_cast<int>((i + 1) * 10000 / 9600), bytes[i]});
    }
    return arrivals;
}

Bytes EnginePacket(uint8_t opcode, const Bytes& payload) {
    Bytes packet(payload.size() + 6);
    // Six bytes go around the payload, as in the six-byte request without one. The buffer is then
    // cut to the length BuildPacket returns.
    packet.resize(BuildPacket(opcode, kSourceEngine, 0, payload.data(), payload.size(), packet.data()));
    return packet;
}

TEST(PortProbe, SendsTheWakeUpByteThenRequestRevisionAfterTheEnginesPause) {
    PlayedLine line;
    ProbeForEngine(line, 9600);
    ASSERT_EQ(line.written.size(), 2u);
    EXPECT_EQ(line.written[0].atMs, 0);
    EXPECT_EQ(line.written[0].bytes, Bytes{0x00});
    EXPECT_EQ(line.written[1].atMs, 100);
    // The last two bytes are the checksum: 04 + A3 + 04 + 00 = AB, and 10000 - AB = FF55 in
    // hexadecimal.
    EXPECT_EQ(line.written[1].bytes, (Bytes{0x04, 0xA3, 0x04, 0x00, 0xFF, 0x55}));
}

TEST(PortProbe, TellsAnEngineFromSilenceEchoesNoiseAndAFailedLine) {
    const Bytes request = RevisionRequest();
    const Bytes acknowledgement = EnginePacket(kOpcodeAcknowledge, {});
    Bytes noiseThenAck = acknowledgement;
    noiseThenAck.insert(noiseThenAck.begin(), 2, 0x00);
    // With its framing this is 46 bytes. Started at 290 ms, the last comes at 290 + 47 = 337, past
    // the window, so the probe must go on listening once a packet has begun.
    const Bytes longRevision = EnginePacket(kOpcodeReplyRevision, Bytes(40, 'R'));
    struct Row {
        const char* legend;
        std::vector<PlayedLine::Arrival> arrivals;
        int failWrite;
        int failReadAfterMs;
        ProbeVerdict verdict;
        std::string text;
        int listenedMs;  // -1: the whole window, checked below
    };
    // Listening times are those of the poll that sees the last byte: the six-byte acknowledgement
    // ends at 2 + 6 = 8 ms and is seen at 10, the 13-byte revision at 30 + 13 = 43 and is seen at
    // 50. Echo and noise take the whole window, since an answer could still follow. A failed write
    // leaves requestAtMs at -1, so the time is 0.
    const Row rows[] = {
        {"an acknowledgement", Paced(acknowledgement, 2), 0, -1, ProbeVerdict::kEngine,
         "engine found (acknowledgement)", 10},
        {"a refusal of a command it does not know (cause 02)",
         Paced(EnginePacket(kOpcodeNegativeAcknowledge, {0x02}), 2), 0, -1, ProbeVerdict::kEngine,
         "engine found (negative acknowledgement)", 10},
        {"a reply revision, its text shown",
         Paced(EnginePacket(kOpcodeReplyRevision, {'V', 'X', ' ', '1', '.', '2', 0x01}), 30), 0, -1,
         ProbeVerdict::kEngine, "engine found (revision \"VX 1.2\\x01\")", 50},
        {"stray bytes before the answer", Paced(noiseThenAck, 2), 0, -1, ProbeVerdict::kEngine,
         "engine found (acknowledgement)", 10},
        {"a revision cut by the window's end is waited for", Paced(longRevision, 290), 0, -1, ProbeVerdict::kEngine,
         "engine found (revision \"" + std::string(40, 'R') + "\")", 340},
        {"silence", {}, 0, -1, ProbeVerdict::kNoAnswer, "no answer", -1},
        {"an answer after the window", Paced(acknowledgement, 400), 0, -1, ProbeVerdict::kNoAnswer, "no answer", -1},
        {"our own request coming back", Paced(request, 1), 0, -1, ProbeVerdict::kEcho,
         "no engine: only our own bytes came back (a loop-back or an echoing line)", -1},
        {"bytes at another speed", Paced({0x00, 0xFE, 0x80}, 5), 0, -1, ProbeVerdict::kNoValidPacket,
         "no engine: 3 bytes came, none a valid packet (an engine at another speed? try --baud)", -1},
        {"the wake-up byte not taken", {}, 1, -1, ProbeVerdict::kLineFailed,
         "the line failed: input/output error (unplugged?)", 0},
        {"the request not taken", {}, 2, -1, ProbeVerdict::kLineFailed,
         "the line failed: input/output error (unplugged?)", 0},
        {"the line gone while listening", {}, 0, 50, ProbeVerdict::kLineFailed,
         "the line failed: input/output error (unplugged?)", 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        PlayedLine line;
        line.arrivals = row.arrivals;
        line.failWriteNumber = row.failWrite;
        line.failReadAfterMs = row.failReadAfterMs;
        const ProbeAnswer answer = ProbeForEngine(line, 9600);
        EXPECT_EQ(answer.verdict, row.verdict);
        EXPECT_EQ(AnswerText(answer), row.text);
        if (row.listenedMs >= 0) {
            EXPECT_EQ(line.ListenedMs(), row.listenedMs);
        } else {
            // The window: 300 ms after the request's line time, to the next poll.
            EXPECT_GE(line.ListenedMs(), kAnswerWindowMs + 7);
            // The 7 is the request's own time on the line, 6 bytes at 9600 baud or 6.25 ms,
            // rounded up.
            EXPECT_LT(line.ListenedMs(), kAnswerWindowMs + 7 + kProbePollMs);
        }
    }
}

// A line that never stops sending is listened to for the window only.
TEST(PortProbe, AStreamOfNoiseEndsWithTheWindow) {
    PlayedLine line;
    // One byte each millisecond for 5 s, so a probe that waited for quiet before giving up would
    // run far past the limit below.
    for (int ms = 0; ms < 5000; ++ms) line.arrivals.push_back({ms, 0xFF});
    const ProbeAnswer answer = ProbeForEngine(line, 9600);
    EXPECT_EQ(answer.verdict, ProbeVerdict::kNoValidPacket);
    // The extra 300 ms leaves room for a packet that seems to have begun inside the window.
    EXPECT_LT(line.ListenedMs(), kAnswerWindowMs + 300);
}

}  // namespace
}  // namespace vexa::scan_tool
