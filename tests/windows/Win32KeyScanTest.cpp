// Reading VkKeyScan's answer. Wine's null driver maps every layout like a
// US one, so the layouts that need AltGr or put "-", "/" and ":" on other
// keys are given here as the answers Windows gives for them.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Win32KeyScan.h"

namespace vexa::platform {
namespace {

struct Case {
    const char* what;
    uint16_t scanned;
    bool found;
    KeyChord chord;
};

const Case kCases[] = {
    {"US '-': VK_OEM_MINUS", 0x00BD, true, {0xBD, false, false, false}},
    {"US ':': Shift+VK_OEM_1", 0x01BA, true, {0xBA, true, false, false}},
    {"German '/': Shift+7", 0x0137, true, {0x37, true, false, false}},
    {"German ':': Shift+VK_OEM_PERIOD", 0x01BE, true, {0xBE, true, false, false}},
    {"German '@': AltGr+Q", 0x0651, true, {0x51, false, true, true}},
    {"French '/': Shift+VK_OEM_2", 0x01BF, true, {0xBF, true, false, false}},
    {"Shift+Ctrl+Alt", 0x0741, true, {0x41, true, true, true}},
    {"no key", 0xFFFF, false, {}},
    {"no key in the low byte", 0x00FF, false, {}},
    {"no modifiers known", 0xFF41, false, {}},
};

TEST(Win32KeyScan, ReadsTheKeyAndTheModifiersOrNoKey) {
    for (const Case& test : kCases) {
        KeyChord chord{0x77, true, true, true};
        const KeyChord untouched = chord;
        const bool found = ChordFromKeyScan(static_cast<int16_t>(test.scanned), &chord);
        EXPECT_EQ(found, test.found) << test.what;
        const KeyChord& wanted = test.found ? test.chord : untouched;
        EXPECT_EQ(chord.virtualKey, wanted.virtualKey) << test.what;
        EXPECT_EQ(chord.shift, wanted.shift) << test.what;
        EXPECT_EQ(chord.control, wanted.control) << test.what;
        EXPECT_EQ(chord.alt, wanted.alt) << test.what;
    }
}

}  // namespace
}  // namespace vexa::platform
