#include "X11Keys.h"

#include "X11Client.h"
#include "X11Typing.h"
#include "platform/Platform.h"
#include "platform/posix/Deadline.h"
#include "platform/Utf16.h"

namespace vexa {
namespace delivery {

namespace {

using platform::SleepMilliseconds;

// Between mapping a batch's spare keys and its first key, and between its
// last key and giving them back (each after the server has handled every
// request): the library's pause, long enough for a busy client to take in
// the new mapping before the keys and to read every key before it goes.
const long kMappingSettleMilliseconds = platform::kPauseMilliseconds;

const X11Bool kPress = 1;
const X11Bool kRelease = 0;
const unsigned long kNoDelay = 0;

// A spare key gets its symbol on both Shift levels, so that neither Shift
// nor Caps Lock changes what it types.
const int kSpareColumns = 2;

void TypeChord(const XTest& xtest, X11Display* display, const X11Chord& chord) {
    for (int i = 0; i < chord.heldCount; ++i) (void)xtest.FakeKeyEvent(display, chord.held[i], kPress, kNoDelay);
    (void)xtest.FakeKeyEvent(display, chord.keycode, kPress, kNoDelay);
    (void)xtest.FakeKeyEvent(display, chord.keycode, kRelease, kNoDelay);
    for (int i = chord.heldCount - 1; i >= 0; --i) (void)xtest.FakeKeyEvent(display, chord.held[i], kRelease, kNoDelay);
}

// Maps the batch's spare keys to their symbols, or back to no symbol; one
// request for each run of adjacent keycodes, so that clients are told of as
// few changes as can be.
void MapSpareKeys(const Xlib& xlib, X11Display* display, const TypingBatch& batch, bool mapped) {
    KeySymbol symbols[kMostKeycodes * kSpareColumns];
    for (int first = 0; first < batch.spareCount;) {
        int count = 0;
        while (first + count < batch.spareCount &&
               batch.spares[first + count].keycode == batch.spares[first].keycode + count) {
            for (int column = 0; column < kSpareColumns; ++column) {
                symbols[count * kSpareColumns + column] = mapped ? batch.spares[first + count].symbol : kNoSymbol;
            }
            ++count;
        }
        (void)xlib.ChangeKeyboardMapping(display, batch.spares[first].keycode, kSpareColumns, symbols, count);
        first += count;
    }
}

bool TypeBatches(const Xlib& xlib, const XTest& xtest, X11Connection& connection, const KeyboardMap& map,
                 const VEXA_WCHAR* text, size_t length, TypingObserver* observer) {
    X11Display* const display = connection.display();
    TypingBatch batch;
    for (size_t start = 0; start < length; start = batch.end) {
        if (!PlanBatch(map, text, length, start, &batch)) return false;
        const bool remapped = batch.spareCount > 0;
        bool typed = true;
        if (remapped) {
            MapSpareKeys(xlib, display, batch, true);
            typed = connection.Sync();
            SleepMilliseconds(kMappingSettleMilliseconds);
        }
        for (size_t at = start; typed && at < batch.end && !connection.Lost();) {
            X11Chord chord;
            const KeySymbol symbol = KeySymForCharacter(NextCharacter(text, length, &at));
            if (ChordForSymbol(map, batch, symbol, &chord)) {
                TypeChord(xtest, display, chord);
            } else {
                typed = false;
            }
        }
        if (!connection.Sync()) typed = false;
        // The server has handled the batch's keys: the first are taken.
        if (typed && start == 0 && observer != 0) observer->FirstKeysTaken();
        if (remapped && !connection.Lost()) {
            SleepMilliseconds(kMappingSettleMilliseconds);
            MapSpareKeys(xlib, display, batch, false);
            if (!connection.Sync()) typed = false;
        }
        if (!typed) return false;
    }
    return true;
}

}  // namespace

bool TypeThroughXTest(const VEXA_WCHAR* text, size_t length, TypingObserver* observer) {
    const Xlib* const xlib = LoadXlib();
    const XTest* const xtest = LoadXTest();
    if (xlib == 0 || xtest == 0) return false;
    X11Connection connection(*xlib);
    X11Display* const display = connection.display();
    if (display == 0) return false;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!xtest->QueryExtension(display, &eventBase, &errorBase, &major, &minor)) return false;
    int first = 0;
    int last = 0;
    (void)xlib->DisplayKeycodes(display, &first, &last);
    if (first < 1 || last >= kMostKeycodes || last < first) return false;
    int perKeycode = 0;
    KeySymbol* const symbols =
        xlib->GetKeyboardMapping(display, static_cast<unsigned char>(first), last - first + 1, &perKeycode);
    if (symbols == 0) return false;
    const KeyboardMap map = {symbols, first, last - first + 1, perKeycode};
    const bool typed = TypeBatches(*xlib, *xtest, connection, map, text, length, observer);
    (void)xlib->Free(symbols);
    return typed && connection.Sync();
}

}  // namespace delivery
}  // namespace vexa
