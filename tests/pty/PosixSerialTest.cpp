// The POSIX serial backend on a real pseudo-terminal: device mapping, raw
// 8N1 line, exclusive use, no controlling terminal, bounded writes, a
// hang-up that reads as silence and ends a wait as gone, and the wait's
// wake-up threshold as the terminal holds it.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "Units.h"

#include "link/SerialLink.h"
#include "platform/Platform.h"

namespace {

using vexa::testing::kNoPortName;

using vexa::platform::InputWait;
using vexa::platform::Native;
using vexa::platform::SerialHandle;

// A pseudo-terminal whose slave is port 3 for the library.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        path_ = ptsname(master_);
        setenv("VEXA_COM3", path_.c_str(), 1);
    }
    ~PseudoTerminal() {
        if (master_ >= 0) close(master_);
        unsetenv("VEXA_COM3");
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& path() const { return path_; }
    void Hangup() {
        close(master_);
        master_ = -1;
    }
    // Reads what the slave side wrote, waiting up to about a second per byte.
    std::vector<uint8_t> ReadMaster(size_t count) {
        std::vector<uint8_t> bytes;
        for (int idle = 0; bytes.size() < count && idle < 100;) {
            uint8_t buffer[512];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) {
                bytes.insert(bytes.end(), buffer, buffer + got);
                idle = 0;
            } else {
                ++idle;
                usleep(10000);
            }
        }
        return bytes;
    }

private:
    int master_ = -1;
    std::string path_;
};

int Descriptor(SerialHandle handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

// Far beyond any wait of these tests: only input or a hang-up ends it.
constexpr VEXA_ULONG kNoDeadline = 600000;

// The wake-up threshold the terminal holds, as its master sees it (a
// pseudo-terminal's master reads its slave's settings).
struct Threshold {
    cc_t vmin;
    cc_t vtime;
    bool operator==(const Threshold& other) const { return vmin == other.vmin && vtime == other.vtime; }
};
Threshold ThresholdOf(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return {0xFF, 0xFF};
    return {settings.c_cc[VMIN], settings.c_cc[VTIME]};
}

// Waits on another thread until `bytesWanted` are queued, with no deadline
// to end it; Outcome() joins it.
class WaitOnTheSide {
public:
    WaitOnTheSide(SerialHandle device, int bytesWanted)
        : waiter_([this, device, bytesWanted] {
              outcome_ = Native().SerialWaitForInput(device, bytesWanted, kNoDeadline);
          }) {}
    ~WaitOnTheSide() {
        if (waiter_.joinable()) waiter_.join();
    }
    InputWait Outcome() {
        waiter_.join();
        return outcome_;
    }

private:
    InputWait outcome_ = vexa::platform::kWaitOver;
    std::thread waiter_;
};

SerialHandle OpenPort3() {
    SerialHandle device = Native().SerialOpen(kNoPortName, 3);
    if (device != nullptr && !Native().SerialConfigure(device, 9600)) {
        Native().SerialClose(device);
        return nullptr;
    }
    return device;
}

// Reads `count` bytes through the backend, polling as the library does.
std::vector<uint8_t> ReadBackend(SerialHandle device, size_t count) {
    std::vector<uint8_t> bytes;
    for (int idle = 0; bytes.size() < count && idle < 200;) {
        uint8_t buffer[512];
        const int32_t queued = Native().SerialQueued(device);
        const int32_t got = queued > 0 ? Native().SerialRead(device, buffer, sizeof buffer) : 0;
        if (got > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
            idle = 0;
        } else {
            ++idle;
            usleep(5000);
        }
    }
    return bytes;
}

TEST(PosixSerial, Com3MapsToTheEnvironmentVariable) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().empty());
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    Native().SerialClose(device);
    setenv("VEXA_COM3", "/nonexistent/serial-device", 1);
    EXPECT_EQ(Native().SerialOpen(kNoPortName, 3), nullptr);
}

// A name given opens that device, before VEXA_COM3, its units taken as
// UTF-8: here a symbolic link with a name beyond ASCII, as by-id names may
// have. Half a surrogate pair has no UTF-8 form: refused, never replaced.
TEST(PosixSerial, NamedDeviceOpensByItsPathInUtf8) {
    PseudoTerminal pty;
    const vexa::testing::ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string link = folder.Path("Ger\xC3\xA4t-\xE2\x82\xAC");
    ASSERT_EQ(symlink(pty.path().c_str(), link.c_str()), 0);
    setenv("VEXA_COM3", "/nonexistent/serial-device", 1);
    vexa::testing::Text16 name = vexa::testing::Units(folder.Path("Ger"));
    name += vexa::testing::Text16{0x00E4, 't', '-', 0x20AC};

    SerialHandle device = Native().SerialOpen(name.c_str(), 3);
    ASSERT_NE(device, nullptr) << strerror(errno);
    const int observer = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_TRUE(observer < 0 || flock(observer, LOCK_EX | LOCK_NB) != 0) << "the terminal was not the one opened";
    if (observer >= 0) close(observer);
    Native().SerialClose(device);

    for (const vexa::testing::Text16& broken :
         {name + vexa::testing::Text16{0xD83D}, vexa::testing::Text16{0xDE00} + name}) {
        errno = 0;
        EXPECT_EQ(Native().SerialOpen(broken.c_str(), 3), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(PosixSerial, LineIsRaw8N1At9600WithoutFlowControl) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    termios line{};
    ASSERT_EQ(tcgetattr(Descriptor(device), &line), 0);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
    Native().SerialClose(device);
}

TEST(PosixSerial, EveryByteValuePassesUnchangedBothWays) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);

    ASSERT_EQ(write(pty.master(), all.data(), all.size()), 256);
    EXPECT_EQ(ReadBackend(device, 256), all);

    for (uint8_t value : all) ASSERT_TRUE(Native().SerialWriteByte(device, value));
    EXPECT_EQ(pty.ReadMaster(256), all);
    Native().SerialClose(device);
}

TEST(PosixSerial, ExclusiveWhileOpenAndReleasedOnClose) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    // A second descriptor on the same terminal to ask from outside.
    const int observer = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(observer, 0);  // root may open an exclusive terminal; others get EBUSY
    int exclusive = 0;
    ASSERT_EQ(ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    Native().SerialClose(device);
    ASSERT_EQ(ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(observer);
}

// TIOCEXCL does not keep root out; the lock binds every program of every
// user, as it does between serial tools.
TEST(PosixSerial, SecondOpenerFindsThePortBusyEvenAsRoot) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    errno = 0;
    EXPECT_EQ(Native().SerialOpen(kNoPortName, 3), nullptr);
    EXPECT_EQ(errno, EBUSY);
    const int other = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0) {  // as root; any other user's open fails outright
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    }
    Native().SerialClose(device);
    device = OpenPort3();
    EXPECT_NE(device, nullptr);
    Native().SerialClose(device);
}

// Cut to the path buffer, a longer value can name another device: here
// the terminal itself, behind a run of slashes.
TEST(PosixSerial, DevicePathThatDoesNotFitIsRefused) {
    PseudoTerminal pty;
    std::string path(4095 - pty.path().size(), '/');
    path += pty.path() + "-not-this-one";
    setenv("VEXA_COM3", path.c_str(), 1);
    errno = 0;
    EXPECT_EQ(Native().SerialOpen(kNoPortName, 3), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    const int observer = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(observer, 0);
    int exclusive = 1;
    ASSERT_EQ(ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(observer);
}

TEST(PosixSerial, OpeningNeverMakesItTheControllingTerminal) {
    PseudoTerminal pty;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A session leader without a terminal would acquire the first one it
        // opens, unless the open says otherwise.
        setsid();
        SerialHandle device = OpenPort3();
        if (device == nullptr) _exit(2);
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(tty < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixSerial, OpenDiscardsWhatWasQueuedBefore) {
    PseudoTerminal pty;
    // A second slave descriptor keeps the terminal's input queue alive.
    const int keeper = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(keeper, 0);
    termios raw{};
    tcgetattr(keeper, &raw);
    cfmakeraw(&raw);
    tcsetattr(keeper, TCSANOW, &raw);
    const uint8_t stale[] = {0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2C};
    ASSERT_EQ(write(pty.master(), stale, sizeof stale), 6);
    for (int i = 0; i < 100; ++i) {
        int queued = 0;
        ioctl(keeper, FIONREAD, &queued);
        if (queued == 6) break;
        usleep(5000);
    }
    vexa::SerialLink link;
    ASSERT_EQ(link.Open(kNoPortName, 3, 9600), 1);
    uint8_t buffer[16];
    EXPECT_EQ(link.Read(buffer, 16), 0);
    link.Close();
    close(keeper);
}

TEST(PosixSerial, HangUpReadsAsNothingQueuedAndRaisesNoSignal) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    struct sigaction previous {};
    struct sigaction count {};
    static volatile sig_atomic_t hangups = 0;
    count.sa_handler = [](int) { hangups = hangups + 1; };
    sigaction(SIGHUP, &count, &previous);
    pty.Hangup();
    uint8_t buffer[16];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Native().SerialQueued(device), 0);
        EXPECT_EQ(Native().SerialRead(device, buffer, 16), 0);
    }
    Native().SerialWriteByte(device, 0x00);  // may fail; must return
    Native().SerialClose(device);
    sigaction(SIGHUP, &previous, nullptr);
    EXPECT_EQ(hangups, 0);
}

TEST(PosixSerial, WritesGiveUpWhenNobodyReads) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    // Nobody reads the master: the output queue fills, then a write must
    // fail after its bounded wait instead of blocking.
    bool gaveUp = false;
    int written = 0;
    for (; written < 1 << 20 && !gaveUp; ++written) gaveUp = !Native().SerialWriteByte(device, 0x55);
    EXPECT_TRUE(gaveUp);
    // What is still queued is dropped, so that it cannot reach the engine
    // later as the fragment of a packet (a terminal keeps what its master
    // side has already taken).
    Native().SerialDiscardOutput(device);
    ASSERT_EQ(fcntl(pty.master(), F_SETFL, O_NONBLOCK), 0);
    size_t later = 0;
    uint8_t buffer[4096];
    for (ssize_t got; (got = read(pty.master(), buffer, sizeof buffer)) > 0;) later += static_cast<size_t>(got);
    EXPECT_LT(later, static_cast<size_t>(written) / 2);
    Native().SerialClose(device);
}

// While a wait runs, the terminal's wake-up threshold (VMIN) is the bytes
// wanted, at most 255 (a count of fewer than one is one), with VTIME 0: poll
// wakes once they are all queued. The bytes end the wait; a row's threshold
// is another than the one before it, so that it is seen set by its own wait.
TEST(PosixSerial, WaitHoldsTheBytesWantedAsTheTerminalsWakeUpThreshold) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    struct Row {
        int wanted;
        cc_t threshold;
    };
    const Row rows[] = {{1, 1}, {6, 6}, {300, 255}, {200, 200}, {0, 1}, {255, 255}, {22, 22}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        WaitOnTheSide wait(device, row.wanted);
        const Threshold wanted{row.threshold, 0};
        bool seen = false;
        for (int round = 0; round < 10000 && !seen; ++round) {
            seen = ThresholdOf(pty.master()) == wanted;
            if (!seen) usleep(1000);
        }
        EXPECT_TRUE(seen) << "VMIN " << int(ThresholdOf(pty.master()).vmin) << ", VTIME "
                          << int(ThresholdOf(pty.master()).vtime);
        const std::vector<uint8_t> bytes(row.threshold, 0x5A);
        ASSERT_EQ(write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(wait.Outcome(), vexa::platform::kInputQueued);
        EXPECT_EQ(ReadBackend(device, bytes.size()), bytes);
    }
    Native().SerialClose(device);
}

// Whatever threshold a wait left, a read takes what is queued and returns
// at once: the descriptor never blocks.
TEST(PosixSerial, ReadsNeverBlockWhateverTheThresholdHolds) {
    PseudoTerminal pty;
    SerialHandle device = OpenPort3();
    ASSERT_NE(device, nullptr);
    const int fd = Descriptor(device);
    EXPECT_EQ(Native().SerialWaitForInput(device, 200, 1), vexa::platform::kWaitOver);
    ASSERT_EQ(ThresholdOf(fd), (Threshold{200, 0}));
    ASSERT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    uint8_t buffer[200];
    EXPECT_EQ(Native().SerialRead(device, buffer, 200), 0);
    const uint8_t three[] = {1, 2, 3};
    ASSERT_EQ(write(pty.master(), three, 3), 3);
    for (int round = 0; round < 1000 && Native().SerialQueued(device) < 3; ++round) usleep(1000);
    ASSERT_EQ(Native().SerialQueued(device), 3);
    EXPECT_EQ(Native().SerialRead(device, buffer, 200), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), std::vector<uint8_t>(three, three + 3));
    EXPECT_EQ(Native().SerialRead(device, buffer, 200), 0);
    Native().SerialClose(device);
}

// A terminal that hangs up (its master closed) is gone: a wait says so at
// once, whether it was waiting already or starts after, with bytes queued
// before the hang-up or none (a hung-up terminal keeps none), and so does
// every wait after it.
TEST(PosixSerial, HangUpEndsAWaitAsGone) {
    struct Row {
        const char* legend;
        bool waitingAlready;
        std::vector<uint8_t> queued;
    };
    const Row rows[] = {
        {"while it waits", true, {}},
        {"before it waits", false, {}},
        {"before it waits, bytes queued", false, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        PseudoTerminal pty;
        SerialHandle device = OpenPort3();
        ASSERT_NE(device, nullptr);
        if (!row.queued.empty()) {
            ASSERT_EQ(write(pty.master(), row.queued.data(), row.queued.size()),
                      static_cast<ssize_t>(row.queued.size()));
        }
        if (row.waitingAlready) {
            WaitOnTheSide wait(device, 10);
            for (int round = 0; round < 10000 && ThresholdOf(pty.master()).vmin != 10; ++round) usleep(1000);
            pty.Hangup();
            EXPECT_EQ(wait.Outcome(), vexa::platform::kDeviceGone);
        } else {
            pty.Hangup();
            EXPECT_EQ(Native().SerialWaitForInput(device, 10, kNoDeadline), vexa::platform::kDeviceGone);
        }
        EXPECT_TRUE(Native().SerialGone(device));
        EXPECT_EQ(Native().SerialWaitForInput(device, 1, kNoDeadline), vexa::platform::kDeviceGone);
        Native().SerialClose(device);
    }
}

}  // namespace
