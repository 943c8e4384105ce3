// Bar codes from text: symbology names through the library's own table, and
// the "Name:data" form the program and the tests use.
#include "Barcode.h"

#include <cctype>

#include "protocol/SymbologyTable.h"

namespace vexa::sim {

namespace {

// The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7F can be.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Strips spaces only, so a tab stays. The result is a view into the caller's text and must not
// outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x03" or "3".
std::optional<uint8_t> RawCodeType(std::string_view text) {
    int base = 10;
    // A bare "0x" is too short to count as a prefix and then fails on its 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Three digits at most keep the value at or below 0xFFF, so the int cannot overflow before the
    // range check below.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        // Letters pass HexDigit but not base 10: "1F" is refused, while "0x1F" gives 31.
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
    }
    if (value > 0xFF) return std::nullopt;
    return static_cast<uint8_t>(value);
}

// Appends to data as it goes, so a bad escape leaves the bytes before it there; ParseBarcode then
// discards the whole bar code.
bool Unescape(std::string_view text, Bytes* data, std::string* error) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            data->push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            data->push_back('\\');
            ++i;
            continue;
        }
        // Both digits must lie within the text before either is read. For "\x41" high is 4 and low
        // is 1, which gives 65, the letter A.
        const int high = i + 3 < text.size() && text[i + 1] == 'x' ? HexDigit(text[i + 2]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 3]) : -1;
        if (low < 0) {
            if (error != nullptr) *error = "bad escape in bar-code data (use \\xNN or \\\\)";
            return false;
        }
        data->push_back(static_cast<uint8_t>(high * 16 + low));
        // With the loop's own step this passes all four characters of the escape.
        i += 3;
    }
    return true;
}

}  // namespace

std::optional<uint8_t> CodeTypeForName(std::string_view name) {
    name = Trimmed(name);
    // The first row whose name matches wins.
    for (const SymbologyEntry& entry : SymbologyTable) {
        if (SameIgnoringCase(entry.name, name)) return entry.engineType;
    }
    return std::nullopt;
}

char CodeLetterForName(std::string_view name) {
    name = Trimmed(name);
    for (const SymbologyEntry& entry : SymbologyTable) {
        if (SameIgnoringCase(entry.name, name)) return entry.codeIdChar;
    }
    return '\0';
}

std::string NameForCodeType(uint8_t codeType) {
    const SymbologyEntry* entry = FindByEngineType(codeType);
    return entry != nullptr ? std::string(entry->name) : std::string();
}

std::optional<Barcode> ParseBarcode(std::string_view text, std::string* error) {
    // Only the first colon separates, so "Code 128:A:B" carries the data "A:B".
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (error != nullptr) *error = "a bar code is 'Symbology Name:data' or '0xNN:data'";
        return std::nullopt;
    }
    const std::string_view symbology = Trimmed(text.substr(0, colon));
    std::optional<uint8_t> codeType = CodeTypeForName(symbology);
    // A number is tried only when no symbology has that name.
    if (!codeType) codeType = RawCodeType(symbology);
    if (!codeType) {
        if (error != nullptr) *error = "unknown symbology '" + std::string(symbology) + "'";
        return std::nullopt;
    }
    Barcode barcode;
    barcode.codeType = *codeType;
    // The data is not trimmed, so spaces after the colon are part of it, and empty data is
    // accepted.
    if (!Unescape(text.substr(colon + 1), &barcode.data, error)) return std::nullopt;
    // Measured after unescaping: "\x41" counts as one byte, not four.
    if (barcode.data.size() > kLongestBarcodeData) {
        if (error != nullptr) {
            *error = "bar-code data longer than " + std::to_string(kLongestBarcodeData) +
                     " bytes (the most a result record holds)";
        }
        return std::nullopt;
    }
    return barcode;
}

}  // namespace vexa::sim
