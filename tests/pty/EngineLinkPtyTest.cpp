// The library's commands over a real pseudo-terminal, with the virtual
// engine on the other side.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "VexaDecodeApi.h"
#include "EnginePty.h"
#include "exports/GlobalState.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::sim::Bytes;
using vexa::sim::Fault;
using vexa::sim::Milliseconds;
using vexa::sim::VirtualEngine;

using vexa::testing::kPatience;

// On the library's static copy, reset around each test.
class EngineLink : public ::testing::Test {
protected:
    void SetUp() override {
        vexa::ResetState();
        std::string error;
        ASSERT_TRUE(line.Start(&error)) << error;
    }
    void TearDown() override { vexa::ResetState(); }
    // The packets the engine received with this opcode.
    std::vector<Bytes> Received(uint8_t opcode) const {
        std::vector<Bytes> found;
        for (const Bytes& packet : engine.ReceivedPackets()) {
            if (packet.size() > 1 && packet[1] == opcode) found.push_back(packet);
        }
        return found;
    }

    vexa::testing::EnginePty line;
    VirtualEngine& engine = line.engine;
};

// Two parameter sends: packet mode for good (status 08), then the scan
// time-out for now (status 00), parameter 88 = 99 tenths of a second.
TEST_F(EngineLink, InitPutsTheEngineIntoPacketModeAndSendsTheScanTimeOut) {
    EXPECT_FALSE(engine.State().packetMode);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_TRUE(engine.State().packetMode);
    EXPECT_EQ(Received(0xC6), (std::vector<Bytes>{{0x07, 0xC6, 0x04, 0x08, 0xFF, 0xEE, 0x01, 0xFD, 0x39},
                                                  {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x63, 0xFD, 0x45}}));
}

TEST_F(EngineLink, CommandsChangeWhatTheEngineDoes) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    // Init leaves the engine's scan as long as the library's wait.
    EXPECT_EQ(engine.State().scanTimeoutTenths, 99);
    EXPECT_EQ(Vexa_Decode_SetEnable(0), 1);
    EXPECT_FALSE(engine.State().scanEnabled);
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 1);
    EXPECT_TRUE(engine.State().scanEnabled);
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(2500), 1);
    EXPECT_EQ(engine.State().scanTimeoutTenths, 25);
    EXPECT_EQ(Received(vexa::kOpcodeParameterSend).back(),
              (Bytes{0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x19, 0xFD, 0x8F}));
    // Below the engine's half a second: its shortest, and the library
    // keeps what it was given.
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(200), 1);
    EXPECT_EQ(engine.State().scanTimeoutTenths, 5);
    VEXA_ULONG kept = 0;
    EXPECT_EQ(Vexa_Decode_GetScanTimeout(&kept), 1);
    EXPECT_EQ(kept, 200u);
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(2500), 1);
    // The defaults would leave the engine in bare data, where no scan works:
    // packet mode and the library's time-out come back right behind them.
    EXPECT_EQ(Vexa_Decode_SetFactoryDefault(), 1);
    EXPECT_TRUE(engine.State().packetMode);
    EXPECT_EQ(engine.State().scanTimeoutTenths, 25);
    EXPECT_EQ(Received(vexa::kOpcodeFactoryDefaults).size(), 1u);
    // Init's two, the three time-outs, and the two that follow the defaults.
    EXPECT_EQ(Received(vexa::kOpcodeParameterSend).size(), 7u);
}

// Only a whole acknowledgement packet acknowledges: not a refusal whose
// checksum ends in D0, not a refusal with a noise byte behind it (each a
// refusal, of a cause that denies), and not the random bytes a line at the
// wrong speed makes of a reply (before, Init took 27 of 40 such replies for
// an acknowledgement), which say that no valid reply came.
TEST_F(EngineLink, RefusalsAndNoiseNeverPassForAnAcknowledgement) {
    for (const Fault fault : {Fault::Refusal, Fault::RefusalNoise}) {
        SCOPED_TRACE(vexa::sim::FaultName(fault));
        engine.InjectFault(fault);
        errno = 0;
        EXPECT_EQ(Vexa_Decode_Init(1), 0);
        EXPECT_EQ(errno, EPERM);
    }
    engine.InjectFault(Fault::WrongBaud, vexa::sim::FaultScope::Always);
    int acknowledged = 0;
    int noValidReply = 0;
    for (int reply = 0; reply < 40; ++reply) {
        errno = 0;
        acknowledged += Vexa_Decode_Init(1);
        noValidReply += errno == EPROTO ? 1 : 0;
    }
    EXPECT_EQ(acknowledged, 0);
    EXPECT_EQ(noValidReply, 40);
    // 260 bytes take longer on the line than a command does: let the last
    // of them go out before the line is right again.
    engine.ClearFault(Fault::WrongBaud);
    ASSERT_TRUE(engine.WaitForIdle(kPatience));
    EXPECT_EQ(Vexa_Decode_Init(1), 1);
}

TEST_F(EngineLink, MissingAcknowledgementFailsAndTheNextCommandWorks) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    engine.InjectFault(Fault::NoAck);
    EXPECT_EQ(Vexa_Decode_SetEnable(0), 0);
    EXPECT_FALSE(engine.State().scanEnabled);  // the engine acted, it only kept quiet
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 1);
}

TEST_F(EngineLink, LateAcknowledgementDoesNotPassForTheNextCommand) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    vexa::sim::FaultSettings late;
    late.lateAck = Milliseconds{600};
    engine.SetFaultSettings(late);
    const uint64_t acknowledged = engine.GetCounters().acknowledgementsSent;
    engine.InjectFault(Fault::LateAck);
    EXPECT_EQ(Vexa_Decode_SetEnable(0), 0);
    // The late reply is on the line now; the next command, which the engine
    // does not answer, must not take it for its own.
    ASSERT_TRUE(engine.WaitFor(
        [&](const vexa::sim::Snapshot& now) {
            return now.counters.acknowledgementsSent > acknowledged && !now.state.outputPending;
        },
        kPatience));
    engine.InjectFault(Fault::NoAck);
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(Vexa_Decode_SetFactoryDefault(), 1);
}

TEST_F(EngineLink, DeInitClosesAndInitReopens) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(Vexa_Decode_DeInit(), 1);
    EXPECT_EQ(Vexa_Decode_DeInit(), 0);
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 1);
}

TEST_F(EngineLink, InitFailsWithNoDeviceAndWritesNothing) {
    setenv("VEXA_COM3", "/nonexistent/tty", 1);
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(engine.GetCounters().bytesReceived, 0u);
}

// An application that unloads the library without DeInit leaves no device
// open or locked: the state's destructor closes the link.
TEST_F(EngineLink, UnloadClosesTheLink) {
    void* library = dlopen(VEXA_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<int (*)(int)>(dlsym(library, "Vexa_Decode_Init"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(1), 1);
    const int observer = open(engine.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(observer, 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ASSERT_EQ(dlclose(library), 0);
    ASSERT_EQ(ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(observer);
}

}  // namespace
