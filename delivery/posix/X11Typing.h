// Which keys type a text on X11: pulled out of the backend as a pure
// function of the text and the keyboard map, so that it is tested anywhere
// with the map of any layout.
//
// A character is typed with the key and level that carry its keysym in the
// map (Shift, AltGr or Mode_switch held around the key as the level needs).
// Characters the map lacks are typed with spare keycodes (keycodes without
// a symbol) that the backend maps to them: all of a batch before its first
// key goes, so that every client reads the keys of a batch under one
// mapping. A text with more distinct missing characters than spare keycodes
// goes in several batches, each mapped over the one before; after the last,
// every spare keycode mapped is given back (no symbol again).
#pragma once

#include <stddef.h>

#include "VexaDecodeApi.h"

namespace vexa {
namespace delivery {

// Xlib's KeySym, an XID: unsigned long in the X11 ABI.
typedef unsigned long KeySymbol;

// Keysyms the library types or holds itself.
const KeySymbol kNoSymbol = 0;
const KeySymbol kKeySymTab = 0xFF09;
const KeySymbol kKeySymReturn = 0xFF0D;
const KeySymbol kKeySymModeSwitch = 0xFF7E;
const KeySymbol kKeySymShiftLeft = 0xFFE1;
const KeySymbol kKeySymShiftRight = 0xFFE2;
const KeySymbol kKeySymLevel3Shift = 0xFE03;  // AltGr
// Keysyms of characters beyond Latin-1: this plus the code point.
const KeySymbol kUnicodeKeySymBase = 0x01000000;

// The keyboard map as XGetKeyboardMapping returns it: `perKeycode` symbols
// for each of `keycodeCount` keycodes from `firstKeycode` on. Columns 0 and
// 1 are the first group without and with Shift, 2 and 3 the second group
// (Mode_switch), 4 and 5 the first group's third and fourth levels (AltGr).
struct KeyboardMap {
    const KeySymbol* symbols;
    int firstKeycode;
    int keycodeCount;
    int perKeycode;
};

// Shift together with AltGr or Mode_switch.
enum { kMostHeldKeys = 2 };

// A key pressed while `held` keys are down: they go down in order before
// it and come up in the reverse order after it.
struct X11Chord {
    unsigned char keycode;
    int heldCount;
    unsigned char held[kMostHeldKeys];
};

// Keycodes are bytes.
enum { kMostKeycodes = 256 };

struct SpareKey {
    unsigned char keycode;
    KeySymbol symbol;
};

// The units of a text from a start up to `end`, typed with `spares` mapped.
struct TypingBatch {
    size_t end;
    int spareCount;
    SpareKey spares[kMostKeycodes];
};

// The keysym that types `character`: Return for CR and LF, Tab for TAB,
// the code point itself in Latin-1, kUnicodeKeySymBase plus the code point
// for the rest.
KeySymbol KeySymForCharacter(unsigned long character);

// Plans the batch of `text` that starts at `start` (at the start of a
// character): the characters up to the first that would need one spare
// keycode more than the map has, and the symbol each spare keycode gets,
// in keycode order. False when the rest of the text cannot be typed at all:
// a character is on no key and the map has no spare keycode; or when
// nothing is left.
bool PlanBatch(const KeyboardMap& map, const VEXA_WCHAR* text, size_t length, size_t start, TypingBatch* batch);

// The chord that types `symbol` with the map and the batch's spare keys;
// false when none does.
bool ChordForSymbol(const KeyboardMap& map, const TypingBatch& batch, KeySymbol symbol, X11Chord* chord);

// The symbol on each spare keycode, by keycode, as the backend has mapped
// it (kNoSymbol: none, or given back).
struct SpareSymbols {
    KeySymbol byKeycode[kMostKeycodes];
};

// Adjacent keycodes that one request maps: `count` from `first` on.
struct KeycodeRun {
    int first;
    int count;
};

// `mapped` with the batch's spare keys on it: a keycode the batch does not
// use keeps what it had, until the give-back.
SpareSymbols WithBatch(const SpareSymbols& mapped, const TypingBatch& batch);

// The runs of adjacent keycodes whose symbol in `wanted` differs from
// `mapped`, in keycode order, into `runs`; how many. One request per run:
// every request is a change each client is told of and reads the map for.
int ChangedRuns(const SpareSymbols& mapped, const SpareSymbols& wanted, KeycodeRun (&runs)[kMostKeycodes]);

}  // namespace delivery
}  // namespace vexa
