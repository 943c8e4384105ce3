// The keys that line breaks and tabs type on every desktop: CR and LF type
// Return and TAB types Tab, so that the usual suffixes work in any layout.
// Each backend maps them to its own key codes.
#pragma once

namespace vexa {
namespace delivery {

enum LineKey { kNotALineKey, kLineKeyReturn, kLineKeyTab, kLineKeyCount };

inline LineKey LineKeyFor(unsigned long character) {
    static const struct {
        unsigned long character;
        LineKey key;
    } kLineKeys[] = {
        {'\r', kLineKeyReturn},
        {'\n', kLineKeyReturn},
        {'\t', kLineKeyTab},
    };
    for (unsigned i = 0; i < sizeof kLineKeys / sizeof kLineKeys[0]; ++i) {
        if (character == kLineKeys[i].character) return kLineKeys[i].key;
    }
    return kNotALineKey;
}

}  // namespace delivery
}  // namespace vexa
