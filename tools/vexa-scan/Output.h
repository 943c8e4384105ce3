// What vexa-scan prints: a decode as a line or as JSON, a failure as JSON,
// the library's settings as its getters read them back.
#pragma once

#include <cstdint>
#include <string>

#include "ExitStatus.h"
#include "VexaDecodeApi.h"

namespace vexa::scan_tool {

// One line: the data as text in `encoding` (VEXA_TEXT_BYTES or
// VEXA_TEXT_UTF8), then symbology name, identifier, code letter, length in
// bytes ("unknown symbology" in their place while the record has none).
std::string DecodeLine(const DECODE_RESULT& result, uint32_t encoding);

// One JSON object on one line, without a line end: the data as text in
// `encoding` and its bytes in hex; symbology, identifier and letter null
// while the record has no symbology.
std::string DecodeJson(int scan, const DECODE_RESULT& result, uint32_t encoding);

// A failed scan, {"scan":N,"error":"..."}, on one line without a line end.
std::string FailureJson(int scan, const OutcomeRow& row);
// A failure outside any scan, {"error":"...","message":"..."}, likewise.
std::string ErrorJson(const OutcomeRow& row, const std::string& message);

// The library's settings as read back through its getters, on one line.
std::string SettingsLine();

}  // namespace vexa::scan_tool
