// The POSIX desktop backend, driven directly (the library's
// static copy): keys through XTest and the clipboard through xclip into an
// Xvfb of the test's own, read back by an X client as any client reads
// them; the clipboard through wl-copy (a stand-in on PATH); sounds through
// libcanberra into an ALSA file device; and nowhere to deliver.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Desktop.h"
#include "delivery/Desktop.h"

namespace vexa::testing::desktop {
namespace {

using delivery::Native;

const VEXA_WCHAR* Units(const std::u16string& text) { return reinterpret_cast<const VEXA_WCHAR*>(text.data()); }

using vexa::delivery::DeliveryOutcome;

// How a delivery went, and whether it went.
DeliveryOutcome TypeOutcome(const std::u16string& text) { return Native().TypeText(Units(text), text.size(), nullptr); }
DeliveryOutcome CopyOutcome(const std::u16string& text) { return Native().CopyToClipboard(Units(text), text.size()); }
bool Type(const std::u16string& text) { return TypeOutcome(text) == vexa::delivery::kDelivered; }
bool Copy(const std::u16string& text) { return CopyOutcome(text) == vexa::delivery::kDelivered; }

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// `count` distinct characters from `first` on, each twice.
std::u16string DistinctCharacters(char16_t first, int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += {static_cast<char16_t>(first + i), static_cast<char16_t>(first + i)};
    return text;
}

// `length` characters from U+00A0 to U+00FF over and over: none is on a US
// map, and every batch holds as many as the server has spare keycodes.
std::u16string OffTheKeymap(size_t length) {
    std::u16string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char16_t>(0xA0 + i % 0x60);
    return text;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        std::string error;
        ASSERT_TRUE(display.Start(&error)) << error;
        ASSERT_TRUE(client.Start(&error)) << error;
        before = ReadKeyboard();
        ASSERT_FALSE(before.map.empty());
    }

    // What holds after every delivery: no key down, the map as it was.
    void ExpectKeyboardAsBefore() {
        const KeyboardState after = ReadKeyboard();
        EXPECT_EQ(after.keysDown, std::vector<int>{});
        EXPECT_EQ(after.perKeycode, before.perKeycode);
        EXPECT_EQ(after.map, before.map);
    }

    VirtualDisplay display;
    RecordingClient client;
    KeyboardState before;
};

TEST_F(DesktopTest, KeysTypeTheTextIntoTheFocusedWindow) {
    // CR and LF type Return, which X clients read as CR; é is Latin-1 but
    // not on a US map, € is beyond Latin-1: both go through spare keys.
    const std::u16string text = u"HELLO-42 x-./:Zq\r\n\t\u00e9\u20ac~";
    ASSERT_TRUE(Type(text));
    EXPECT_EQ(client.WaitForTyped(Utf8(u"HELLO-42 x-./:Zq\r\r\t\u00e9\u20ac~")),
              Utf8(u"HELLO-42 x-./:Zq\r\r\t\u00e9\u20ac~"));
    ExpectKeyboardAsBefore();
}

TEST_F(DesktopTest, MoreMissingCharactersThanSpareKeysGoInBatches) {
    // 60 distinct Greek and Cyrillic letters (more than Xvfb's spare
    // keycodes), one beyond the Basic Multilingual Plane, keys between.
    const std::u16string text =
        DistinctCharacters(u'\u03b1', 25) + u"a-1" + DistinctCharacters(u'\u0430', 35) + u"\U0001F600.";
    ASSERT_TRUE(Type(text));
    EXPECT_EQ(client.WaitForTyped(Utf8(text)), Utf8(text));
    ExpectKeyboardAsBefore();
}

// Texts whose characters are on no key, each into a client of its own that
// takes the focus: every character through a spare keycode, batch after
// batch, and each arrives exactly.
TEST_F(DesktopTest, TextsOffTheKeymapArriveExactly) {
    std::u16string mixed;
    while (mixed.size() < 600) mixed += u"caf\u00e9 \u20ac12 \U0001F600 Gr\u00fc\u00dfe\r";
    const struct {
        const char* legend;
        std::u16string text;
    } rows[] = {
        {"300 characters off the keymap, U+00A0 to U+00FF over and over", OffTheKeymap(300)},
        {"3900, the longest decode", OffTheKeymap(3900)},
        {"\u00e9, \u20ac and a character beyond the Basic Multilingual Plane among keys of the map", mixed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.legend);
        RecordingClient receiver;
        std::string error;
        ASSERT_TRUE(receiver.Start(&error)) << error;
        ASSERT_TRUE(Type(row.text));
        const std::string expected = Utf8(row.text);
        EXPECT_EQ(Difference(receiver.WaitForTyped(expected), expected), "");
        ExpectKeyboardAsBefore();
    }
}

TEST_F(DesktopTest, ADisplayLostMidTextFailsTheDeliveryAndTheApplicationGoesOn) {
    // Batch after batch for seconds (1950 distinct CJK characters, each
    // twice); the server goes once the first keys have arrived. Xlib's own
    // handling would end the process here.
    std::thread stopper([this] {
        for (int waited = 0; waited < kPatienceMilliseconds; waited += 10) {
            const std::optional<std::string> typed = client.Typed();
            if (!typed || !typed->empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        display.Stop();
    });
    EXPECT_FALSE(Type(DistinctCharacters(u'\u4e00', 1950)));
    stopper.join();
    // Nothing more goes to DISPLAY: another test's Xvfb may have its number now.
}

TEST_F(DesktopTest, ClipboardHoldsTheTextAsUtf8UntilTheNextCopy) {
    const std::u16string first = u"Gr\u00fc\u00dfe \u20ac \U0001F600 -./:";
    ASSERT_TRUE(Copy(first));
    EXPECT_EQ(client.Paste(), Utf8(first));
    EXPECT_EQ(client.Paste(), Utf8(first));  // served for as long as it holds the clipboard

    std::u16string thousand;
    for (int i = 0; thousand.size() < 1000; ++i) {
        thousand += i % 10 == 9 ? u'\u00e9' : static_cast<char16_t>(u'0' + i % 10);
    }
    thousand.back() = u'$';
    ASSERT_EQ(thousand.size(), 1000u);
    ASSERT_TRUE(Copy(thousand));
    EXPECT_EQ(client.Paste(), Utf8(thousand));
    ExpectKeyboardAsBefore();
}

TEST_F(DesktopTest, OnWaylandWithXWaylandAFailedWlCopyLeavesTheClipboardToXclip) {
    TemporaryFolder bin;
    bin.Write("wl-copy", "#!/bin/sh\nexit 1\n", true);
    ScopedVariable path("PATH", bin.path() + ":" + getenv("PATH"));
    ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-vexa-test");
    ASSERT_TRUE(Copy(u"through xclip"));
    EXPECT_EQ(client.Paste(), "through xclip");
}

TEST_F(DesktopTest, WithoutXclipTheClipboardFails) {
    ASSERT_TRUE(Copy(u"before"));
    TemporaryFolder bin;
    ScopedVariable path("PATH", bin.path());
    EXPECT_FALSE(Copy(u"after"));
    EXPECT_EQ(client.Paste(), "before");
}

TEST(DesktopWithoutXTest, KeysFailAndTheMapIsUntouched) {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error, {"-extension", "XTEST"})) << error;
    const KeyboardState before = ReadKeyboard();
    EXPECT_FALSE(Type(u"a\u00e9"));
    EXPECT_EQ(ReadKeyboard().map, before.map);
}

TEST_F(DesktopTest, DeliveriesLeaveNoChildUnreaped) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Copy(u"copy " + std::u16string(1, static_cast<char16_t>(u'0' + i))));
        ASSERT_TRUE(Type(u"k\u00e9"));
    }
    EXPECT_EQ(client.Paste(), "copy 4");
    EXPECT_EQ(client.WaitForTyped("k\xC3\xA9k\xC3\xA9k\xC3\xA9k\xC3\xA9k\xC3\xA9").size(), 15u);
    // Only the test's own children are left: Xvfb and the client. The
    // xclip that serves the clipboard is no child of ours.
    EXPECT_EQ(ZombieChildren(), std::vector<pid_t>{});
    std::vector<pid_t> children = Children();
    std::sort(children.begin(), children.end());
    std::vector<pid_t> ours = {display.pid(), client.pid()};
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(children, ours);
}

// Without a display to deliver to, keys and the clipboard fail, saying
// there is nowhere to deliver.
TEST(DesktopWithoutDisplay, KeysAndClipboardFail) {
    const struct {
        const char* legend;
        std::optional<std::string> display;
    } rows[] = {
        {"no DISPLAY, no WAYLAND_DISPLAY", std::nullopt},
        {"an empty DISPLAY", ""},
        {"a DISPLAY no server answers", ":65000"},
    };
    for (const auto& row : rows) {
        ScopedVariable display("DISPLAY", row.display);
        ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
        EXPECT_EQ(TypeOutcome(u"HELLO"), vexa::delivery::kNoDesktop) << row.legend;
        EXPECT_EQ(CopyOutcome(u"HELLO"), vexa::delivery::kNoDesktop) << row.legend;
    }
    EXPECT_EQ(ZombieChildren(), std::vector<pid_t>{});
}

// On Wayland the text goes to wl-copy: stand-ins on PATH show what it is
// given and how the library treats each way it can end.
TEST(DesktopWayland, TheTextGoesToWlCopyOnItsInputAndItIsAlwaysReaped) {
    TemporaryFolder bin;
    const std::string record = bin.path() + "/record";
    ScopedVariable path("PATH", bin.path() + ":" + getenv("PATH"));
    ScopedVariable display("DISPLAY", std::nullopt);
    ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-vexa-test");
    const std::u16string text = u"Gr\u00fc\u00dfe $(echo no) ; `echo no` * \U0001F600";
    // Keys reach X clients only: with Wayland alone they fail.
    EXPECT_FALSE(Type(text));
    const struct {
        const char* legend;
        std::string script;
        std::optional<bool> copied;
    } rows[] = {
        {"takes the text and exits",
         "for a in \"$@\"; do echo \"$a\"; done > " + record + ".args\ncat > " + record, true},
        {"fails", "cat > " + record + "\nexit 3", false},
        {"never exits: killed at the bound", "cat > " + record + "\nexec sleep 60", false},
        {"never reads", "exec sleep 60", false},
        // Whether the text went before it left is a race; it raises no
        // SIGPIPE either way.
        {"exits without reading", "exit 0", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.legend);
        std::remove(record.c_str());
        bin.Write("wl-copy", "#!/bin/sh\n" + row.script + "\n", true);
        const bool copied = Copy(text);
        if (row.copied) {
            EXPECT_EQ(copied, *row.copied);
        }
        if (row.copied == true) {
            EXPECT_EQ(ReadFile(record), Utf8(text));
            EXPECT_EQ(ReadFile(record + ".args"), "--type\ntext/plain;charset=utf-8\n");
        }
        EXPECT_EQ(Children(), std::vector<pid_t>{});
    }
    // Not installed: it says so.
    std::remove((bin.path() + "/wl-copy").c_str());
    ScopedVariable onlyBin("PATH", bin.path());
    EXPECT_EQ(CopyOutcome(text), vexa::delivery::kNoClipboardProgram);
    EXPECT_EQ(Children(), std::vector<pid_t>{});
}

// ALSA reads its configuration once in a process: one HOME for every run
// of the sound test in it.
const TemporaryFolder& SoundHome() {
    static const TemporaryFolder home;
    return home;
}

// A WAV of the test's own plays through libcanberra into ALSA's default
// device, which the test's ~/.asoundrc makes a file.
TEST(DesktopSound, TheSoundFilesSamplesReachTheSoundDevice) {
    const TemporaryFolder& home = SoundHome();
    ScopedVariable homeVariable("HOME", home.path());
    // A desktop's sound server would take the sound instead of ALSA.
    ScopedVariable driver("CANBERRA_DRIVER", "alsa");
    const std::string played = home.path() + "/played.raw";
    home.Write(".asoundrc",
               "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + played + "\"\n  format \"raw\"\n}\n");
    // 16-bit mono at 8000 Hz: a tenth of a second of a ramp.
    std::string samples;
    for (int i = 0; i < 800; ++i) {
        const int16_t sample = static_cast<int16_t>(i * 40 - 16000);
        samples += {static_cast<char>(sample & 0xFF), static_cast<char>((sample >> 8) & 0xFF)};
    }
    auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    const std::string format = le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
    const std::string wav = "RIFF" + le(36 + samples.size(), 4) + "WAVE" + "fmt " + le(16, 4) + format + "data" +
                            le(samples.size(), 4) + samples;
    const std::string sound = home.Write("beep.wav", wav);
    std::remove(played.c_str());

    // A missing file plays nothing, and returns.
    const std::u16string missing = u"/nonexistent/vexa.wav";
    Native().PlaySoundFile(Units(missing));

    const std::u16string path(sound.begin(), sound.end());
    Native().PlaySoundFile(Units(path));
    // Playing goes on after the call; wait for the samples, within bounds.
    std::string written;
    for (int waited = 0; waited < kPatienceMilliseconds; waited += 20) {
        written = ReadFile(played);
        if (written.find(samples) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(written.find(samples), std::string::npos) << written.size() << " bytes written";
}

}  // namespace
}  // namespace vexa::testing::desktop
