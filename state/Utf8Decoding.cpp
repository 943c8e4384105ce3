#include "Utf8Decoding.h"

#include "platform/CountOf.h"
#include "platform/Utf16.h"

namespace vexa {

namespace {

// The first byte of a sequence of more than one: its range, the length it
// starts, the bits of the code point it carries, and the smallest code
// point of that length (a smaller one is an overlong form).
struct LeadByte {
    VEXA_WCHAR first;
    VEXA_WCHAR last;
    size_t length;
    unsigned long bits;
    unsigned long smallest;
};
const LeadByte kLeadBytes[] = {
    {0xC0, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF7, 4, 0x07, 0x10000},
};

const unsigned long kLastCodePoint = 0x10FFFF;

bool IsContinuation(VEXA_WCHAR unit) { return unit >= 0x80 && unit <= 0xBF; }

// The length of the valid sequence that starts at bytes[at], with its code
// point in *point; 0 when none starts there.
size_t SequenceAt(const VEXA_WCHAR* bytes, size_t count, size_t at, unsigned long* point) {
    const VEXA_WCHAR first = bytes[at];
    if (first < 0x80) {
        *point = first;
        return 1;
    }
    for (size_t form = 0; form < CountOf(kLeadBytes); ++form) {
        const LeadByte& lead = kLeadBytes[form];
        if (first < lead.first || first > lead.last) continue;
        if (count - at < lead.length) return 0;
        unsigned long value = first & lead.bits;
        for (size_t i = 1; i < lead.length; ++i) {
            if (!IsContinuation(bytes[at + i])) return 0;
            value = value << 6 | (bytes[at + i] & 0x3FUL);
        }
        if (value < lead.smallest || value > kLastCodePoint || IsHighSurrogate(value) || IsLowSurrogate(value)) {
            return 0;
        }
        *point = value;
        return lead.length;
    }
    return 0;
}

}  // namespace

size_t DecodeUtf8(const VEXA_WCHAR* bytes, size_t count, VEXA_WCHAR* units) {
    size_t used = 0;
    for (size_t at = 0; at < count;) {
        unsigned long point = 0;
        const size_t length = SequenceAt(bytes, count, at, &point);
        // Each sequence is read whole before its units are written, and
        // gives no more units than it has bytes: in place is safe.
        if (length == 0) {
            units[used++] = bytes[at++];
        } else if (point < 0x10000) {
            units[used++] = static_cast<VEXA_WCHAR>(point);
            at += length;
        } else {
            units[used++] = HighSurrogateOf(point);
            units[used++] = LowSurrogateOf(point);
            at += length;
        }
    }
    return used;
}

}  // namespace vexa
