/*
 * Maps between the code types found in decode data, the identifiers applications use and the
 * symbology names, all from one constant table. Both lookups scan the rows from the top and return
 * a pointer into the table itself, so a caller neither frees nor changes the row, and must test
 * for null first.
 */
#include "SymbologyTable.h"

namespace vexa {

// The longest name, at id 45, has 34 characters, which with its terminator makes the 35 of
// kLongestSymbologyName. A count raised without a new row would leave a zeroed row that matches
// code type 0.
const SymbologyEntry SymbologyTable[kSymbologyCount] = {
    {"UPC-A", 'A', 0, 0x08},
    {"UPC-E", 'A', 1, 0x09},
    {"UPC-E1", 'A', 2, 0x10},
    {"EAN-8", 'A', 3, 0x0A},
    {"EAN-13", 'A', 4, 0x0B},
    {"Code 39", 'B', 5, 0x01},
    {"Code 32", 'B', 6, 0x20},
    {"Codabar", 'C', 7, 0x02},
    {"Code 128", 'D', 8, 0x03},
    {"ISBT 128", 'D', 9, 0x19},
    {"ISBT 128 Concatenated", 'D', 10, 0x21},
    {"Code 93", 'E', 11, 0x07},
    {"Interleaved 2 of 5", 'F', 12, 0x06},
    {"Discrete 2 of 5", 'G', 13, 0x04},
    {"Discrete 2 of 5 IATA", 'G', 14, 0x05},
    {"Code 11", 'H', 15, 0x0C},
    {"MSI", 'J', 16, 0x0E},
    {"GS1-128", 'K', 17, 0x0F},
    {"Bookland EAN", 'L', 18, 0x16},
    {"Trioptic Code 39", 'M', 19, 0x15},
    {"Coupon Code", 'N', 20, 0x17},
    {"GS1 DataBar", 'R', 21, 0x30},
    {"GS1 DataBar Limited", 'R', 22, 0x31},
    {"GS1 DataBar Expanded", 'R', 23, 0x32},
    {"Matrix 2 of 5", 'S', 24, 0x39},
    {"UCC Composite", 'T', 25, 0x61},
    {"TLC 39", 'T', 26, 0x5A},
    {"Chinese 2 of 5", 'U', 27, 0x72},
    {"Korean 3 of 5", 'V', 28, 0x73},
    {"ISSN EAN", 'X', 29, 0x36},
    {"PDF417", 'X', 30, 0x11},
    {"Macro PDF417", 'X', 31, 0x28},
    {"Micro PDF417", 'X', 32, 0x1A},
    {"Aztec", 'z', 33, 0x2D},
    {"Aztec Rune", 'z', 34, 0x2E},
    {"Data Matrix", 'P', 35, 0x1B},
    {"QR Code", 'P', 36, 0x1C},
    {"MicroQR", 'P', 37, 0x2C},
    {"Maxicode", 'P', 38, 0x25},
    {"US Postnet", 'P', 39, 0x1E},
    {"US Planet", 'P', 40, 0x1F},
    {"Japan Postal", 'P', 41, 0x22},
    {"UK Postal", 'P', 42, 0x27},
    {"Netherlands KIX Code", 'P', 43, 0x24},
    {"Australia Post", 'P', 44, 0x23},
    {"USPS 4CB/One Code/Intelligent Mail", 'P', 45, 0x34},
    {"UPU FICS Postal", 'P', 46, 0x35},
};

// Code types are not in row order (0x10 stands before 0x0A), so the rows are searched. 0x0B stops
// at row 4, EAN-13.
const SymbologyEntry* FindByEngineType(Byte type) {
    for (int i = 0; i < kSymbologyCount; ++i) {
        if (SymbologyTable[i].engineType == type) return &SymbologyTable[i];
    }
    return 0;
}

// Comparing instead of indexing keeps an id such as 47 from reaching past the last row.
const SymbologyEntry* FindById(VEXA_ULONG id) {
    for (int i = 0; i < kSymbologyCount; ++i) {
        if (SymbologyTable[i].id == id) return &SymbologyTable[i];
    }
    return 0;
}

}  // namespace vexa
