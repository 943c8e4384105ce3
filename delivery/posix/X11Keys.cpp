#include "X11Keys.h"

#include "X11Client.h"
#include "X11Typing.h"
#include "platform/posix/Deadline.h"
#include "platform/Utf16.h"

namespace vexa {
namespace delivery {

namespace {

using platform::SleepMilliseconds;

// Between keys typed on spare keycodes and the next change to those
// keycodes (the next batch, or the give-back): time for the client with the
// focus to take in the mapping the keys were typed under. A client reads
// the map anew from the server when it handles a MappingNotify (or lazily,
// at its next key), and it handles them later than the server sent them:
// should the map change again first, it reads the later one and the keys
// come out as other characters, or as nothing. Nothing tells the library
// when the client has read it, so it pauses; the server's round trip is not
// enough. Measured under Xvfb with the tests' X client (19 spare keycodes,
// 18 requests a batch, each notified several times): at rest it needs
// 10 ms; six typings at once on two loaded cores, 30 ms.
// Between a change and the keys that use it no pause is needed: the server
// handles the change before the keys, and every client is told of it before
// them.
const long kTakeInMilliseconds = 40;

const X11Bool kPress = 1;
const X11Bool kRelease = 0;
const unsigned long kNoDelay = 0;

// A spare key gets its symbol on both Shift levels, so that Shift does not
// change what it types. Caps Lock still can: X clients read a Latin-1
// letter in upper case under it, whatever the key's levels.
const int kSpareColumns = 2;

void TypeChord(const XTest& xtest, X11Display* display, const X11Chord& chord) {
    for (int i = 0; i < chord.heldCount; ++i) (void)xtest.FakeKeyEvent(display, chord.held[i], kPress, kNoDelay);
    (void)xtest.FakeKeyEvent(display, chord.keycode, kPress, kNoDelay);
    (void)xtest.FakeKeyEvent(display, chord.keycode, kRelease, kNoDelay);
    for (int i = chord.heldCount - 1; i >= 0; --i) (void)xtest.FakeKeyEvent(display, chord.held[i], kRelease, kNoDelay);
}

SpareSymbols NoSpareSymbols() {
    SpareSymbols none;
    for (int keycode = 0; keycode < kMostKeycodes; ++keycode) none.byKeycode[keycode] = kNoSymbol;
    return none;
}

// The spare keycodes as the library has mapped them on the server: a change
// sends only the keycodes whose symbol differs, and waits first for the
// client to take in the mapping keys were typed under.
class SpareKeys {
public:
    SpareKeys(const Xlib& xlib, X11Connection& connection)
        : xlib_(xlib), connection_(connection), mapped_(NoSpareSymbols()), inUse_(false) {}

    // The batch's spare keys mapped; true when the mapping changed.
    bool Map(const TypingBatch& batch) { return Change(WithBatch(mapped_, batch)); }
    // Every spare keycode mapped back to no symbol.
    void GiveBack() { (void)Change(NoSpareSymbols()); }
    // Keys go under the mapping as it is.
    void InUse() { inUse_ = true; }

private:
    bool Change(const SpareSymbols& wanted) {
        KeycodeRun runs[kMostKeycodes];
        const int runCount = ChangedRuns(mapped_, wanted, runs);
        if (runCount == 0) return false;
        if (inUse_) SleepMilliseconds(kTakeInMilliseconds);
        inUse_ = false;
        // The server may have gone meanwhile.
        if (connection_.Lost()) return false;
        KeySymbol symbols[kMostKeycodes * kSpareColumns];
        for (int r = 0; r < runCount; ++r) {
            for (int i = 0; i < runs[r].count; ++i) {
                const int keycode = runs[r].first + i;
                for (int column = 0; column < kSpareColumns; ++column) {
                    symbols[i * kSpareColumns + column] = wanted.byKeycode[keycode];
                }
                mapped_.byKeycode[keycode] = wanted.byKeycode[keycode];
            }
            (void)xlib_.ChangeKeyboardMapping(connection_.display(), runs[r].first, kSpareColumns, symbols,
                                              runs[r].count);
        }
        return true;
    }

    const Xlib& xlib_;
    X11Connection& connection_;
    SpareSymbols mapped_;
    bool inUse_;
};

DeliveryOutcome TypeBatches(const XTest& xtest, X11Connection& connection, SpareKeys& spares, const KeyboardMap& map,
                            const VEXA_WCHAR* text, size_t length, TypingObserver* observer) {
    X11Display* const display = connection.display();
    TypingBatch batch;
    for (size_t start = 0; start < length; start = batch.end) {
        if (!PlanBatch(map, text, length, start, &batch)) return kNotTypable;
        // A change the server refused fails the typing before any key goes.
        if (spares.Map(batch) && !connection.Sync()) return kNotTaken;
        if (batch.spareCount > 0) spares.InUse();
        for (size_t at = start; at < batch.end && !connection.Lost();) {
            X11Chord chord;
            const KeySymbol symbol = KeySymForCharacter(NextCharacter(text, length, &at));
            if (!ChordForSymbol(map, batch, symbol, &chord)) return kNotTypable;
            TypeChord(xtest, display, chord);
        }
        if (!connection.Sync()) return kNotTaken;
        // The server has handled the batch's keys: the first are taken.
        if (start == 0 && observer != 0) observer->FirstKeysTaken();
    }
    return kDelivered;
}

}  // namespace

DeliveryOutcome TypeThroughXTest(const VEXA_WCHAR* text, size_t length, TypingObserver* observer) {
    const Xlib* const xlib = LoadXlib();
    const XTest* const xtest = LoadXTest();
    if (xlib == 0 || xtest == 0) return kNoDesktop;
    X11Connection connection(*xlib);
    X11Display* const display = connection.display();
    if (display == 0) return kNoDesktop;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!xtest->QueryExtension(display, &eventBase, &errorBase, &major, &minor)) return kNoDesktop;
    int first = 0;
    int last = 0;
    (void)xlib->DisplayKeycodes(display, &first, &last);
    if (first < 1 || last >= kMostKeycodes || last < first) return kNotTaken;
    int perKeycode = 0;
    KeySymbol* const symbols =
        xlib->GetKeyboardMapping(display, static_cast<unsigned char>(first), last - first + 1, &perKeycode);
    if (symbols == 0) return kNotTaken;
    const KeyboardMap map = {symbols, first, last - first + 1, perKeycode};
    SpareKeys spares(*xlib, connection);
    const DeliveryOutcome typed = TypeBatches(*xtest, connection, spares, map, text, length, observer);
    // Whatever happened, the map as it was.
    spares.GiveBack();
    (void)xlib->Free(symbols);
    if (typed != kDelivered) return typed;
    return connection.Sync() ? kDelivered : kNotTaken;
}

}  // namespace delivery
}  // namespace vexa
