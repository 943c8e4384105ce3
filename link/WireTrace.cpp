/*
 * Turns the bytes exchanged with the engine into text lines on the platform's trace sink. Sent
 * logs a line per write, while Received gathers bytes in pending_ until they add up to a packet,
 * which LogWholePackets labels and clears. Both paths end in Line, which builds the text in the
 * shared buffer line_. While sink_ is 0 there is no trace, and Sent, Received and Dropped return
 * at once.
 */
#include "WireTrace.h"

#include "protocol/FrameReader.h"

namespace vexa {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Appends `text` at `at`; returns the new end.
int Put(char* line, int at, const char* text) {
    while (*text != '\0') line[at++] = *text++;
    return at;
}

// "[%9.3f] ": the seconds since the start, right-aligned.
int PutTime(char* line, int at, VEXA_ULONG milliseconds) {
    char digits[16];
    int count = 0;
    VEXA_ULONG seconds = milliseconds / 1000;
    // Digits come out lowest first and are written back in reverse: 83456 ms stores '3' then '8',
    // and gives "[   83.456] ". Testing at the end of the loop gives 0 seconds its one digit.
    do {
        digits[count++] = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    line[at++] = '[';
    for (int pad = count; pad < 5; ++pad) line[at++] = ' ';
    while (count > 0) line[at++] = digits[--count];
    const VEXA_ULONG fraction = milliseconds % 1000;
    line[at++] = '.';
    line[at++] = static_cast<char>('0' + fraction / 100);
    line[at++] = static_cast<char>('0' + fraction / 10 % 10);
    line[at++] = static_cast<char>('0' + fraction % 10);
    return Put(line, at, "] ");
}

}  // namespace

WireTrace::WireTrace() : sink_(0), startedAt_(0), pendingCount_(0) {}

void WireTrace::Start() {
    // Ends a trace that is still running while sink_ holds its handle, which the next lines
    // overwrite.
    Stop();
    platform::Platform& os = platform::Active();
    sink_ = os.OpenTrace();
    startedAt_ = os.NowMilliseconds();
    pendingCount_ = 0;
}

void WireTrace::Stop() {
    if (sink_ == 0) return;
    // Has to come before the close, since it writes through sink_.
    Dropped();
    platform::Active().CloseTrace(sink_);
    sink_ = 0;
}

void WireTrace::Line(const char* direction, const Byte* bytes, int count, const char* label) {
    platform::Platform& os = platform::Active();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 is
    // 512 ms.
    int at = PutTime(line_, 0, os.NowMilliseconds() - startedAt_);
    at = Put(line_, at, direction);
    for (int i = 0; i < count && i < kLongestPacket; ++i) {
        line_[at++] = ' ';
        line_[at++] = kHexDigits[bytes[i] >> 4];
        line_[at++] = kHexDigits[bytes[i] & 0x0F];
    }
    at = Put(line_, at, "  ");
    at = Put(line_, at, label);
    line_[at++] = '\n';
    os.WriteTrace(sink_, line_, static_cast<size_t>(at));
}

void WireTrace::Sent(const Byte* bytes, int count, bool whole) {
    if (sink_ == 0 || count <= 0) return;
    // The opcode is read only once WholePacketAt has accounted for all `count` bytes.
    const char* label = !whole                                        ? "cut short: its last byte failed"
                        : count == 1 && bytes[0] == kWakeUp           ? "wake-up"
                        : WholePacketAt(bytes, count, 0) == count     ? OpcodeName(bytes[kOpcodeOffset])
                                                                      : "not a packet";
    Line("tx", bytes, count, label);
}

void WireTrace::Received(const Byte* bytes, int count) {
    if (sink_ == 0) return;
    for (int i = 0; i < count; ++i) {
        pending_[pendingCount_++] = bytes[i];
        // Checked after every byte, so two packets in one read give two lines. A full buffer is
        // flushed too, which keeps the next store inside pending_.
        if (pendingCount_ == kLongestPacket || BytesStillExpectedIn(pending_, pendingCount_) == 0) LogWholePackets();
    }
}

// Logs what the pending bytes now hold: a whole packet by its name, a byte
// that cannot start one as it is.
void WireTrace::LogWholePackets() {
    if (pendingCount_ == 0) return;
    // 0 marks a length byte too small for a packet. Otherwise the checksum is added to the length:
    // 04 D0 00 00 FF 2C has length 4 and two checksum bytes, 6 in all.
    const int size = pending_[kLengthOffset] < kShortestPacketLength ? 0 : pending_[kLengthOffset] + kChecksumBytes;
    if (size == 0) {
        Line("rx", pending_, pendingCount_, "not a packet");
    } else if (WholePacketAt(pending_, pendingCount_, 0) == size) {
        Line("rx", pending_, pendingCount_, OpcodeName(pending_[kOpcodeOffset]));
    } else {
        Line("rx", pending_, pendingCount_, "bad checksum");
    }
    pendingCount_ = 0;
}

void WireTrace::Dropped() {
    if (sink_ == 0 || pendingCount_ == 0) return;
    Line("rx", pending_, pendingCount_, "unfinished");
    pendingCount_ = 0;
}

}  // namespace vexa
