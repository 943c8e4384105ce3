// Which keys type a text on X11, from keyboard maps as XGetKeyboardMapping
// returns them: a US-like map with the levels other layouts use (AltGr, a
// second group), and few or no spare keycodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "delivery/posix/X11Typing.h"
#include "platform/Utf16.h"

namespace vexa::delivery {
namespace {

constexpr int kFirstKeycode = 8;
constexpr int kLastKeycode = 99;
// The columns go in pairs, the plain symbol and then the one with Shift: 0 and 1 for the first
// group, 2 and 3 for the second group (Mode_switch), 4 and 5 for AltGr. So '@' in column 4 of kQ
// takes AltGr, and U+00C8 in column 3 of kE takes Shift and Mode_switch.
constexpr int kPerKeycode = 6;

// Keycodes of the maps below, as in a US map.
enum Key : int {
    kOne = 10, kMinus = 20, kTab = 23, kQ = 24, kE = 26, kReturn = 36, kA = 38, kSemicolon = 47,
    kShift = 50, kPeriod = 60, kSlash = 61, kSpace = 65, kAltGr = 92, kModeSwitch = 93,
    kSpareA = 97, kSpareB = 98,
};

using Columns = std::vector<KeySymbol>;

// Every keycode of the range carries a symbol of its own (a function key's,
// for instance) except the spare keycodes given.
struct TestMap {
    // Lays the columns out in one flat array, a row of kPerKeycode for each keycode: 92 rows of 6
    // make 552 symbols, and keycode 10 starts at (10 - 8) * 6 = 12. A key may have at most
    // kPerKeycode columns; more would run into the next keycode's row.
    TestMap(std::map<int, Columns> keys, std::vector<int> spares) {
        symbols.assign((kLastKeycode - kFirstKeycode + 1) * kPerKeycode, kNoSymbol);
        for (int keycode = kFirstKeycode; keycode <= kLastKeycode; ++keycode) {
            // A spare keycode keeps a row of kNoSymbol alone. The check comes before the lookup,
            // so a keycode given both as a spare and in `keys` is a spare.
            if (std::find(spares.begin(), spares.end(), keycode) != spares.end()) continue;
            const auto found = keys.find(keycode);
            // The filler differs for each keycode and is above every Unicode keysym (at most
            // 0x0110FFFF), so no character of a text finds it, while the keycode still counts as
            // taken.
            const Columns columns = found != keys.end() ? found->second : Columns{0x1008FF00u + keycode};
            for (size_t column = 0; column < columns.size(); ++column) {
                symbols[(keycode - kFirstKeycode) * kPerKeycode + column] = columns[column];
            }
        }
    }
    // The view points into `symbols`, so it holds only while this TestMap lives and its vector is
    // not resized.
    KeyboardMap View() const { return {symbols.data(), kFirstKeycode, kLastKeycode - kFirstKeycode + 1, kPerKeycode}; }

    std::vector<KeySymbol> symbols;
};

const std::map<int, Columns> kUsKeys = {
    {kOne, {'1', '!', '1', '!'}},
    {kMinus, {'-', '_', '-', '_'}},
    {kTab, {kKeySymTab, 0xFE20 /* ISO_Left_Tab */}},
    {kQ, {'q', 'Q', 'q', 'Q', '@', 0xA3 /* £ */}},  // AltGr levels, as on a German map
    {kE, {'e', 'E', 0xE8 /* è */, 0xC8 /* È */}},  // a second group
    {kReturn, {kKeySymReturn}},
    {kA, {'a', 'A', 'a', 'A'}},
    {kSemicolon, {';', ':', ';', ':'}},
    {kShift, {kKeySymShiftLeft}},
    {kPeriod, {'.', '>', '.', '>'}},
    {kSlash, {'/', '?', '/', '?'}},
    {kSpace, {' '}},
    {kAltGr, {kKeySymLevel3Shift}},
    {kModeSwitch, {kKeySymModeSwitch}},
};

struct Chord {
    int keycode;
    std::vector<int> held;
    // The order of `held` counts: the expectations list Shift before AltGr or Mode_switch, as the
    // chords give them.
    bool operator==(const Chord& other) const { return keycode == other.keycode && held == other.held; }
};

// A TypingBatch in a form that can be compared and printed. The map sorts the spares by keycode,
// so the order in which the planner lists them does not matter, but the order of the chords does.
struct Batch {
    std::map<int, KeySymbol> spares;  // keycode: symbol
    std::vector<Chord> chords;
    bool operator==(const Batch& other) const { return spares == other.spares && chords == other.chords; }
};

// Lets gtest print a failed comparison, with keycodes in decimal and symbols in hex: é on keycode
// 97, then Shift with Q, reads "{spares 97=e9; chords 97 50+24}". Each symbol is followed by
// std::dec, or the keycodes after it would come out in hex.
std::ostream& operator<<(std::ostream& out, const Batch& batch) {
    out << "{spares";
    for (const auto& [keycode, symbol] : batch.spares) out << ' ' << keycode << '=' << std::hex << symbol << std::dec;
    out << "; chords";
    for (const Chord& chord : batch.chords) {
        out << ' ';
        for (int held : chord.held) out << held << '+';
        out << chord.keycode;
    }
    return out << '}';
}

// The batches the backend types, planned as it plans them; empty when the
// text cannot be typed.
std::vector<Batch> Planned(const TestMap& map, const std::u16string& text) {
    std::vector<Batch> batches;
    TypingBatch batch;
    const auto* units = reinterpret_cast<const VEXA_WCHAR*>(text.data());
    // Each batch covers the UTF-16 units from `start` up to `batch.end`, and the next starts where
    // it ended. The loop ends only because a planned batch always moves `end` forward.
    for (size_t start = 0; start < text.size(); start = batch.end) {
        // A failure in a later batch drops the earlier ones too, so a partly typable text gives
        // the same empty result as one that fails at once.
        if (!PlanBatch(map.View(), units, text.size(), start, &batch)) return {};
        Batch planned;
        for (int i = 0; i < batch.spareCount; ++i) planned.spares[batch.spares[i].keycode] = batch.spares[i].symbol;
        for (size_t at = start; at < batch.end;) {
            // NextCharacter moves `at` on, by two units for a surrogate pair, which is why the
            // loop has no step of its own.
            const unsigned long character = NextCharacter(units, text.size(), &at);
            X11Chord chord{};
            // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a
            // function with a result cannot do. After a failure the zeroed chord is recorded as it
            // is, and `at` in the message is already past the character.
            EXPECT_TRUE(ChordForSymbol(map.View(), batch, KeySymForCharacter(character), &chord)) << at;
            planned.chords.push_back({chord.keycode, std::vector<int>(chord.held, chord.held + chord.heldCount)});
        }
        batches.push_back(planned);
    }
    return batches;
}

Chord Tap(int keycode) { return {keycode, {}}; }
Chord Shifted(int keycode) { return {keycode, {kShift}}; }

// The rows sit on both sides of each limit: 0x7E and 0x7F, 0x9F and 0xA0, 0xFF and 0x100. Beyond
// Latin-1 the keysym is the code point plus 0x01000000, so U+20AC gives 0x010020AC.
TEST(X11Typing, KeySymsOfCharacters) {
    const struct {
        unsigned long character;
        KeySymbol symbol;
    } rows[] = {
        {'\r', kKeySymReturn}, {'\n', kKeySymReturn}, {'\t', kKeySymTab},
        {' ', 0x20}, {'a', 0x61}, {'~', 0x7E},
        {0xA0, 0xA0}, {0xE9, 0xE9}, {0xFF, 0xFF},                // Latin-1: the code point
        {0x1B, 0x0100001B}, {0x7F, 0x0100007F}, {0x9F, 0x0100009F},  // other controls: Unicode keysyms
        {0x100, 0x01000100}, {0x20AC, 0x010020AC}, {0xFFFD, 0x0100FFFD}, {0x1F600, 0x0101F600},
    };
    for (const auto& row : rows) EXPECT_EQ(KeySymForCharacter(row.character), row.symbol) << std::hex << row.character;
}

// In the last row é and ü take both spares and '-' needs none; ñ would be a third symbol, so the
// first batch ends after three units. The second batch hands the spares out afresh: ñ gets kSpareA
// and é moves to kSpareB, where its repeat shares the key. In the row with the lone half, the
// literal is split before "a" because a hex escape would take that letter as one more digit.
TEST(X11Typing, KeysOfTexts) {
    const TestMap us(kUsKeys, {kSpareA, kSpareB});
    const struct {
        const char* legend;
        std::u16string text;
        std::vector<Batch> expected;
    } rows[] = {
        {"keys of the map, Shift for the second level", u"a1-./:Q",
         {{{}, {Tap(kA), Tap(kOne), Tap(kMinus), Tap(kPeriod), Tap(kSlash), Shifted(kSemicolon), Shifted(kQ)}}}},
        {"CR and LF type Return, TAB Tab", u"\r\n\t ", {{{}, {Tap(kReturn), Tap(kReturn), Tap(kTab), Tap(kSpace)}}}},
        {"AltGr for the third level, with Shift for the fourth", u"@\u00a3",
         {{{}, {{kQ, {kAltGr}}, {kQ, {kShift, kAltGr}}}}}},
        {"Mode_switch for the second group", u"\u00e8\u00c8",
         {{{}, {{kE, {kModeSwitch}}, {kE, {kShift, kModeSwitch}}}}}},
        {"missing characters on spare keys, mapped for the whole batch", u"\u00e9a\u20ac\u00e9",
         {{{{kSpareA, 0xE9}, {kSpareB, 0x010020AC}}, {Tap(kSpareA), Tap(kA), Tap(kSpareB), Tap(kSpareA)}}}},
        {"a pair as one character, a half alone as U+FFFD", u"\U0001F600\xD800" u"a",
         {{{{kSpareA, 0x0101F600}, {kSpareB, 0x0100FFFD}}, {Tap(kSpareA), Tap(kSpareB), Tap(kA)}}}},
        {"more missing characters than spare keys: batches", u"\u00e9\u00fc-\u00f1\u00e9\u00e9",
         {{{{kSpareA, 0xE9}, {kSpareB, 0xFC}}, {Tap(kSpareA), Tap(kSpareB), Tap(kMinus)}},
          {{{kSpareA, 0xF1}, {kSpareB, 0xE9}}, {Tap(kSpareA), Tap(kSpareB), Tap(kSpareB)}}}},
    };
    for (const auto& row : rows) EXPECT_EQ(Planned(us, row.text), row.expected) << row.legend;
}

TEST(X11Typing, ALevelWithoutItsModifierKeyGoesThroughASpareKey) {
    std::map<int, Columns> keys = kUsKeys;
    // TestMap gives an erased key the filler symbol, so the keycode loses its modifier without
    // becoming a spare.
    keys.erase(kAltGr);
    keys.erase(kModeSwitch);
    const TestMap map(keys, {kSpareA});
    // '@' and è now need a spare each and there is one, hence two batches; q is on the map and
    // joins the second.
    EXPECT_EQ(Planned(map, u"@\u00e8q"),
              (std::vector<Batch>{{{{kSpareA, '@'}}, {Tap(kSpareA)}}, {{{kSpareA, 0xE8}}, {Tap(kSpareA), Tap(kQ)}}}));
}

TEST(X11Typing, TheFirstKeyOfALevelWinsAndLowerLevelsFirst) {
    std::map<int, Columns> keys = kUsKeys;
    keys[kOne] = {'1', 'x'};  // 'x' shifted here, unshifted further on
    // These two keycodes carry ordinary keys here: the map below has no spares, so every character
    // must be found on it. Keycode 97 wins 'x' over keycode 10, which has it only with Shift, and
    // over 98, which comes later.
    keys[kSpareA] = {'x', 'X'};
    keys[kSpareB] = {'x', 'X'};
    const TestMap map(keys, {});
    EXPECT_EQ(Planned(map, u"xX"), (std::vector<Batch>{{{}, {Tap(kSpareA), Shifted(kSpareA)}}}));
}

TEST(X11Typing, WithoutSpareKeysAMissingCharacterStopsEverythingBeforeTheFirstKey) {
    const TestMap full(kUsKeys, {});
    EXPECT_EQ(Planned(full, u"a.1"), (std::vector<Batch>{{{}, {Tap(kA), Tap(kPeriod), Tap(kOne)}}}));
    TypingBatch batch;
    const std::u16string text = u"a.1\u00e9";
    // The first three characters are on the map, yet planning from 0 fails because of the fourth:
    // the caller learns of it before any key is pressed.
    EXPECT_FALSE(PlanBatch(full.View(), reinterpret_cast<const VEXA_WCHAR*>(text.data()), text.size(), 0, &batch));
    // Nothing left to type is no batch either.
    EXPECT_FALSE(PlanBatch(full.View(), reinterpret_cast<const VEXA_WCHAR*>(text.data()), 3, 3, &batch));
}

// The array is indexed by the keycode itself, so keys must be within 0 to 255. Filling it first
// makes the keycodes not listed compare equal between two results.
SpareSymbols SymbolsOn(const std::map<int, KeySymbol>& byKeycode) {
    SpareSymbols symbols;
    std::fill(std::begin(symbols.byKeycode), std::end(symbols.byKeycode), kNoSymbol);
    for (const auto& [keycode, symbol] : byKeycode) symbols.byKeycode[keycode] = symbol;
    return symbols;
}

// (first, count) of each request that changes the spare keys from `mapped`
// to `wanted`.
std::vector<std::pair<int, int>> Requests(const SpareSymbols& mapped, const SpareSymbols& wanted) {
    // There can be no more runs than keycodes, so this size is enough for any change; only the
    // first `count` entries are read.
    KeycodeRun runs[kMostKeycodes];
    const int count = ChangedRuns(mapped, wanted, runs);
    std::vector<std::pair<int, int>> requests;
    for (int i = 0; i < count; ++i) requests.emplace_back(runs[i].first, runs[i].count);
    return requests;
}

// Traced for the third row: 97 keeps 0xE9 and is left out, so the run that was (97, 2) shrinks to
// (98, 1), while 120 stays a run of its own because 99 to 119 do not change. The last row covers a
// run that reaches the end of the array.
TEST(X11Typing, AChangeOfTheSpareKeysSendsTheKeycodesThatDifferOneRequestForEachRun) {
    const std::map<int, KeySymbol> first = {{97, 0xE9}, {98, 0xFC}, {120, 0x010020AC}};
    const struct {
        const char* legend;
        std::map<int, KeySymbol> mapped;
        std::map<int, KeySymbol> wanted;
        std::vector<std::pair<int, int>> requests;
    } rows[] = {
        {"the first batch: adjacent keycodes in one request", {}, first, {{97, 2}, {120, 1}}},
        {"the same batch again: nothing", first, first, {}},
        {"the next batch: only the keycodes whose symbol differs", first,
         {{97, 0xE9}, {98, 0xF1}, {120, 0x01000100}}, {{98, 1}, {120, 1}}},
        {"the give-back: every keycode mapped", first, {}, {{97, 2}, {120, 1}}},
        {"the lowest and the highest keycode", {}, {{0, 0xE9}, {255, 0xFC}}, {{0, 1}, {255, 1}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Requests(SymbolsOn(row.mapped), SymbolsOn(row.wanted)), row.requests) << row.legend;
    }
}

TEST(X11Typing, ABatchMapsItsSpareKeysOverTheMappingBefore) {
    const TestMap us(kUsKeys, {kSpareA, kSpareB});
    const std::u16string text = u"\u00e9\u00fc-\u00f1";
    const auto* units = reinterpret_cast<const VEXA_WCHAR*>(text.data());
    TypingBatch batch;
    // This batch takes é, ü and '-' and ends at unit 3, so the next one starts at ñ.
    ASSERT_TRUE(PlanBatch(us.View(), units, text.size(), 0, &batch));
    const SpareSymbols first = WithBatch(SymbolsOn({}), batch);
    EXPECT_EQ(first.byKeycode[kSpareA], 0xE9u);
    EXPECT_EQ(first.byKeycode[kSpareB], 0xFCu);
    // The last batch needs one spare key: the other keeps its symbol until
    // the give-back.
    ASSERT_TRUE(PlanBatch(us.View(), units, text.size(), batch.end, &batch));
    const SpareSymbols second = WithBatch(first, batch);
    EXPECT_EQ(second.byKeycode[kSpareA], 0xF1u);
    EXPECT_EQ(second.byKeycode[kSpareB], 0xFCu);
    // Since kSpareB keeps ü, only kSpareA differs and one request is enough.
    EXPECT_EQ(Requests(first, second), (std::vector<std::pair<int, int>>{{kSpareA, 1}}));
}

}  // namespace
}  // namespace vexa::delivery
