// The engine's framer of the host's bytes, fed byte strings at given times.
#include <gtest/gtest.h>

#include "Packets.h"
#include "virtual_engine/HostFramer.h"

namespace vexa::sim {
namespace {

using namespace packets;
using What = Framed::What;

struct Feed {
    int at;  // milliseconds after the first feed
    Bytes bytes;
};

struct Out {
    What what;
    Bytes bytes;
};

struct Row {
    const char* legend;
    std::vector<Feed> feeds;
    std::vector<Out> expected;  // from all the feeds, in order
};

// Flips the lowest bit of the last byte, so the checksum no longer matches while the length byte
// still tells where the packet ends. The input must not be empty, since back() needs a byte.
Bytes Damaged(Bytes bytes) {
    bytes.back() ^= 0x01;
    return bytes;
}

TEST(HostFramer, TableOfByteStrings) {
    const Bytes zeroValue = Packet(kOpcodeParameterSend, {0xFF, 0xEE, 0x00}, 0x00, kSourceHost);
    // The length byte counts the header and the data but not the checksum, so the data fills what
    // kHeaderBytes leaves of kLongestPacketLength. One more byte of data would not fit in L.
    const Bytes longest = Packet(0x55, Bytes(kLongestPacketLength - kHeaderBytes, 0x00), 0x00, kSourceHost);
    const Row rows[] = {
        {"a command behind its wake-up byte", {{0, Woken(kScanEnable)}}, {{What::Packet, kScanEnable}}},
        {"wake-up bytes before, between and after packets",
         {{0, Concat({{0x00, 0x00}, kInit, {0x00}, kStartDecode, {0x00}})}},
         {{What::Packet, kInit}, {What::Packet, kStartDecode}}},
        {"a zero inside a packet is data", {{0, Woken(zeroValue)}}, {{What::Packet, zeroValue}}},
        {"each byte below 4 where a packet would start is dropped alone",
         {{0, Concat({{0x01, 0x00, 0x02, 0x03}, kScanEnable})}},
         {{What::CannotStart, {0x01}}, {What::CannotStart, {0x02}}, {What::CannotStart, {0x03}},
          {What::Packet, kScanEnable}}},
        {"a packet in three feeds",
         {{0, BytesFromTo(kInit, 0, 1)}, {100, BytesFromTo(kInit, 1, 7)}, {150, BytesFromTo(kInit, 7, 9)}},
         {{What::Packet, kInit}}},
        {"feeds 200 ms apart, no gap longer than the character time-out: the gap counts from the last byte",
         {{0, BytesFromTo(kStartDecode, 0, 2)},
          {200, BytesFromTo(kStartDecode, 2, 4)},
          {400, BytesFromTo(kStartDecode, 4, 6)}},
         {{What::Packet, kStartDecode}}},
        {"the longest packet, L = 0xFF", {{0, longest}}, {{What::Packet, longest}}},
        {"a bad checksum is framed whole and judged", {{0, Concat(Damaged(kScanDisable), kScanEnable)}},
         {{What::BadChecksum, Damaged(kScanDisable)}, {What::Packet, kScanEnable}}},
        {"a gap of 201 ms drops the packet before the bytes that come next",
         {{0, {0x20, 0xE9, 0x04}}, {201, Woken(kScanDisable)}},
         {{What::Unfinished, {0x20, 0xE9, 0x04}}, {What::Packet, kScanDisable}}},
        {"a stray length byte takes the command behind it, until the silence drops both",
         {{0, Concat({0x06}, kScanEnable)}, {600, {}}}, {{What::Unfinished, Concat({0x06}, kScanEnable)}}},
        {"nothing but wake-up bytes", {{0, {0x00, 0x00, 0x00}}, {900, {}}}, {}},
    };
    // Each row gets a new framer, so half a packet left by one row cannot reach the next. Time is
    // only an argument here: the 600 ms of a row pass without waiting. A feed with no bytes, as
    // {600, {}}, brings nothing but the later time, and that alone makes the framer give up what
    // it holds.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        HostFramer framer;
        const Clock::time_point start{};
        std::vector<Framed> got;
        for (const Feed& feed : row.feeds) {
            // What comes out of each feed is joined into one list, so a row fixes the order of the
            // outputs but not which feed gave them.
            for (Framed& framed : framer.Feed(feed.bytes.data(), feed.bytes.size(), start + Milliseconds{feed.at})) {
                got.push_back(std::move(framed));
            }
        }
        // Must be fatal, because the loop below indexes both lists by the size of one. It leaves
        // the whole test, so the rows after a failing one do not run.
        ASSERT_EQ(got.size(), row.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].what, row.expected[i].what) << "output " << i;
            EXPECT_EQ(got[i].bytes, row.expected[i].bytes) << "output " << i;
        }
    }
}

// Here Expire takes the place of the next feed: a caller that hears nothing more can sleep until
// Deadline and then collect the dropped bytes.
TEST(HostFramer, AnUnfinishedPacketHasADeadlineAndExpiresOnItsOwn) {
    HostFramer framer;
    const Clock::time_point start{};
    EXPECT_FALSE(framer.Deadline().has_value());
    const Bytes half = BytesFromTo(kInit, 0, 4);
    EXPECT_TRUE(framer.Feed(half.data(), half.size(), start).empty());
    // One clock tick past the time-out, as a gap of exactly kCharacterTimeout is still allowed.
    // The deadline is thus the first moment at which Expire gives something, and a caller waking
    // then need not try twice.
    const Clock::time_point longer = start + HostFramer::kCharacterTimeout + Clock::duration(1);
    ASSERT_EQ(framer.Deadline(), longer);
    EXPECT_FALSE(framer.Expire(start + HostFramer::kCharacterTimeout).has_value());
    const std::optional<Framed> dropped = framer.Expire(longer);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->what, What::Unfinished);
    EXPECT_EQ(dropped->bytes, half);
    // Expiring also takes the deadline away; if it stayed, a caller waiting on it would wake again
    // and again for nothing.
    EXPECT_FALSE(framer.Deadline().has_value());
}

}  // namespace
}  // namespace vexa::sim
