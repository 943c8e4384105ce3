// Fuzzes the text setters and getters with texts of every length: a setter
// never writes past its field, always terminates, and a getter returns
// exactly the units that fit. The same bytes, read as a decode's, go
// through the UTF-8 rule, held against an independent reading of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ReferenceUtf8.h"
#include "ScopedTestPlatform.h"
#include "state/DecoderState.h"
#include "platform/Utf16.h"
#include "state/Utf8Decoding.h"

namespace {

using Setter = int (*)(const VEXA_WCHAR*);
using Getter = int (*)(VEXA_WCHAR*, VEXA_ULONG*);

struct Field {
    Setter set;
    Getter get;
    size_t capacity;
};

const Field kFields[] = {
    {Vexa_Decode_SetPrefix, Vexa_Decode_GetPrefix, vexa::kAffixCapacity},
    {Vexa_Decode_SetSuffix, Vexa_Decode_GetSuffix, vexa::kAffixCapacity},
    {Vexa_Decode_SetBeepSuccessFile, Vexa_Decode_GetBeepSuccessFile, vexa::kSoundPathCapacity},
    {Vexa_Decode_SetBeepFailFile, Vexa_Decode_GetBeepFailFile, vexa::kSoundPathCapacity},
};

// The bytes as a decode's under VEXA_TEXT_UTF8: exactly the reference's
// units, never more units than bytes, nothing written past them.
void CheckUtf8Rule(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::vector<VEXA_WCHAR> held(bytes.begin(), bytes.end());
    std::vector<VEXA_WCHAR> units(size);
    const size_t count = vexa::DecodeUtf8(held.data(), size, units.data());
    const std::vector<uint16_t> expected = vexa::reference::DecodeUtf8(bytes);
    if (count != expected.size()) std::abort();
    for (size_t i = 0; i < count; ++i) {
        if (units[i] != expected[i]) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CheckUtf8Rule(data + 1, size - 1);
    const Field& field = kFields[data[0] % 4];
    // The rest is the text, two bytes a unit; the fuzzer decides where it ends.
    std::vector<VEXA_WCHAR> text((size - 1) / 2 + 1, 0);
    std::memcpy(text.data(), data + 1, (size - 1) / 2 * 2);
    size_t length = 0;
    while (text[length] != 0) ++length;

    field.set(text.data());
    // A buffer exactly as large as the longest text, so ASan sees any overrun.
    std::vector<VEXA_WCHAR> buffer(field.capacity - 1);
    VEXA_ULONG got = 0xFFFFFFFF;
    if (field.get(buffer.data(), &got) != 1) std::abort();
    size_t expected = length < field.capacity - 1 ? length : field.capacity - 1;
    if (expected < length && expected > 0 && vexa::IsHighSurrogate(text[expected - 1])) --expected;
    if (got != expected) std::abort();
    if (std::memcmp(buffer.data(), text.data(), expected * sizeof(VEXA_WCHAR)) != 0) std::abort();
    return 0;
}
