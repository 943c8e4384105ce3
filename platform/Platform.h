// The operating-system services the library relies on, behind one interface.
// Each backend (POSIX, Win32, the test double) fills it; the library reaches
// the active one through Active(), so unit tests can put the double in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VexaDecodeApi.h"

namespace vexa::platform {

// An open serial device; nullptr means none. Backends choose the encoding.
using SerialHandle = void*;
// A memory block for the clipboard; nullptr means none.
using ClipboardBlock = void*;

// A key and the modifiers the keyboard layout asks for to type one character.
struct KeyChord {
    uint8_t virtualKey;
    bool shift;
    bool control;
    bool alt;
};

// Virtual-key codes the library types itself.
constexpr uint8_t kVirtualKeyShift = 0x10;
constexpr uint8_t kVirtualKeyControl = 0x11;
constexpr uint8_t kVirtualKeyAlt = 0x12;
constexpr uint8_t kVirtualKeyReturn = 0x0D;
constexpr uint8_t kVirtualKeyTab = 0x09;

// Every wait of the library is one of these.
constexpr uint32_t kPauseMilliseconds = 100;

class Platform {
public:
    // Serial device ------------------------------------------------------
    // Opens serial port `port` for exclusive read and write; nullptr if the
    // device does not exist or cannot be opened.
    virtual SerialHandle SerialOpen(int port) = 0;
    // Applies the line settings (baud, 8N1, no DTR/RTS control, no flow
    // control, raw); false when they cannot be applied.
    virtual bool SerialConfigure(SerialHandle device, int baudRate) = 0;
    // Sets the read and write time-outs; the outcome is not looked at.
    virtual void SerialSetTimeouts(SerialHandle device) = 0;
    // Drops input already queued by the driver.
    virtual void SerialDiscardInput(SerialHandle device) = 0;
    // Bytes queued for input, clearing a pending line error; 0 on any error.
    virtual int32_t SerialQueued(SerialHandle device) = 0;
    // Reads up to `count` queued bytes without waiting; 0 on any error.
    virtual int32_t SerialRead(SerialHandle device, uint8_t* buffer, int32_t count) = 0;
    // Writes one byte, giving up after a bounded wait; the platform's result.
    virtual bool SerialWriteByte(SerialHandle device, uint8_t value) = 0;
    virtual void SerialClose(SerialHandle device) = 0;

    // Pause: the calling thread waits kPauseMilliseconds.
    virtual void Pause() = 0;

    // Sound: starts playing a sound file and returns at once.
    virtual void PlaySoundFile(const VEXA_WCHAR* path) = 0;

    // Window message: posts DECODE_NOTIFY_MSG to `window` without waiting.
    virtual void PostNotification(VEXA_HWND window) = 0;

    // Key injection -------------------------------------------------------
    virtual void SendKey(uint8_t virtualKey, bool keyUp) = 0;
    // The key the active keyboard layout types `character` with; false when
    // the layout has none.
    virtual bool KeyForCharacter(VEXA_WCHAR character, KeyChord* chord) = 0;
    // Types `character` as a Unicode character event; false where the
    // platform has none.
    virtual bool SendUnicodeCharacter(VEXA_WCHAR character) = 0;

    // Clipboard -----------------------------------------------------------
    virtual bool ClipboardOpen() = 0;
    virtual void ClipboardEmpty() = 0;
    // A block of `bytes` bytes for clipboard text; nullptr when unavailable.
    virtual ClipboardBlock ClipboardAllocate(size_t bytes) = 0;
    // Copies `bytes` bytes into the block.
    virtual void ClipboardFill(ClipboardBlock block, const void* data, size_t bytes) = 0;
    // Hands the block over as Unicode text; true when the clipboard took it.
    virtual bool ClipboardSetText(ClipboardBlock block) = 0;
    // Releases a block the clipboard refused.
    virtual void ClipboardFree(ClipboardBlock block) = 0;
    virtual void ClipboardClose() = 0;

protected:
    // Backends are static objects, never deleted through this interface.
    ~Platform() = default;
};

// The backend of the build (POSIX or Win32).
Platform& Native();

// The backend in use: the native one unless a test installed another.
Platform& Active();

// Puts `platform` in place of the native backend; nullptr restores it.
void Install(Platform* platform);

}  // namespace vexa::platform
