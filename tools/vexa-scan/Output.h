// What vexa-scan prints for a decode, and the text conversions it needs.
#pragma once

#include <string>
#include <string_view>

#include "VexaDecodeApi.h"

namespace vexa::scan_tool {

// UTF-8 to the library's 16-bit units; false for bytes that are not UTF-8.
bool ToUnits(std::string_view utf8, std::u16string* units);

// One line: the data, then symbology name, identifier, code letter, length.
std::string DecodeLine(const DECODE_RESULT& result);

// One JSON object on one line, without a line end.
std::string DecodeJson(int scan, const DECODE_RESULT& result);

// Why a scan gave no decode to print.
enum class ScanFailure { kNoDecode, kNoNotification };
// The words for it: `error` in JSON, `explanation` on standard error.
struct FailureWords {
    ScanFailure failure;
    const char* error;
    const char* explanation;
};
const FailureWords& WordsFor(ScanFailure failure);
// {"scan":N,"error":"..."} on one line, without a line end.
std::string FailureJson(int scan, ScanFailure failure);

// The library's settings as read back through its getters, on one line.
std::string SettingsLine();

}  // namespace vexa::scan_tool
