/*
 * Holds the fixed table that ties an engine's code type to a symbology's name, code letter and
 * identifier, and searches it from either key. Both lookups scan from the first row and return a
 * pointer into the table itself, so the result stays valid for the whole run and is not the
 * caller's to free. A key that no row carries gives nullptr, which callers must check before
 * reading a field.
 */
#include "SymbologyTable.h"

#include "api/Text.h"

namespace vexa {

// Rows stay in identifier order, 0 to 46, and no engine type occurs twice. A row too many does not
// compile, but a missing one leaves a zero-filled last row with a null name, which engine type 0
// would then find.
const SymbologyEntry SymbologyTable[kSymbologyCount] = {
    {VEXA_TEXT("UPC-A"), 'A', 0, 0x08},
    {VEXA_TEXT("UPC-E"), 'A', 1, 0x09},
    {VEXA_TEXT("UPC-E1"), 'A', 2, 0x10},
    {VEXA_TEXT("EAN-8"), 'A', 3, 0x0A},
    {VEXA_TEXT("EAN-13"), 'A', 4, 0x0B},
    {VEXA_TEXT("Code 39"), 'B', 5, 0x01},
    {VEXA_TEXT("Code 32"), 'B', 6, 0x20},
    {VEXA_TEXT("Codabar"), 'C', 7, 0x02},
    {VEXA_TEXT("Code 128"), 'D', 8, 0x03},
    {VEXA_TEXT("ISBT 128"), 'D', 9, 0x19},
    {VEXA_TEXT("ISBT 128 Concatenated"), 'D', 10, 0x21},
    {VEXA_TEXT("Code 93"), 'E', 11, 0x07},
    {VEXA_TEXT("Interleaved 2 of 5"), 'F', 12, 0x06},
    {VEXA_TEXT("Discrete 2 of 5"), 'G', 13, 0x04},
    {VEXA_TEXT("Discrete 2 of 5 IATA"), 'G', 14, 0x05},
    {VEXA_TEXT("Code 11"), 'H', 15, 0x0C},
    {VEXA_TEXT("MSI"), 'J', 16, 0x0E},
    {VEXA_TEXT("GS1-128"), 'K', 17, 0x0F},
    {VEXA_TEXT("Bookland EAN"), 'L', 18, 0x16},
    {VEXA_TEXT("Trioptic Code 39"), 'M', 19, 0x15},
    {VEXA_TEXT("Coupon Code"), 'N', 20, 0x17},
    {VEXA_TEXT("GS1 DataBar"), 'R', 21, 0x30},
    {VEXA_TEXT("GS1 DataBar Limited"), 'R', 22, 0x31},
    {VEXA_TEXT("GS1 DataBar Expanded"), 'R', 23, 0x32},
    {VEXA_TEXT("Matrix 2 of 5"), 'S', 24, 0x39},
    {VEXA_TEXT("UCC Composite"), 'T', 25, 0x61},
    {VEXA_TEXT("TLC 39"), 'T', 26, 0x5A},
    {VEXA_TEXT("Chinese 2 of 5"), 'U', 27, 0x72},
    {VEXA_TEXT("Korean 3 of 5"), 'V', 28, 0x73},
    {VEXA_TEXT("ISSN EAN"), 'X', 29, 0x36},
    {VEXA_TEXT("PDF417"), 'X', 30, 0x11},
    {VEXA_TEXT("Macro PDF417"), 'X', 31, 0x28},
    {VEXA_TEXT("Micro PDF417"), 'X', 32, 0x1A},
    {VEXA_TEXT("Aztec"), 'z', 33, 0x2D},
    {VEXA_TEXT("Aztec Rune"), 'z', 34, 0x2E},
    {VEXA_TEXT("Data Matrix"), 'P', 35, 0x1B},
    {VEXA_TEXT("QR Code"), 'P', 36, 0x1C},
    {VEXA_TEXT("MicroQR"), 'P', 37, 0x2C},
    {VEXA_TEXT("Maxicode"), 'P', 38, 0x25},
    {VEXA_TEXT("US Postnet"), 'P', 39, 0x1E},
    {VEXA_TEXT("US Planet"), 'P', 40, 0x1F},
    {VEXA_TEXT("Japan Postal"), 'P', 41, 0x22},
    {VEXA_TEXT("UK Postal"), 'P', 42, 0x27},
    {VEXA_TEXT("Netherlands KIX Code"), 'P', 43, 0x24},
    {VEXA_TEXT("Australia Post"), 'P', 44, 0x23},
    {VEXA_TEXT("USPS 4CB/One Code/Intelligent Mail"), 'P', 45, 0x34},
    {VEXA_TEXT("UPU FICS Postal"), 'P', 46, 0x35},
};

// Type 0x1C, for example, yields the QR Code row with id 36. The code letter could not serve as a
// key, since 'P' alone stands in twelve rows.
const SymbologyEntry* FindByEngineType(uint8_t type) {
    for (const SymbologyEntry& entry : SymbologyTable) {
        if (entry.engineType == type) return &entry;
    }
    return nullptr;
}

// Compares the stored id rather than indexing, so 47 or above falls through to nullptr instead of
// reading past the table.
const SymbologyEntry* FindById(VEXA_ULONG id) {
    for (const SymbologyEntry& entry : SymbologyTable) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

}  // namespace vexa
