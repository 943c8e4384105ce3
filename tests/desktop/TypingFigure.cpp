// vexa_desktop_typing_figure: how long the POSIX backend takes to type
// characters that are on no key, under an Xvfb of its own, into the tests'
// X client; run by hand (docs/linux-desktop.md), never as a test.
//
// For each length given (300 and 3900 by default) it types U+00A0 to U+00FF
// over and over, so that every character needs a spare keycode and each
// batch holds as many as the server has spare keycodes, and prints the time
// TypeText took, whether the client received the text exactly, and whether
// the keyboard is as it was. Exit status 1 when a text did not arrive
// exactly or the keyboard was left changed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Desktop.h"
#include "delivery/Desktop.h"

namespace {

using namespace vexa::testing::desktop;

std::u16string OffTheKeymap(int length) {
    std::u16string text;
    for (int i = 0; i < length; ++i) text += static_cast<char16_t>(0xA0 + i % 0x60);
    return text;
}

// Keycodes without a symbol, and the runs of adjacent ones they make.
struct Spares {
    int keycodes = 0;
    int runs = 0;
};
Spares SpareKeycodes(const KeyboardState& keyboard) {
    Spares spares;
    bool previous = false;
    for (size_t at = 0; at < keyboard.map.size(); at += keyboard.perKeycode) {
        bool spare = true;
        for (int column = 0; column < keyboard.perKeycode; ++column) spare = spare && keyboard.map[at + column] == 0;
        spares.keycodes += spare ? 1 : 0;
        spares.runs += spare && !previous ? 1 : 0;
        previous = spare;
    }
    return spares;
}

// One length on a display of its own; true when it arrived exactly.
bool Measure(int length) {
    VirtualDisplay display;
    RecordingClient client;
    std::string error;
    if (!display.Start(&error) || !client.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const KeyboardState before = ReadKeyboard();
    const std::u16string text = OffTheKeymap(length);
    const auto start = std::chrono::steady_clock::now();
    const bool typed = vexa::delivery::Native().TypeText(reinterpret_cast<const VEXA_WCHAR*>(text.data()), text.size(),
                                                         nullptr) == vexa::delivery::kDelivered;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const std::string expected = Utf8(text);
    const std::string received = typed ? client.WaitForTyped(expected) : std::string();
    const bool exact = typed && received == expected;
    const KeyboardState after = ReadKeyboard();
    const bool restored = after.map == before.map && after.keysDown.empty();
    const Spares spares = SpareKeycodes(before);
    std::printf("%5d characters off the keymap (%d spare keycodes in %d runs): %6.3f s, %s, keyboard %s\n", length,
                spares.keycodes, spares.runs, took.count(), exact ? "typed exactly" : "NOT TYPED EXACTLY",
                restored ? "as it was" : "CHANGED");
    if (typed && !exact) {
        size_t same = 0;
        while (same < received.size() && same < expected.size() && received[same] == expected[same]) ++same;
        std::printf("      received %zu bytes of %zu, the first difference at byte %zu\n", received.size(),
                    expected.size(), same);
    }
    return exact && restored;
}

}  // namespace

int main(int argc, char** argv) {
    if (!XvfbInstalled()) {
        std::fprintf(stderr, "Xvfb is not installed (scripts/setup.sh installs it)\n");
        return 2;
    }
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i) lengths.push_back(std::atoi(argv[i]));
    if (lengths.empty()) lengths = {300, 3900};
    bool allExact = true;
    for (int length : lengths) allExact = Measure(length) && allExact;
    return allExact ? 0 : 1;
}
