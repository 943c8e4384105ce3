// Scans through the exported interface against the virtual engine on a
// pseudo-terminal, delivered as keys: into an Xvfb of the test's own, where
// an X client sees the decode typed; and with no display, where the scan
// fails and the decode is denied.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Desktop.h"
#include "EnginePty.h"
#include "Packets.h"
#include "Units.h"
#include "VexaDecodeApi.h"

namespace vexa::testing::desktop {
namespace {

using packets::BytesOf;
using sim::Barcode;
using sim::Bytes;
using sim::Milliseconds;

bool MarkedAsResent(const Bytes& packet) {
    return packet.size() > kStatusOffset && (packet[kStatusOffset] & kStatusRetransmit) != 0;
}

class DesktopScan : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(line.Start(&error)) << error;
        ASSERT_TRUE(line.OpenLibrary());
        ASSERT_EQ(Vexa_Decode_SetResultType(RESULT_TYPE_KEYBOARD), 1);
        ASSERT_EQ(Vexa_Decode_SetSuffix(reinterpret_cast<const VEXA_WCHAR*>(u"\t")), 1);
        line.engine.QueueBarcode(Barcode{0x03, BytesOf("HELLO-42/a:b.c"), Milliseconds{0}});
    }

    EnginePty line;
};

// The same, with an Xvfb of the test's own and an X client that has the
// focus and records what it is typed.
class DesktopScanOnDisplay : public DesktopScan {
protected:
    void SetUp() override {
        if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        DesktopScan::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(display.Start(&error)) << error;
        ASSERT_TRUE(client.Start(&error)) << error;
    }

    VirtualDisplay display;
    RecordingClient client;
};

TEST_F(DesktopScanOnDisplay, TheDecodeIsTypedIntoTheFocusedWindow) {
    // A success sound that is missing plays nothing and fails nothing.
    ASSERT_EQ(Vexa_Decode_SetBeepSuccessFile(reinterpret_cast<const VEXA_WCHAR*>(u"/nonexistent/ok.wav")), 1);
    ASSERT_EQ(Vexa_Decode_SetPrefix(reinterpret_cast<const VEXA_WCHAR*>(u"\u20ac")), 1);

    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(client.WaitForTyped("\xE2\x82\xAC" "HELLO-42/a:b.c\t"), "\xE2\x82\xAC" "HELLO-42/a:b.c\t");
    EXPECT_EQ(Text16(Result().Data), Units("HELLO-42/a:b.c"));
    EXPECT_TRUE(line.engine.WaitForHostAcknowledgements(1, kPatience));
}

// A QR code carrying UTF-8, with bytes of no valid sequence among them:
// a stray continuation byte, a sequence cut short, an overlong form.
const Bytes kUtf8Data = {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xA9, 0xC3, 'A', 0xC0, 0xAF};
// What it is as text: é € 😀, then each invalid byte as the character of its
// value: © Ã A À ¯.
const char kUtf8Text[] = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\xA9\xC3\x83" "A" "\xC3\x80\xC2\xAF";

class DesktopUtf8Scan : public DesktopScanOnDisplay {
protected:
    void SetUp() override {
        DesktopScanOnDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        line.engine.ClearQueue();
        line.engine.QueueBarcode(Barcode{0x1C, kUtf8Data, Milliseconds{0}});
        ASSERT_EQ(Vexa_Decode_SetTextEncoding(VEXA_TEXT_UTF8), 1);
    }
};

TEST_F(DesktopUtf8Scan, TheTextAsEncodedIsTypedAndTheRecordKeepsTheBytes) {

    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    const std::string typed = std::string(kUtf8Text) + "\t";
    EXPECT_EQ(client.WaitForTyped(typed), typed);
    EXPECT_EQ(Text16(Result().RawData), Units(kUtf8Data));
}

TEST_F(DesktopUtf8Scan, TheTextAsEncodedIsOnTheClipboard) {
    ASSERT_EQ(Vexa_Decode_SetResultType(RESULT_TYPE_CLIPBOARD), 1);

    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(client.Paste(), std::string(kUtf8Text) + "\t");
}

TEST_F(DesktopScan, WithNoDisplayTheScanFailsAndTheDecodeIsDenied) {
    ScopedVariable display("DISPLAY", std::nullopt);
    ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    errno = 0;
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    EXPECT_EQ(errno, EDESTADDRREQ) << "nowhere to deliver, said as such";
    // The record keeps the decode that could not be delivered.
    EXPECT_EQ(Text16(Result().Data), Units("HELLO-42/a:b.c"));
    ASSERT_TRUE(line.engine.WaitForIdle(kPatience));
    EXPECT_EQ(line.engine.HostAcknowledgements(), 0u);
    // Denied, so the engine drops it rather than send it into the next scan.
    const sim::Counters counters = line.engine.GetCounters();
    EXPECT_EQ(counters.packetsDropped, 1u);
    EXPECT_EQ(counters.resends, 0u);
}

// The longest decode, every byte a character on no key of the map: seconds
// of typing, batch after batch of spare keycodes. The engine hears its
// answer while the keys still go, long before its patience (2 s) would run
// out, so it has nothing to send again; the text is typed once, exactly,
// and the next scan types its own decode only.
TEST_F(DesktopScanOnDisplay, ALongDecodeOffTheKeymapIsAnsweredWhileItIsTypedAndTypedOnce) {
    Bytes longest;
    for (size_t i = 0; i < sim::kLongestBarcodeData; ++i) longest.push_back(static_cast<uint8_t>(0xA0 + i % 0x60));
    const size_t parts = (longest.size() + kLongestDecodeData - 1) / kLongestDecodeData;
    line.engine.ClearQueue();
    line.engine.QueueBarcode(Barcode{0x1C, longest, Milliseconds{0}});
    line.engine.QueueBarcode(Barcode{0x03, BytesOf("NEXT"), Milliseconds{0}});
    const std::string typed = Utf8(std::u16string(longest.begin(), longest.end()) + u"\t");

    // What the client had received when the engine had the answer to the
    // decode's last part.
    std::optional<std::string> typedWhenAnswered;
    std::thread watcher([&] {
        if (line.engine.WaitForHostAcknowledgements(parts, kPatience)) typedWhenAnswered = client.Typed();
    });
    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    watcher.join();
    EXPECT_EQ(Difference(client.WaitForTyped(typed), typed), "");
    ASSERT_TRUE(typedWhenAnswered.has_value());
    EXPECT_LT(typedWhenAnswered->size(), typed.size());
    EXPECT_EQ(Text16(Result().RawData), Units(longest));

    const sim::Counters counters = line.engine.GetCounters();
    EXPECT_EQ(counters.decodesSent, 1u);
    EXPECT_EQ(counters.HostAcknowledgements(), parts);  // each part answered once
    EXPECT_EQ(counters.receivedByOpcode[kOpcodeNegativeAcknowledge], 0u);
    EXPECT_EQ(counters.decodesAbandoned, 0u);
    EXPECT_EQ(counters.resends, 0u);
    const std::vector<Bytes> sent = line.engine.SentPackets();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), MarkedAsResent), 0) << "packets the engine sent again";

    ASSERT_EQ(Vexa_Decode_Trigger(1), 1);
    EXPECT_EQ(Difference(client.WaitForTyped(typed + "NEXT\t"), typed + "NEXT\t"), "");
}

}  // namespace
}  // namespace vexa::testing::desktop
