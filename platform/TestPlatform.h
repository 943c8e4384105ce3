// A scriptable stand-in for the operating system, for tests: it records
// every call in order and plays engine replies that appear after a given
// pause. Counting pauses is how tests check timing; no test reads the clock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform.h"

namespace vexa::platform {

using Bytes = std::vector<uint8_t>;
using Text16 = std::basic_string<VEXA_WCHAR>;

enum class Op {
    SerialOpen,
    SerialConfigure,
    SerialSetTimeouts,
    SerialDiscardInput,
    SerialQueued,
    SerialRead,
    SerialWrite,
    SerialClose,
    Pause,
    PlaySound,
    PostNotification,
    SendKey,
    SendUnicode,
    ClipboardOpen,
    ClipboardEmpty,
    ClipboardAllocate,
    ClipboardFill,
    ClipboardSetText,
    ClipboardFree,
    ClipboardClose,
};

struct Call {
    Op op;
    int64_t value;  // port, baud, byte written, bytes read, key, unit, size...
    bool keyUp;     // SendKey only
    Text16 text;    // PlaySound: the path; ClipboardFill: the units copied
};

struct KeyEvent {
    uint8_t virtualKey;
    bool keyUp;
    bool operator==(const KeyEvent& other) const {
        return virtualKey == other.virtualKey && keyUp == other.keyUp;
    }
};

class TestPlatform final : public Platform {
public:
    TestPlatform() = default;
    ~TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    // Script ---------------------------------------------------------------
    // `bytes` become queued when pause number `pause` (counted from 1) ends;
    // pause 0 means at once.
    void QueueAfterPause(int pause, const Bytes& bytes);
    void QueueNow(const Bytes& bytes) { QueueAfterPause(0, bytes); }
    // Plays an engine that acknowledges every command packet written after a
    // wake-up byte; the acknowledgement appears at the end of the next pause.
    void AcknowledgeCommands(bool on) { acknowledgeCommands_ = on; }

    bool openFails = false;
    bool configureFails = false;
    bool deviceVanished = false;  // queue queries fail and count as nothing
    bool clipboardAllocateFails = false;
    bool clipboardRefuses = false;
    bool hasUnicodeEvents = false;  // the layout lookup fails over to these
    // Keys beyond the US layout, looked up first (e.g. a Ctrl+Alt chord).
    std::map<VEXA_WCHAR, KeyChord> extraKeys;

    // What happened ----------------------------------------------------------
    std::vector<Call> calls;
    int pauses = 0;
    std::vector<int> openPorts;  // ports currently open
    Text16 clipboardText;        // the text of the block the clipboard took

    Bytes Written() const;            // every byte written, in order
    std::vector<KeyEvent> Keys() const;  // every key event, in order
    std::vector<Op> Ops() const;      // the kinds of call, in order
    int Count(Op op) const;
    size_t QueuedBytes() const { return queued_.size(); }

    // The engine's acknowledgement, 04 D0 00 00 FF 2C.
    static Bytes EngineAck();

    // Platform -------------------------------------------------------------
    SerialHandle SerialOpen(int port) override;
    bool SerialConfigure(SerialHandle device, int baudRate) override;
    void SerialSetTimeouts(SerialHandle device) override;
    void SerialDiscardInput(SerialHandle device) override;
    int32_t SerialQueued(SerialHandle device) override;
    int32_t SerialRead(SerialHandle device, uint8_t* buffer, int32_t count) override;
    bool SerialWriteByte(SerialHandle device, uint8_t value) override;
    void SerialClose(SerialHandle device) override;
    void Pause() override;
    void PlaySoundFile(const VEXA_WCHAR* path) override;
    void PostNotification(VEXA_HWND window) override;
    void SendKey(uint8_t virtualKey, bool keyUp) override;
    bool KeyForCharacter(VEXA_WCHAR character, KeyChord* chord) override;
    bool SendUnicodeCharacter(VEXA_WCHAR character) override;
    bool ClipboardOpen() override;
    void ClipboardEmpty() override;
    ClipboardBlock ClipboardAllocate(size_t bytes) override;
    void ClipboardFill(ClipboardBlock block, const void* data, size_t bytes) override;
    bool ClipboardSetText(ClipboardBlock block) override;
    void ClipboardFree(ClipboardBlock block) override;
    void ClipboardClose() override;

private:
    void Record(Op op, int64_t value = 0, bool keyUp = false, Text16 text = {});
    void ReleaseArrivals();
    void WatchForCommand(uint8_t value);

    std::multimap<int, Bytes> arrivals_;  // by the pause after which they appear
    Bytes queued_;
    bool acknowledgeCommands_ = false;
    Bytes command_;  // bytes of the command being written since a wake-up
    bool inCommand_ = false;
    std::vector<std::vector<unsigned char>*> blocks_;  // allocated, not yet freed or taken
    std::vector<std::vector<unsigned char>*> taken_;   // owned by the clipboard
};

// Installs a TestPlatform for the life of a test and resets the library's
// state before and after it.
class ScopedTestPlatform {
public:
    ScopedTestPlatform();
    ~ScopedTestPlatform();
    ScopedTestPlatform(const ScopedTestPlatform&) = delete;
    ScopedTestPlatform& operator=(const ScopedTestPlatform&) = delete;
    TestPlatform& operator*() { return platform_; }
    TestPlatform* operator->() { return &platform_; }

private:
    TestPlatform platform_;
};

}  // namespace vexa::platform
