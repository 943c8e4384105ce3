/*
 * Copies text in and out of fixed-size fields that end at a zero unit. StoreText and WidenAscii
 * cut what is too long and write the terminator whatever the input, so their capacity must be at
 * least 1. TextLength and FetchText also accept a full field without a terminator.
 */
#include "TextFields.h"

#include "platform/Utf16.h"

namespace vexa {

size_t TextLength(const VEXA_WCHAR* text, size_t capacity) {
    size_t length = 0;
    while (length < capacity && text[length] != 0) ++length;
    return length;
}

size_t StoreText(VEXA_WCHAR* field, size_t capacity, const VEXA_WCHAR* text) {
    size_t length = 0;
    // With capacity 4 and the units A, B, high half, low half, three units are copied, the high
    // half is then dropped, and 2 is returned.
    while (length + 1 < capacity && text[length] != 0) {
        field[length] = text[length];
        ++length;
    }
    // Cut short and the last unit kept opens a pair: drop it rather than
    // keep half a character.
    if (text[length] != 0 && length > 0 && IsHighSurrogate(field[length - 1])) --length;
    field[length] = 0;
    return length;
}

void FetchText(const VEXA_WCHAR* field, size_t capacity, VEXA_WCHAR* buffer, VEXA_ULONG* length) {
    const size_t units = TextLength(field, capacity);
    for (size_t i = 0; i < units; ++i) buffer[i] = field[i];
    *length = static_cast<VEXA_ULONG>(units);
}

size_t WidenAscii(VEXA_WCHAR* field, size_t capacity, const char* ascii) {
    size_t length = 0;
    for (; length + 1 < capacity && ascii[length] != '\0'; ++length) {
        // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 where char is signed,
        // instead of sign-extending it to 0xFFE9.
        field[length] = static_cast<VEXA_WCHAR>(static_cast<unsigned char>(ascii[length]));
    }
    field[length] = 0;
    return length;
}

}  // namespace vexa
