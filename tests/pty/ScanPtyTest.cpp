// Scans over a real pseudo-terminal: the shared library, called through its
// exported interface only, on one side; the virtual engine on the other.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VexaDecodeApi.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::sim::Barcode;
using vexa::sim::Bytes;
using vexa::sim::Fault;
using vexa::sim::Milliseconds;
using vexa::sim::VirtualEngine;
using Units = std::u16string;

// Bounds for waits on the engine's thread, generous for a loaded machine.
const Milliseconds kPatience{10000};

Units Widened(const Bytes& bytes) { return Units(bytes.begin(), bytes.end()); }
Units Widened(const std::string& text) { return Units(text.begin(), text.end()); }
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Narrow(const VEXA_WCHAR* units) {
    std::string text;
    for (; *units != 0; ++units) text += static_cast<char>(*units);
    return text;
}

DECODE_RESULT Result() {
    DECODE_RESULT result;
    EXPECT_EQ(Vexa_Decode_GetResult(&result), 1);
    return result;
}

class PtyScan : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(engine.Start(&error)) << error;
        ASSERT_TRUE(InitOn(engine.Path()));
    }
    void TearDown() override {
        Vexa_Decode_DeInit();
        unsetenv("VEXA_COM3");
    }
    // The decode goes by window message without a target, which needs no
    // desktop: these scans are about the line (keys: tests/desktop).
    static bool InitOn(const std::string& path) {
        setenv("VEXA_COM3", path.c_str(), 1);
        return Vexa_Decode_Init(1) == 1 && Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE) == 1;
    }
    // A bar code the engine sends as soon as it has acknowledged start decode.
    void Queue(uint8_t codeType, const Bytes& data) {
        engine.QueueBarcode(Barcode{codeType, data, Milliseconds{0}});
    }

    VirtualEngine engine;
};

TEST_F(PtyScan, LongestDecodePacedAt9600Baud) {
    // 257 bytes take about 270 ms on the line: the packet spans several polls.
    Bytes data;
    for (int i = 0; i < 250; ++i) data.push_back(static_cast<uint8_t>(0x20 + i % 95));
    Queue(0x1C, data);  // QR Code
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    const DECODE_RESULT result = Result();
    EXPECT_EQ(Units(result.Data), Widened(data));
    EXPECT_EQ(Units(result.RawData), Widened(data));
    EXPECT_EQ(result.DataLength, 251);
    EXPECT_EQ(result.SymbologyId, 36u);
    EXPECT_EQ(Narrow(result.SymbologyName), "QR Code");
    EXPECT_TRUE(engine.WaitForHostAcknowledgements(1, kPatience));
}

TEST_F(PtyScan, OneOfEverySymbology) {
    for (VEXA_ULONG id = 0; id < 47; ++id) {
        VEXA_WCHAR name[64] = {};
        ASSERT_EQ(Vexa_Decode_SymGetName(id, name), 1);
        SCOPED_TRACE(Narrow(name));
        const auto codeType = vexa::sim::CodeTypeForName(Narrow(name));
        ASSERT_TRUE(codeType.has_value());
        const std::string data = "ID-" + std::to_string(id);
        Queue(*codeType, BytesOf(data));
        ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
        const DECODE_RESULT result = Result();
        EXPECT_EQ(result.SymbologyId, id);
        EXPECT_EQ(Units(result.SymbologyName), Units(name));
        EXPECT_EQ(Units(result.Data), Widened(data));
        EXPECT_NE(result.CodeIdChar, 0);
    }
    EXPECT_TRUE(engine.WaitForHostAcknowledgements(47, kPatience));
}

TEST_F(PtyScan, WindowMessageToAPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE), 1);
    ASSERT_EQ(Vexa_Decode_SetResultTarget(reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(ends[1]))), 1);
    Queue(0x03, BytesOf("HELLO-42"));
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    // Posted before the scan call returned.
    pollfd ready{ends[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 0), 1);
    uint8_t message[8] = {};
    EXPECT_EQ(read(ends[0], message, sizeof message), 4);
    EXPECT_EQ(Bytes(message, message + 4), (Bytes{0x77, 0x7B, 0x00, 0x00}));
    EXPECT_EQ(Units(Result().Data), Widened("HELLO-42"));
    close(ends[0]);
    close(ends[1]);
}

TEST_F(PtyScan, FaultsOfTheEngine) {
    struct Row {
        Fault fault;
        int decoded;
    };
    const Row rows[] = {
        {Fault::Split, 1},        {Fault::BackToBack, 1}, {Fault::DecodeBehindAck, 1},
        {Fault::BadChecksum, 0},  {Fault::Garbage, 0},
    };
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(3000), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(vexa::sim::FaultName(row.fault));
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        engine.ResetObservations();
        engine.InjectFault(row.fault);
        Queue(0x01, BytesOf("FAULT-" + std::string(vexa::sim::FaultName(row.fault))));
        EXPECT_EQ(Vexa_Decode_Trigger(1), row.decoded);
        if (row.decoded == 1) {
            EXPECT_EQ(Units(Result().Data), Widened("FAULT-" + std::string(vexa::sim::FaultName(row.fault))));
        } else {
            EXPECT_NE(Units(Result().Data), Widened("FAULT-" + std::string(vexa::sim::FaultName(row.fault))));
        }
        // Whatever the last scan left on the line, the next one gets its own decode.
        ASSERT_TRUE(engine.WaitForIdle(kPatience));
        Queue(0x01, BytesOf("NEXT"));
        EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
        EXPECT_EQ(Units(Result().Data), Widened("NEXT"));
    }
}

TEST_F(PtyScan, VanishedEngineEndsTheScanAtItsTimeOutAndInitRecovers) {
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(1000), 1);
    engine.InjectFault(Fault::Vanish);
    Queue(0x03, BytesOf("GONE-HALFWAY"));
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);  // nothing blocks, nothing crashes

    EXPECT_EQ(Vexa_Decode_DeInit(), 1);
    std::string error;
    ASSERT_TRUE(engine.Reopen(&error)) << error;
    ASSERT_TRUE(InitOn(engine.Path()));
    Queue(0x03, BytesOf("BACK"));
    EXPECT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Units(Result().Data), Widened("BACK"));
}

}  // namespace
