// The bar codes the engine "sees", and their text form for the program and
// the tests ("Code 128:HELLO-42").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Wire.h"

namespace vexa::sim {

// The most data a bar code carries: as much as one decode may. A decode
// longer than one packet goes out in parts.
constexpr size_t kLongestBarcodeData = kMostDecodeBytes;

struct Barcode {
    uint8_t codeType = 0x03;  // the engine's code type (0x03: Code 128)
    Bytes data;               // 0 to kLongestBarcodeData bytes
    // From the end of the start-decode acknowledgement to the first decode
    // byte; negative: the engine's default delay.
    Milliseconds delay{-1};
};

// The engine code type of a symbology name as the library reports it
// ("Code 128", "QR Code", ...), compared without regard to case.
std::optional<uint8_t> CodeTypeForName(std::string_view name);
// The symbology name of an engine code type; empty when unknown.
std::string NameForCodeType(uint8_t codeType);
// The code letter the library reports with the symbology of that name,
// compared as CodeTypeForName compares it; '\0' when unknown.
char CodeLetterForName(std::string_view name);

// "Code 128:HELLO-42" (symbology name) or "0x03:HELLO-42" (raw code type in
// hex) -> a bar code with the default delay. In the data, "\xNN" stands for
// the byte NN and "\\" for a backslash. nullopt (and a reason in `error`)
// for an unknown name, a bad escape or more than kLongestBarcodeData data
// bytes.
std::optional<Barcode> ParseBarcode(std::string_view text, std::string* error = nullptr);

}  // namespace vexa::sim
