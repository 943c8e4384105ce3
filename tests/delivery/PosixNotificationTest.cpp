// The POSIX window notification: 4 bytes into the descriptor the handle
// stands for, never blocking, never raising SIGPIPE.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "DefaultSigpipe.h"
#include "delivery/posix/PosixNotification.h"

namespace {

using vexa::delivery::PostNotificationToDescriptor;
using vexa::testing::DefaultSigpipe;

// Widens through intptr_t so that the integer has a pointer's size and -1 keeps its sign.
VEXA_HWND Handle(int fd) { return reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(fd)); }

// F_SETFL replaces the status flags, so the present ones are read first and only O_NONBLOCK
// changes. A failed ASSERT leaves this helper, not the test that called it.
void SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    ASSERT_EQ(fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK), 0);
}

// Everything readable now, without waiting.
std::vector<uint8_t> ReadAvailable(int fd) {
    // The descriptor stays non-blocking after the call.
    SetNonBlocking(fd, true);
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    // read gives -1 once an open pipe is empty and 0 once its last writer is closed; either ends
    // the loop.
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// The 32-bit value 0x00007B77, lowest byte first.
const std::vector<uint8_t> kMessage = {0x77, 0x7B, 0x00, 0x00};

// Gives each test its own pipe. An end of -1 is not open: a test that closes an end itself must
// store -1 there, or TearDown would close that number a second time, when it may belong to another
// descriptor.
class PosixNotification : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(ends_), 0); }
    void TearDown() override {
        for (int fd : ends_) {
            if (fd >= 0) close(fd);
        }
    }
    // Returned by reference so that a test can mark the end as closed.
    int& reader() { return ends_[0]; }
    int& writer() { return ends_[1]; }

private:
    int ends_[2] = {-1, -1};
};

TEST_F(PosixNotification, FourBytesLittleEndianIntoAPipe) {
    PostNotificationToDescriptor(Handle(writer()));
    PostNotificationToDescriptor(Handle(writer()));
    std::vector<uint8_t> twice = kMessage;
    twice.insert(twice.end(), kMessage.begin(), kMessage.end());
    EXPECT_EQ(ReadAvailable(reader()), twice);
}

TEST_F(PosixNotification, FullPipeDropsTheMessageWithoutBlocking) {
    // Only for the filling: on a blocking descriptor the write that finds the pipe full would hang
    // the test.
    SetNonBlocking(writer(), true);
    const std::vector<uint8_t> filler(4096, 0xEE);
    size_t filled = 0;
    ssize_t put;
    while ((put = write(writer(), filler.data(), filler.size())) > 0) filled += static_cast<size_t>(put);
    // Single bytes find room in a partly filled last buffer.
    while (write(writer(), filler.data(), 1) == 1) ++filled;
    // The application's descriptor is a blocking one: the post must not wait.
    SetNonBlocking(writer(), false);
    PostNotificationToDescriptor(Handle(writer()));
    // Exactly the filler's length: not even a part of the message went in.
    EXPECT_EQ(ReadAvailable(reader()).size(), filled);
}

TEST_F(PosixNotification, ClosedReaderRaisesNoSigpipe) {
    const DefaultSigpipe sigpipe;
    ASSERT_TRUE(sigpipe.Set());
    // With its only read end closed, a write to the pipe is what raises SIGPIPE.
    close(reader());
    reader() = -1;
    PostNotificationToDescriptor(Handle(writer()));
    EXPECT_FALSE(DefaultSigpipe::Pending());
}

TEST_F(PosixNotification, HandleZeroAndNegativeAreNoTarget) {
    // Standard input becomes the pipe: descriptor 0 must still not be written.
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    // dup2 returns the new descriptor, so 0 is success here.
    ASSERT_EQ(dup2(writer(), 0), 0);
    PostNotificationToDescriptor(Handle(0));
    PostNotificationToDescriptor(Handle(-1));
    // Standard input is put back before the check, as the tests that follow run in the same
    // process.
    dup2(savedInput, 0);
    close(savedInput);
    EXPECT_TRUE(ReadAvailable(reader()).empty());
}

TEST_F(PosixNotification, ClosedDescriptorIsIgnored) {
    const int fd = writer();
    close(fd);
    writer() = -1;
    // Nothing is opened since the close, so the number still names no descriptor.
    PostNotificationToDescriptor(Handle(fd));
    EXPECT_TRUE(ReadAvailable(reader()).empty());
}

TEST(PosixNotificationSocket, SocketReceivesTheMessageAndAFullOneDropsIt) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    PostNotificationToDescriptor(Handle(pair[0]));
    // Reading also empties the socket, so the count further down is of filler alone.
    EXPECT_EQ(ReadAvailable(pair[1]), kMessage);

    SetNonBlocking(pair[0], true);
    const std::vector<uint8_t> filler(4096, 0xEE);
    size_t filled = 0;
    ssize_t put;
    while ((put = send(pair[0], filler.data(), filler.size(), 0)) > 0) filled += static_cast<size_t>(put);
    while (send(pair[0], filler.data(), 1, 0) == 1) ++filled;
    // Blocking again, so that a post which waited for room would hang here.
    SetNonBlocking(pair[0], false);
    PostNotificationToDescriptor(Handle(pair[0]));
    EXPECT_EQ(ReadAvailable(pair[1]).size(), filled);

    // A peer that has gone raises no SIGPIPE either.
    close(pair[1]);
    // There is nothing to compare: where SIGPIPE has its default action, raising it would end the
    // test process at this line.
    PostNotificationToDescriptor(Handle(pair[0]));
    close(pair[0]);
}

}  // namespace
