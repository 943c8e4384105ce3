// A stand-in for the desktop, for tests: it records every call in order and
// fails the keys or the clipboard when told to. Its calls are numbered in
// the line double's sequence, so that a test tells the order of a delivery
// or a sound against the bytes written to the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delivery/Desktop.h"
#include "platform/test/TestPlatform.h"

namespace vexa::delivery {

using Text16 = std::basic_string<VEXA_WCHAR>;

enum class DesktopOp {
    PlaySound,
    PostNotification,
    TypeText,
    Clipboard,
};

struct DesktopCall {
    DesktopOp op;
    int64_t value;      // PostNotification: the window; TypeText and Clipboard: the units
    Text16 text;        // PlaySound: the path; TypeText and Clipboard: the text
    uint64_t sequence;  // its place among the calls of this double and the line's
};

class TestDesktop final : public Desktop {
public:
    explicit TestDesktop(platform::TestPlatform& line) : line_(line) {}
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // Script ---------------------------------------------------------------
    bool keysFail = false;        // TypeText fails, no key taken
    bool keysFailLater = false;   // TypeText fails after the first keys are taken
    bool clipboardFails = false;  // CopyToClipboard fails
    DeliveryOutcome failsWith = kNotTaken;  // what a failing delivery says

    // What happened ----------------------------------------------------------
    std::vector<DesktopCall> calls;
    Text16 clipboardText;  // what the clipboard took last

    std::vector<DesktopOp> Ops() const;             // the kinds of call, in order
    std::vector<Text16> Texts(DesktopOp op) const;  // the text of each call of this kind
    int Count(DesktopOp op) const;

    // Desktop --------------------------------------------------------------
    void PlaySoundFile(const VEXA_WCHAR* path) override;
    void PostNotification(VEXA_HWND window) override;
    DeliveryOutcome TypeText(const VEXA_WCHAR* text, size_t length, TypingObserver* observer) override;
    DeliveryOutcome CopyToClipboard(const VEXA_WCHAR* text, size_t length) override;

private:
    void Record(DesktopOp op, int64_t value, Text16 text = {});

    platform::TestPlatform& line_;
};

}  // namespace vexa::delivery
