/*
 * Works out which keys type a text, from a keyboard map alone and without calling the X server.
 * PlanBatch walks the text, turns each character into a keysym and assigns a spare keycode to each
 * one the map lacks. WithBatch and ChangedRuns reduce that plan to the keycodes whose symbol has
 * to change on the server. ChordForSymbol repeats the planning lookup, map first and then batch,
 * so it finds a chord for whatever was planned against the same map. Nothing is kept between
 * calls: the caller carries the batch and the mapped symbols.
 */
#include "X11Typing.h"

#include "platform/CountOf.h"
#include "delivery/LineKeys.h"
#include "platform/Utf16.h"

namespace vexa {
namespace delivery {

namespace {

// By LineKey: the keys that move the cursor.
const KeySymbol kLineKeySymbols[kLineKeyCount] = {0, kKeySymReturn, kKeySymTab};

// Where Latin-1 keysyms are the code point itself: the printable ranges.
struct CharacterRange {
    unsigned long first;
    // Included in the range; 0x7F to 0x9F lies in neither range.
    unsigned long last;
};
const CharacterRange kLatin1KeySyms[] = {
    {0x20, 0x7E},
    {0xA0, 0xFF},
};

// The levels of a key that type its symbols, in the order they are looked
// for: the first group's, then AltGr's, then the second group's.
struct Level {
    int column;
    bool shift;
    KeySymbol switchKey;  // the key that selects the level, besides Shift
};
const Level kLevels[] = {
    {0, false, kNoSymbol},
    {1, true, kNoSymbol},
    {4, false, kKeySymLevel3Shift},
    {5, true, kKeySymLevel3Shift},
    {2, false, kKeySymModeSwitch},
    {3, true, kKeySymModeSwitch},
};

const KeySymbol kShiftKeys[] = {kKeySymShiftLeft, kKeySymShiftRight};

KeySymbol SymbolAt(const KeyboardMap& map, int index, int column) {
    // `index` counts from the map's first keycode, and each keycode has a row of perKeycode
    // symbols: with 7 per keycode, index 2 and column 1 read symbols[15].
    return map.symbols[index * map.perKeycode + column];
}

unsigned char KeycodeAt(const KeyboardMap& map, int index) {
    return static_cast<unsigned char>(map.firstKeycode + index);
}

// The first keycode that carries `symbol` unshifted; 0 when none does.
unsigned char KeycodeOf(const KeyboardMap& map, KeySymbol symbol) {
    for (int index = 0; index < map.keycodeCount; ++index) {
        if (SymbolAt(map, index, 0) == symbol) return KeycodeAt(map, index);
    }
    // 0 can mean none because the backend refuses a map whose first keycode is below 1.
    return 0;
}

unsigned char ShiftKeycode(const KeyboardMap& map) {
    for (size_t i = 0; i < CountOf(kShiftKeys); ++i) {
        const unsigned char keycode = KeycodeOf(map, kShiftKeys[i]);
        if (keycode != 0) return keycode;
    }
    return 0;
}

bool IsSpare(const KeyboardMap& map, int index) {
    // Columns that no level reads count too, so a key with any symbol on it is not remapped.
    for (int column = 0; column < map.perKeycode; ++column) {
        if (SymbolAt(map, index, column) != kNoSymbol) return false;
    }
    return true;
}

// Fills `chord` for `keycode` at `level`; false when the map has no key for
// a modifier the level needs.
bool ChordAtLevel(const KeyboardMap& map, unsigned char keycode, const Level& level, X11Chord* chord) {
    chord->keycode = keycode;
    chord->heldCount = 0;
    if (level.shift) {
        const unsigned char shift = ShiftKeycode(map);
        if (shift == 0) return false;
        chord->held[chord->heldCount++] = shift;
    }
    // Shift, if needed, is already in `held`; with the switch key that makes two at most, which is
    // all it has room for.
    if (level.switchKey != kNoSymbol) {
        const unsigned char switchKey = KeycodeOf(map, level.switchKey);
        if (switchKey == 0) return false;
        chord->held[chord->heldCount++] = switchKey;
    }
    return true;
}

bool ChordInMap(const KeyboardMap& map, KeySymbol symbol, X11Chord* chord) {
    // Levels outside, keys inside: an unshifted key late in the map wins over a shifted one early
    // in it. A key whose modifier is missing from the map is passed over and the search goes on.
    for (size_t l = 0; l < CountOf(kLevels); ++l) {
        const Level& level = kLevels[l];
        // A narrower map has no such column: with 4 per keycode, column 4 would read column 0 of
        // the next keycode.
        if (level.column >= map.perKeycode) continue;
        for (int index = 0; index < map.keycodeCount; ++index) {
            if (SymbolAt(map, index, level.column) == symbol &&
                ChordAtLevel(map, KeycodeAt(map, index), level, chord)) {
                return true;
            }
        }
    }
    return false;
}

bool ChordInBatch(const TypingBatch& batch, KeySymbol symbol, X11Chord* chord) {
    for (int i = 0; i < batch.spareCount; ++i) {
        if (batch.spares[i].symbol == symbol) {
            chord->keycode = batch.spares[i].keycode;
            chord->heldCount = 0;
            return true;
        }
    }
    return false;
}

}  // namespace

KeySymbol KeySymForCharacter(unsigned long character) {
    const LineKey line = LineKeyFor(character);
    if (line != kNotALineKey) return kLineKeySymbols[line];
    for (size_t i = 0; i < CountOf(kLatin1KeySyms); ++i) {
        if (character >= kLatin1KeySyms[i].first && character <= kLatin1KeySyms[i].last) return character;
    }
    // U+20AC gives 0x010020AC. The map is searched for this exact value, so a key that carries the
    // character under another keysym is not used.
    return kUnicodeKeySymBase + character;
}

bool PlanBatch(const KeyboardMap& map, const VEXA_WCHAR* text, size_t length, size_t start, TypingBatch* batch) {
    unsigned char spareKeycodes[kMostKeycodes];
    int spareTotal = 0;
    for (int index = 0; index < map.keycodeCount && spareTotal < kMostKeycodes; ++index) {
        if (IsSpare(map, index)) spareKeycodes[spareTotal++] = KeycodeAt(map, index);
    }
    batch->spareCount = 0;
    size_t at = start;
    while (at < length) {
        size_t next = at;
        const KeySymbol symbol = KeySymForCharacter(NextCharacter(text, length, &next));
        X11Chord chord;
        if (!ChordInMap(map, symbol, &chord) && !ChordInBatch(*batch, symbol, &chord)) {
            // Without spare keycodes the whole text is one batch, so this refusal comes before any
            // of it is typed.
            if (spareTotal == 0) return false;
            // `at` still points to the character that found no spare left, so it opens the next
            // batch. With two spare keycodes and the text ABAC, none of it in the map, A and B
            // take the spares, the second A reuses its own, and the batch ends at index 3.
            if (batch->spareCount == spareTotal) break;
            batch->spares[batch->spareCount].keycode = spareKeycodes[batch->spareCount];
            batch->spares[batch->spareCount].symbol = symbol;
            ++batch->spareCount;
        }
        at = next;
    }
    batch->end = at;
    return at > start;
}

bool ChordForSymbol(const KeyboardMap& map, const TypingBatch& batch, KeySymbol symbol, X11Chord* chord) {
    return ChordInMap(map, symbol, chord) || ChordInBatch(batch, symbol, chord);
}

SpareSymbols WithBatch(const SpareSymbols& mapped, const TypingBatch& batch) {
    SpareSymbols wanted = mapped;
    // Each batch hands out spares from the lowest keycode again, so its symbols replace those of
    // the batch before.
    for (int i = 0; i < batch.spareCount; ++i) wanted.byKeycode[batch.spares[i].keycode] = batch.spares[i].symbol;
    return wanted;
}

int ChangedRuns(const SpareSymbols& mapped, const SpareSymbols& wanted, KeycodeRun (&runs)[kMostKeycodes]) {
    int runCount = 0;
    for (int keycode = 0; keycode < kMostKeycodes; ++keycode) {
        if (wanted.byKeycode[keycode] == mapped.byKeycode[keycode]) continue;
        KeycodeRun* const last = runCount > 0 ? &runs[runCount - 1] : 0;
        // Only a directly following keycode extends the run: changes at 8, 9 and 12 give {8, 2}
        // and {12, 1}.
        if (last != 0 && last->first + last->count == keycode) {
            ++last->count;
            continue;
        }
        runs[runCount].first = keycode;
        runs[runCount].count = 1;
        ++runCount;
    }
    return runCount;
}

}  // namespace delivery
}  // namespace vexa
