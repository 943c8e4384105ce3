// Decodes as text and as JSON. The record holds each decoded byte as a
// unit; they become text as the library delivers it (each byte a character,
// or UTF-8 by its rule), written out as UTF-8.
#include "Output.h"

#include <cstdio>

#include "ResultTypes.h"
#include "TextUnits.h"

namespace vexa::scan_tool {

namespace {

std::string Escaped(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Units as JSON string content: quotes, backslashes and controls escaped,
// pairs joined, a lone surrogate kept as its \u escape.
std::string JsonText(const VEXA_WCHAR* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const VEXA_WCHAR unit = units[i];
        if (unit == '"' || unit == '\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit == '\n') {
            out += "\\n";
        } else if (unit == '\r') {
            out += "\\r";
        } else if (unit == '\t') {
            out += "\\t";
        } else if (unit < 0x20 || unit == 0x7F) {
            out += Escaped("\\u%04x", unit);
        } else if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            AppendUtf8(&out, JoinSurrogates(unit, units[i + 1]));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            out += Escaped("\\u%04x", unit);
        } else {
            AppendUtf8(&out, unit);
        }
    }
    return out;
}

// A text of our own (a message with a path in it) as a JSON string: as
// UTF-8, or byte by byte where it is not.
std::string JsonString(const std::string& text) {
    std::u16string units;
    if (!ToUnits(text, &units)) {
        units.clear();
        for (const unsigned char byte : text) units.push_back(byte);
    }
    return "\"" + JsonText(units.data(), units.size()) + "\"";
}

// Units for a terminal: controls shown as \xNN so a bar code cannot move the
// cursor or send escape sequences; pairs joined, a lone surrogate shown as
// \uNNNN.
std::string PrintableText(const VEXA_WCHAR* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const VEXA_WCHAR unit = units[i];
        if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) {
            out += Escaped("\\x%02X", unit);
        } else if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            AppendUtf8(&out, JoinSurrogates(unit, units[i + 1]));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            out += Escaped("\\u%04X", unit);
        } else {
            AppendUtf8(&out, unit);
        }
    }
    return out;
}

// Units between quotes, escaped as --prefix and --suffix take them.
std::string QuotedText(const VEXA_WCHAR* units, size_t count) {
    struct Shown {
        VEXA_WCHAR unit;
        const char* as;
    };
    static constexpr Shown kShown[] = {{'\r', "\\r"}, {'\n', "\\n"}, {'\t', "\\t"}, {'\\', "\\\\"}, {'"', "\\\""}};
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i) {
        const Shown* shown = nullptr;
        for (const Shown& candidate : kShown) {
            if (units[i] == candidate.unit) shown = &candidate;
        }
        const bool pair = i + 1 < count && IsHighSurrogate(units[i]) && IsLowSurrogate(units[i + 1]);
        out += shown != nullptr ? std::string(shown->as) : PrintableText(&units[i], pair ? 2 : 1);
        if (pair) ++i;
    }
    return out + "\"";
}

size_t DataBytes(const DECODE_RESULT& result) { return static_cast<size_t>(VEXA_DECODE_DATA_BYTES(result)); }

// The decode's text: its bytes as units, read as UTF-8 when asked.
std::u16string DataText(const DECODE_RESULT& result, uint32_t encoding) {
    const std::u16string_view bytes(result.RawData, DataBytes(result));
    return encoding == VEXA_TEXT_UTF8 ? DecodeUtf8(bytes) : std::u16string(bytes);
}

// The record keeps the symbology of the last decode whose code type the
// library knew: none (an empty name) before the first.
size_t NameLength(const DECODE_RESULT& result) {
    size_t length = 0;
    while (length < VEXA_DECODE_SYMBOLOGY_NAME_UNITS && result.SymbologyName[length] != 0) ++length;
    return length;
}

// Each byte of the decode (a unit of the record), two hex digits.
std::string HexBytes(const VEXA_WCHAR* units, size_t count) {
    std::string hex;
    for (size_t i = 0; i < count; ++i) hex += Escaped("%02x", units[i] & 0xFFu);
    return hex;
}

}  // namespace

std::string DecodeLine(const DECODE_RESULT& result, uint32_t encoding) {
    const size_t bytes = DataBytes(result);
    const std::u16string text = DataText(result, encoding);
    std::string line = PrintableText(text.data(), text.size());
    line += "  [";
    if (NameLength(result) == 0) {
        line += "unknown symbology";
    } else {
        line += PrintableText(result.SymbologyName, NameLength(result));
        line += ", id " + std::to_string(result.SymbologyId);
        line += ", code letter " + PrintableText(&result.CodeIdChar, 1);
    }
    line += ", " + std::to_string(bytes) + (bytes == 1 ? " byte]" : " bytes]");
    return line;
}

std::string DecodeJson(int scan, const DECODE_RESULT& result, uint32_t encoding) {
    const size_t bytes = DataBytes(result);
    const bool known = NameLength(result) > 0;
    const std::u16string text = DataText(result, encoding);
    std::string json = "{\"scan\":" + std::to_string(scan);
    json += ",\"data\":\"" + JsonText(text.data(), text.size()) + "\"";
    json += ",\"bytes\":\"" + HexBytes(result.RawData, bytes) + "\"";
    json += ",\"symbology\":" + (known ? "\"" + JsonText(result.SymbologyName, NameLength(result)) + "\"" : "null");
    json += ",\"symbologyId\":" + (known ? std::to_string(result.SymbologyId) : "null");
    json += ",\"codeLetter\":" + (known ? "\"" + JsonText(&result.CodeIdChar, 1) + "\"" : "null");
    json += ",\"length\":" + std::to_string(bytes);
    json += ",\"dataLength\":" + std::to_string(result.DataLength);
    json += "}";
    return json;
}

std::string FailureJson(int scan, const OutcomeRow& row) {
    return "{\"scan\":" + std::to_string(scan) + ",\"error\":\"" + (row.error != nullptr ? row.error : "failed") +
           "\"}";
}

std::string ErrorJson(const OutcomeRow& row, const std::string& message) {
    return std::string("{\"error\":\"") + (row.error != nullptr ? row.error : "failed") +
           "\",\"message\":" + JsonString(message) + "}";
}

std::string SettingsLine() {
    VEXA_ULONG type = 0;
    VEXA_ULONG timeoutMs = 0;
    int beep = 0;
    Vexa_Decode_GetResultType(&type);
    Vexa_Decode_GetScanTimeout(&timeoutMs);
    Vexa_Decode_GetBeepEnable(&beep);
    const char* delivery = ResultTypeName(type);
    std::string line = "settings: deliver ";
    line += delivery != nullptr ? delivery : "nothing";
    line += " (result type " + std::to_string(type) + "), time-out " + std::to_string(timeoutMs) + " ms";
    // Each text getter, read into one buffer that holds the longest text a
    // getter copies (a sound file's 259 units, no terminator).
    struct Text {
        const char* label;
        int (*get)(VEXA_WCHAR*, VEXA_ULONG*);
    };
    static constexpr Text kTexts[] = {
        {"prefix", Vexa_Decode_GetPrefix},
        {"suffix", Vexa_Decode_GetSuffix},
        {"success sound", Vexa_Decode_GetBeepSuccessFile},
        {"fail sound", Vexa_Decode_GetBeepFailFile},
    };
    for (const Text& text : kTexts) {
        VEXA_WCHAR units[260];
        VEXA_ULONG length = 0;
        text.get(units, &length);
        line += std::string(", ") + text.label + " " + QuotedText(units, length);
    }
    line += std::string(", beep ") + (beep != 0 ? "on" : "off");
    // The line Init opened, and how the decode's bytes become the text
    // delivered.
    VEXA_WCHAR port[VEXA_PORT_NAME_UNITS];
    VEXA_ULONG portLength = 0;
    VEXA_ULONG baud = 0;
    VEXA_ULONG encoding = 0;
    Vexa_Decode_GetPortName(port, &portLength);
    Vexa_Decode_GetBaudRate(&baud);
    Vexa_Decode_GetTextEncoding(&encoding);
    line += ", port " + QuotedText(port, portLength) + ", speed " + std::to_string(baud) + " baud";
    const char* encodingName = EncodingName(encoding);
    line += ", encoding " + (encodingName != nullptr ? std::string(encodingName) : std::to_string(encoding));
    return line;
}

}  // namespace vexa::scan_tool
