// Decodes as text and as JSON. The record's units are code points (the
// library widens each decoded byte), written out as UTF-8.
#include "Output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Options.h"
#include "platform/Utf16.h"

namespace vexa::scan_tool {

namespace {

constexpr size_t kRawCapacity = sizeof(DECODE_RESULT::RawData) / sizeof(VEXA_WCHAR);
constexpr size_t kNameCapacity = sizeof(DECODE_RESULT::SymbologyName) / sizeof(VEXA_WCHAR);

// Data bytes of the decode: DataLength counts one more.
size_t DataBytes(const DECODE_RESULT& result) {
    if (result.DataLength <= 1) return 0;
    const size_t count = static_cast<size_t>(result.DataLength - 1);
    return count < kRawCapacity ? count : kRawCapacity;
}

void AppendUtf8(std::string* out, unsigned long point) {
    char sequence[kLongestUtf8Sequence];
    out->append(sequence, EncodeUtf8(point, sequence));
}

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

// Units for a terminal: controls shown as \xNN so a bar code cannot move the
// cursor or send escape sequences.
std::string PrintableText(const VEXA_WCHAR* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const VEXA_WCHAR unit = units[i];
        if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) {
            out += Escaped("\\x%02X", unit);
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
        out += shown != nullptr ? std::string(shown->as) : PrintableText(&units[i], 1);
    }
    return out + "\"";
}


size_t NameLength(const DECODE_RESULT& result) {
    size_t length = 0;
    while (length < kNameCapacity && result.SymbologyName[length] != 0) ++length;
    return length;
}

}  // namespace

bool ToUnits(std::string_view utf8, std::u16string* units) {
    // Continuation bytes after the lead byte, and the smallest point that
    // needs that many (anything smaller is an overlong form).
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    units->clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = -1;
        if (lead < 0x80) {
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
        }
        if (extra < 0 || utf8.size() - i <= static_cast<size_t>(extra)) return false;
        uint32_t point = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3Fu);
        }
        if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        if (point >= 0x10000) {
            units->push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            units->push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            units->push_back(static_cast<char16_t>(point));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string DecodeLine(const DECODE_RESULT& result) {
    const size_t bytes = DataBytes(result);
    std::string line = PrintableText(result.RawData, bytes);
    line += "  [";
    line += PrintableText(result.SymbologyName, NameLength(result));
    line += ", id " + std::to_string(result.SymbologyId);
    line += ", code letter " + PrintableText(&result.CodeIdChar, 1);
    line += ", " + std::to_string(bytes) + (bytes == 1 ? " byte]" : " bytes]");
    return line;
}

std::string DecodeJson(int scan, const DECODE_RESULT& result) {
    const size_t bytes = DataBytes(result);
    std::string json = "{\"scan\":" + std::to_string(scan);
    json += ",\"data\":\"" + JsonText(result.RawData, bytes) + "\"";
    json += ",\"symbology\":\"" + JsonText(result.SymbologyName, NameLength(result)) + "\"";
    json += ",\"symbologyId\":" + std::to_string(result.SymbologyId);
    json += ",\"codeLetter\":\"" + JsonText(&result.CodeIdChar, 1) + "\"";
    json += ",\"length\":" + std::to_string(bytes);
    json += ",\"dataLength\":" + std::to_string(result.DataLength);
    json += "}";
    return json;
}

const std::vector<OutcomeRow>& OutcomeTable() {
    // Within a stage, the row for any other code comes last.
    static const std::vector<OutcomeRow> rows = {
        {Outcome::kDecoded, Stage::kNone, 0, 0, nullptr, nullptr, "every scan decoded"},
        {Outcome::kOtherFailure, Stage::kNone, 0, 1, nullptr, nullptr,
         "another failure (the virtual engine could not start, a scan\nfailed for a reason the library did not give)"},
        {Outcome::kBadUsage, Stage::kNone, 0, 2, nullptr, nullptr, "bad usage"},
        {Outcome::kPortBusy, Stage::kInit, EBUSY, 4, "{path}: port busy (another program has it)", nullptr,
         "the port is busy: another program has it"},
        {Outcome::kNoEngine, Stage::kInit, ETIMEDOUT, 5, "no engine answered on {path}", nullptr,
         "no engine answered, at the start or to a setting"},
        {Outcome::kCannotOpen, Stage::kInit, 0, 3, "cannot open {path}: {reason}", nullptr,
         "the device could not be opened"},
        {Outcome::kSettingNotTaken, Stage::kNone, 0, 5, "the engine did not take the scan time-out", nullptr,
         nullptr},
        {Outcome::kRefused, Stage::kTrigger, ECONNREFUSED, 6, "scan {scan}: engine refused the scan (disabled?)",
         "refused", "the engine refused the scan (or did not answer it)"},
        {Outcome::kMalformed, Stage::kTrigger, EBADMSG, 7, "scan {scan}: malformed reply", "malformed",
         "the line sent something malformed"},
        {Outcome::kNoDecode, Stage::kTrigger, ETIME, 8, "scan {scan}: no decode within {ms} ms", "timeout",
         "no decode within the scan time-out"},
        {Outcome::kNotDelivered, Stage::kTrigger, ENXIO, 9, "scan {scan}: could not be delivered", "not delivered",
         "a decode could not be delivered (no display, no clipboard)"},
        {Outcome::kScanFailed, Stage::kTrigger, 0, 1, "scan {scan}: failed ({reason})", "failed", nullptr},
        {Outcome::kNoNotification, Stage::kNone, 0, 10, "scan {scan}: decoded, but no notification arrived",
         "no notification", "decoded, but no notification arrived"},
    };
    return rows;
}

const OutcomeRow& RowFor(Outcome outcome) {
    for (const OutcomeRow& row : OutcomeTable()) {
        if (row.outcome == outcome) return row;
    }
    return RowFor(Outcome::kOtherFailure);
}

const OutcomeRow& Classify(Stage stage, int code) {
    for (const OutcomeRow& row : OutcomeTable()) {
        if (row.stage == stage && (row.code == code || row.code == 0)) return row;
    }
    return RowFor(Outcome::kOtherFailure);
}

std::string FailureMessage(const OutcomeRow& row, const FailureContext& context) {
    const std::string reason = context.code != 0 ? std::strerror(context.code) : "the library gave no reason";
    const struct {
        const char* token;
        std::string value;
    } fields[] = {
        {"{path}", context.path},
        {"{reason}", reason},
        {"{scan}", std::to_string(context.scan)},
        {"{ms}", std::to_string(context.timeoutMs)},
    };
    std::string text = row.message != nullptr ? row.message : "";
    for (const auto& field : fields) {
        const std::string token = field.token;
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + field.value.size())) {
            text.replace(at, token.size(), field.value);
        }
    }
    return text;
}

std::string FailureJson(int scan, const OutcomeRow& row) {
    return "{\"scan\":" + std::to_string(scan) + ",\"error\":\"" + (row.error != nullptr ? row.error : "failed") +
           "\"}";
}

std::string ExitStatusLines() {
    constexpr size_t kHelpColumn = 6;
    const std::string indent(kHelpColumn, ' ');
    std::vector<const OutcomeRow*> told;
    for (const OutcomeRow& row : OutcomeTable()) {
        if (row.help != nullptr) told.push_back(&row);
    }
    std::stable_sort(told.begin(), told.end(),
                     [](const OutcomeRow* a, const OutcomeRow* b) { return a->exitStatus < b->exitStatus; });
    std::string text;
    for (const OutcomeRow* row : told) {
        std::string head = "  " + std::to_string(row->exitStatus);
        head += std::string(kHelpColumn - head.size(), ' ');
        text += head;
        for (const char* c = row->help; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n') text += indent;
        }
        text += "\n";
    }
    return text;
}

std::string SettingsLine() {
    VEXA_ULONG type = 0;
    VEXA_ULONG timeoutMs = 0;
    int beep = 0;
    Vexa_Decode_GetResultType(&type);
    Vexa_Decode_GetScanTimeout(&timeoutMs);
    Vexa_Decode_GetBeepEnable(&beep);
    const char* delivery = DeliveryName(type);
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
    return line;
}

}  // namespace vexa::scan_tool
