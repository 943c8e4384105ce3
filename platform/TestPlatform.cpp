/*
 * Stands in for the operating system in unit tests: it records the calls the library makes and
 * plays the engine's side of the serial line from memory. Time is the number of Pause calls, so
 * input scheduled for a later pause reaches queued_ only when Pause has counted that far. Bytes
 * written pass through WatchForCommand, which can schedule an acknowledgement for the next pause.
 * Clipboard blocks are tracked by owner, and the public flags make chosen calls fail.
 * ScopedTestPlatform installs the double for one test and restores the native backend afterwards.
 */
#include "TestPlatform.h"

#include <cstring>

#include "api/DecoderState.h"

namespace vexa::platform {

namespace {

// A handle value no real backend would hand out.
SerialHandle const kTestDevice = reinterpret_cast<SerialHandle>(static_cast<intptr_t>(0x7E57));

// One character and the key that types it. Two characters on the same key differ only in `shift`:
// '-' and '_' are both 0xBD.
struct UsKey {
    char character;
    uint8_t virtualKey;
    bool shift;
};

// The US layout, for the characters that are not letters or digits.
constexpr UsKey kUsLayout[] = {
    {' ', 0x20, false}, {'!', 0x31, true},  {'@', 0x32, true},  {'#', 0x33, true},
    {'$', 0x34, true},  {'%', 0x35, true},  {'^', 0x36, true},  {'&', 0x37, true},
    {'*', 0x38, true},  {'(', 0x39, true},  {')', 0x30, true},  {'-', 0xBD, false},
    {'_', 0xBD, true},  {'=', 0xBB, false}, {'+', 0xBB, true},  {'[', 0xDB, false},
    {'{', 0xDB, true},  {']', 0xDD, false}, {'}', 0xDD, true},  {'\\', 0xDC, false},
    {'|', 0xDC, true},  {';', 0xBA, false}, {':', 0xBA, true},  {'\'', 0xDE, false},
    {'"', 0xDE, true},  {',', 0xBC, false}, {'<', 0xBC, true},  {'.', 0xBE, false},
    {'>', 0xBE, true},  {'/', 0xBF, false}, {'?', 0xBF, true},  {'`', 0xC0, false},
    {'~', 0xC0, true},
};

}  // namespace

// A block is in one list at a time, blocks_ until the clipboard takes it and taken_ after that, so
// each is deleted once.
TestPlatform::~TestPlatform() {
    for (auto* block : blocks_) delete block;
    for (auto* block : taken_) delete block;
}

Bytes TestPlatform::EngineAck() { return {0x04, 0xD0, 0x00, 0x00, 0xFF, 0x2C}; }

// `pause` is an absolute count, not a delay: when `pauses` is 2, passing 3 holds the bytes until
// the next Pause, while 2 or less queues them at once.
void TestPlatform::QueueAfterPause(int pause, const Bytes& bytes) {
    if (pause <= pauses) {
        queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    } else {
        arrivals_.emplace(pause, bytes);
    }
}

// Rebuilt from the call log, so wake-up bytes are included and clearing `calls` also forgets what
// was written.
Bytes TestPlatform::Written() const {
    Bytes written;
    for (const Call& call : calls) {
        if (call.op == Op::SerialWrite) written.push_back(static_cast<uint8_t>(call.value));
    }
    return written;
}

// Holds SendKey events only; characters sent through SendUnicodeCharacter are logged under another
// Op and do not appear here.
std::vector<KeyEvent> TestPlatform::Keys() const {
    std::vector<KeyEvent> keys;
    for (const Call& call : calls) {
        if (call.op == Op::SendKey) keys.push_back({static_cast<uint8_t>(call.value), call.keyUp});
    }
    return keys;
}

std::vector<Op> TestPlatform::Ops() const {
    std::vector<Op> ops;
    for (const Call& call : calls) ops.push_back(call.op);
    return ops;
}

int TestPlatform::Count(Op op) const {
    int count = 0;
    for (const Call& call : calls) count += call.op == op ? 1 : 0;
    return count;
}

void TestPlatform::Record(Op op, int64_t value, bool keyUp, Text16 text) {
    calls.push_back(Call{op, value, keyUp, std::move(text)});
}

void TestPlatform::ReleaseArrivals() {
    auto due = arrivals_.begin();
    // Entries are ordered by pause number, so the loop can stop at the first one that is not due.
    // Erasing returns the next entry, which keeps the iterator valid.
    while (due != arrivals_.end() && due->first <= pauses) {
        queued_.insert(queued_.end(), due->second.begin(), due->second.end());
        due = arrivals_.erase(due);
    }
}

// Follows the host's writes: a wake-up byte, then a packet of L + 2 bytes.
void TestPlatform::WatchForCommand(uint8_t value) {
    // Outside a command only 0x00 matters, and other bytes are ignored. Inside one, 0x00 is
    // ordinary data.
    if (!inCommand_) {
        if (value == 0x00) {
            inCommand_ = true;
            command_.clear();
        }
        return;
    }
    command_.push_back(value);
    // The first byte is the length L. For 04 E4 04 00 FF 14 the command is complete at 4 + 2 = 6
    // bytes, and the next byte is again looked at as a wake-up.
    if (command_.size() == static_cast<size_t>(command_[0]) + 2) {
        inCommand_ = false;
        // The host's own acknowledgement is never answered.
        if (acknowledgeCommands_ && command_.size() > 1 && command_[1] != 0xD0) {
            // Due one pause ahead, so the host finds no answer until it has called Pause after its
            // last byte.
            QueueAfterPause(pauses + 1, EngineAck());
        }
    }
}

// The attempt is logged even when it fails, but only a successful open enters openPorts, so a port
// left there after a test was not closed.
SerialHandle TestPlatform::SerialOpen(int port) {
    Record(Op::SerialOpen, port);
    if (openFails) return nullptr;
    openPorts.push_back(port);
    return kTestDevice;
}

bool TestPlatform::SerialConfigure(SerialHandle /*device*/, int baudRate) {
    Record(Op::SerialConfigure, baudRate);
    return !configureFails;
}

void TestPlatform::SerialSetTimeouts(SerialHandle /*device*/) { Record(Op::SerialSetTimeouts); }

void TestPlatform::SerialDiscardInput(SerialHandle /*device*/) {
    // The count of dropped bytes is logged before the queue is emptied. Arrivals that are not yet
    // due stay scheduled.
    Record(Op::SerialDiscardInput, static_cast<int64_t>(queued_.size()));
    queued_.clear();
}

int32_t TestPlatform::SerialQueued(SerialHandle /*device*/) {
    // A vanished device reports nothing queued, yet queued_ keeps its bytes, so they can be read
    // again if the flag is cleared.
    const int32_t queued = deviceVanished ? 0 : static_cast<int32_t>(queued_.size());
    Record(Op::SerialQueued, queued);
    return queued;
}

int32_t TestPlatform::SerialRead(SerialHandle /*device*/, uint8_t* buffer, int32_t count) {
    int32_t taken = 0;
    if (!deviceVanished) {
        // Takes the smaller of `count` and what is queued, from the front: with 6 bytes queued,
        // two reads of 4 return 4 and then 2.
        while (taken < count && static_cast<size_t>(taken) < queued_.size()) {
            buffer[taken] = queued_[static_cast<size_t>(taken)];
            ++taken;
        }
        queued_.erase(queued_.begin(), queued_.begin() + taken);
    }
    Record(Op::SerialRead, taken);
    return taken;
}

bool TestPlatform::SerialWriteByte(SerialHandle /*device*/, uint8_t value) {
    Record(Op::SerialWrite, value);
    WatchForCommand(value);
    return true;
}

void TestPlatform::SerialClose(SerialHandle /*device*/) {
    Record(Op::SerialClose);
    // All opens share one handle value, so the close cannot tell ports apart and removes the
    // latest.
    if (!openPorts.empty()) openPorts.pop_back();
}

void TestPlatform::Pause() {
    // Counted before the release, so bytes scheduled for this pause arrive during it. No real time
    // passes.
    ++pauses;
    Record(Op::Pause, pauses);
    ReleaseArrivals();
}

void TestPlatform::PlaySoundFile(const VEXA_WCHAR* path) { Record(Op::PlaySound, 0, false, path); }

void TestPlatform::PostNotification(VEXA_HWND window) {
    Record(Op::PostNotification, static_cast<int64_t>(reinterpret_cast<intptr_t>(window)));
}

void TestPlatform::SendKey(uint8_t virtualKey, bool keyUp) { Record(Op::SendKey, virtualKey, keyUp); }

bool TestPlatform::KeyForCharacter(VEXA_WCHAR character, KeyChord* chord) {
    // Looked up first, so a test can add characters or override the US layout below.
    const auto extra = extraKeys.find(character);
    if (extra != extraKeys.end()) {
        *chord = extra->second;
        return true;
    }
    if (character >= '0' && character <= '9') {
        *chord = KeyChord{static_cast<uint8_t>(character), false, false, false};
        return true;
    }
    // A letter's key code is its capital's character code: 'a' is 0x61, less 0x20 gives 0x41, the
    // same key as 'A' but without shift.
    if (character >= 'a' && character <= 'z') {
        *chord = KeyChord{static_cast<uint8_t>(character - 0x20), false, false, false};
        return true;
    }
    if (character >= 'A' && character <= 'Z') {
        *chord = KeyChord{static_cast<uint8_t>(character), true, false, false};
        return true;
    }
    for (const UsKey& key : kUsLayout) {
        if (static_cast<VEXA_WCHAR>(key.character) == character) {
            *chord = KeyChord{key.virtualKey, key.shift, false, false};
            return true;
        }
    }
    // `chord` is left untouched when no key types the character.
    return false;
}

bool TestPlatform::SendUnicodeCharacter(VEXA_WCHAR character) {
    // Returns before logging, so a refused character leaves no trace in `calls`.
    if (!hasUnicodeEvents) return false;
    Record(Op::SendUnicode, character);
    return true;
}

bool TestPlatform::ClipboardOpen() {
    Record(Op::ClipboardOpen);
    return true;
}

void TestPlatform::ClipboardEmpty() {
    Record(Op::ClipboardEmpty);
    clipboardText.clear();
}

ClipboardBlock TestPlatform::ClipboardAllocate(size_t bytes) {
    Record(Op::ClipboardAllocate, static_cast<int64_t>(bytes));
    if (clipboardAllocateFails) return nullptr;
    // The handle points to the vector, not to its bytes, which lets ClipboardFill and
    // ClipboardSetText know the block's size.
    auto* block = new std::vector<unsigned char>(bytes);
    blocks_.push_back(block);
    return block;
}

void TestPlatform::ClipboardFill(ClipboardBlock block, const void* data, size_t bytes) {
    auto* storage = static_cast<std::vector<unsigned char>*>(block);
    // A fill past the block is a fault of the library; the test sees it as a
    // fill that stops at the block's end.
    const size_t fitting = bytes < storage->size() ? bytes : storage->size();
    std::memcpy(storage->data(), data, fitting);
    // The log keeps only the whole units that fit, but the recorded value is the size asked for:
    // filling an 8-byte block with 10 bytes records 10.
    Text16 units(fitting / sizeof(VEXA_WCHAR), 0);
    std::memcpy(&units[0], data, units.size() * sizeof(VEXA_WCHAR));
    Record(Op::ClipboardFill, static_cast<int64_t>(bytes), false, units);
}

bool TestPlatform::ClipboardSetText(ClipboardBlock block) {
    Record(Op::ClipboardSetText);
    // On refusal the block stays in blocks_, so it is still the caller's to free.
    if (clipboardRefuses) return false;
    auto* storage = static_cast<std::vector<unsigned char>*>(block);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i] == storage) {
            blocks_.erase(blocks_.begin() + static_cast<long>(i));
            // The clipboard owns the block from here on. ClipboardFree searches blocks_ alone, so
            // a later free of this block is logged but deletes nothing.
            taken_.push_back(storage);
            break;
        }
    }
    // Read no further than the block, terminator or not.
    const auto* units = reinterpret_cast<const VEXA_WCHAR*>(storage->data());
    const size_t capacity = storage->size() / sizeof(VEXA_WCHAR);
    size_t length = 0;
    while (length < capacity && units[length] != 0) ++length;
    clipboardText.assign(units, length);
    return true;
}

void TestPlatform::ClipboardFree(ClipboardBlock block) {
    Record(Op::ClipboardFree);
    auto* storage = static_cast<std::vector<unsigned char>*>(block);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i] == storage) {
            blocks_.erase(blocks_.begin() + static_cast<long>(i));
            delete storage;
            return;
        }
    }
}

void TestPlatform::ClipboardClose() { Record(Op::ClipboardClose); }

ScopedTestPlatform::ScopedTestPlatform() {
    // Installed before the reset, so that calls the reset makes through Active() land on the
    // double. The log is then cleared, and the test starts with an empty one.
    Install(&platform_);
    ResetState();
    platform_.calls.clear();
}

ScopedTestPlatform::~ScopedTestPlatform() {
    // Resets while the double is still in place; platform_ is destroyed only after the native
    // backend is back.
    ResetState();
    Install(nullptr);
}

}  // namespace vexa::platform
