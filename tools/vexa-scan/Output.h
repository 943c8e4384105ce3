// What vexa-scan prints for a decode, and the text conversions it needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VexaDecodeApi.h"

namespace vexa::scan_tool {

// UTF-8 to the library's 16-bit units; false for bytes that are not UTF-8.
bool ToUnits(std::string_view utf8, std::u16string* units);

// One line: the data, then symbology name, identifier, code letter, length.
std::string DecodeLine(const DECODE_RESULT& result);

// One JSON object on one line, without a line end.
std::string DecodeJson(int scan, const DECODE_RESULT& result);

// What a run ends with, and why a call failed as the library's errno tells
// it: one table gives each its exit status, its message, the error word of
// a failed scan in JSON and the line --help shows.
enum class Outcome {
    kDecoded,
    kOtherFailure,
    kBadUsage,
    kCannotOpen,
    kPortBusy,
    kNoEngine,
    kSettingNotTaken,
    kRefused,
    kMalformed,
    kNoDecode,
    kNotDelivered,
    kNoNotification,
    kScanFailed,
};

// The call errno is read after: it means different things after each.
// kNone: a row found by its outcome alone (RowFor).
enum class Stage { kNone, kInit, kTrigger };

struct OutcomeRow {
    Outcome outcome;
    Stage stage;
    int code;  // the errno that means it; 0: any other after that stage
    int exitStatus;
    // {path}, {reason} (the error's text), {scan} and {ms} (the scan
    // time-out) are filled in; nullptr for outcomes that say nothing here.
    const char* message;
    const char* error;  // a failed scan's JSON error word
    const char* help;   // --help's line for the exit status; nullptr: told by another row
};

const std::vector<OutcomeRow>& OutcomeTable();
const OutcomeRow& RowFor(Outcome outcome);
// The row for errno `code` after a call of `stage`.
const OutcomeRow& Classify(Stage stage, int code);

struct FailureContext {
    std::string path;
    int code = 0;  // errno, for {reason}
    int scan = 0;
    unsigned long timeoutMs = 0;
};
std::string FailureMessage(const OutcomeRow& row, const FailureContext& context);
// {"scan":N,"error":"..."} on one line, without a line end.
std::string FailureJson(int scan, const OutcomeRow& row);
// The exit statuses and what each means, a line each, for --help.
std::string ExitStatusLines();

// The library's settings as read back through its getters, on one line.
std::string SettingsLine();

}  // namespace vexa::scan_tool
