/*
 * Runs a SerialLink against a test platform that stands in for the serial device: it logs the
 * operations asked of it with their values and holds the bytes waiting to be read. Each test makes
 * the double before the link, sets its queue or failure switches, then checks what the link
 * returned against what the log shows was done.
 */
#include <gtest/gtest.h>

#include "Units.h"

#include "link/SerialLink.h"
#include "ScopedTestPlatform.h"

namespace {

using vexa::testing::kNoPortName;

using vexa::platform::Bytes;
using vexa::platform::Op;
using vexa::testing::ScopedTestPlatform;

TEST(SerialLink, OpenConfiguresOnceAndDropsStaleInput) {
    ScopedTestPlatform os;
    // Queued before Open, so these two bytes are the stale input that SerialDiscardInput has to
    // remove.
    os->QueueNow({0xAA, 0xBB});
    vexa::SerialLink link;
    ASSERT_EQ(link.Open(kNoPortName, 3, 9600), 1);
    EXPECT_EQ(os->Ops(), (std::vector<Op>{Op::SerialOpen, Op::SerialConfigure, Op::SerialSetTimeouts,
                                           Op::SerialDiscardInput}));
    EXPECT_EQ(os->calls[0].value, 3);
    EXPECT_EQ(os->calls[1].value, 9600);
    EXPECT_EQ(os->QueuedBytes(), 0u);
    // Already open: success, and the line is not touched again.
    EXPECT_EQ(link.Open(kNoPortName, 3, 9600), 1);
    EXPECT_EQ(os->calls.size(), 4u);
    EXPECT_EQ(link.Close(), 1);
    EXPECT_EQ(os->Count(Op::SerialClose), 1);
    EXPECT_EQ(link.Close(), 1);
    // Still 1: closing a closed link reports success without giving the device back twice.
    EXPECT_EQ(os->Count(Op::SerialClose), 1);
}

TEST(SerialLink, FailedOpenOrSettingsLeaveTheLinkClosed) {
    ScopedTestPlatform os;
    vexa::SerialLink link;
    os->openFails = true;
    EXPECT_EQ(link.Open(kNoPortName, 3, 9600), 0);
    EXPECT_EQ(link.IsOpen(), 0);
    os->openFails = false;
    os->configureFails = true;
    EXPECT_EQ(link.Open(kNoPortName, 3, 9600), 0);
    EXPECT_EQ(link.IsOpen(), 0);
    // One close for two failed attempts, since the first got no device to give back.
    EXPECT_EQ(os->Count(Op::SerialClose), 1);  // the device opened is given back
    EXPECT_TRUE(os->openPorts.empty());
}

TEST(SerialLink, ClosedLinkNeitherWritesNorReads) {
    ScopedTestPlatform os;
    vexa::SerialLink link;
    const uint8_t byte = 0x42;
    uint8_t buffer[4];
    EXPECT_EQ(link.Write(&byte, 1), 0);
    EXPECT_EQ(link.Read(buffer, 4), 0);
    EXPECT_TRUE(os->calls.empty());
}

TEST(SerialLink, ReadTakesAtMostWhatIsAskedAndNeverWaits) {
    ScopedTestPlatform os;
    vexa::SerialLink link;
    ASSERT_EQ(link.Open(kNoPortName, 3, 9600), 1);
    uint8_t buffer[8] = {};
    EXPECT_EQ(link.Read(buffer, 1), 0);  // nothing queued
    os->QueueNow({1, 2, 3, 4, 5});
    EXPECT_EQ(link.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(link.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 2);
    // Eight are asked for but 5 - 1 - 1 = 3 are left, so the count comes back short.
    EXPECT_EQ(link.Read(buffer, 8), 3);
    EXPECT_EQ(os->Count(Op::Pause), 0);
}

TEST(SerialLink, VanishedDeviceReadsAsNothingQueued) {
    ScopedTestPlatform os;
    vexa::SerialLink link;
    ASSERT_EQ(link.Open(kNoPortName, 3, 9600), 1);
    os->QueueNow({1, 2, 3});
    // Set with three bytes still queued, so the 0 below comes from the lost device and not from an
    // empty queue.
    os->deviceVanished = true;
    uint8_t buffer[8];
    EXPECT_EQ(link.Read(buffer, 8), 0);
}

TEST(SerialLink, WriteReportsTheCountHandedOn) {
    ScopedTestPlatform os;
    vexa::SerialLink link;
    ASSERT_EQ(link.Open(kNoPortName, 3, 9600), 1);
    const uint8_t bytes[] = {9, 8, 7};
    EXPECT_EQ(link.Write(bytes, 3), 3);
    EXPECT_EQ(link.Write(bytes, 0), 0);
    EXPECT_EQ(os->Written(), (Bytes{9, 8, 7}));
}

}  // namespace
