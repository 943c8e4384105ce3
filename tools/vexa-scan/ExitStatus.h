// What a run of vexa-scan ends with, and why a call failed as the library's
// errno tells it: one table gives each outcome its exit status, its message,
// its error word in JSON and the line --help shows.
#pragma once

#include <string>
#include <vector>

namespace vexa::scan_tool {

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
    // time-out) are filled in; nullptr for outcomes said another way.
    const char* message;
    const char* error;  // the error word of its JSON object; nullptr: none (a decode)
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

// The exit statuses and what each means, a line each, for --help.
std::string ExitStatusLines();

}  // namespace vexa::scan_tool
