// What a run of vexa-scan ends with, and why a call failed as the library's
// errno tells it: one table gives each outcome its exit status, its message,
// its error word in JSON and the line --help shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::scan_tool {

// The kinds of outcome; several rows may tell one kind in different words
// (after different calls, or in different circumstances).
enum class Outcome {
    kDecoded,
    kOtherFailure,
    kBadUsage,
    kCannotOpen,
    kPermissionDenied,
    kNameTooLong,
    kNameNotText,
    kPortBusy,
    kNoEngine,
    kNoValidReply,
    kCommandRefused,
    kSettingNotTaken,
    kRefused,
    kNoAnswer,
    kMalformed,
    kNoDecode,
    kNotDelivered,
    kDeviceGone,
    kNoNotification,
    kScanFailed,
};

// The call errno is read after: it means different things after each.
// kNone: a row found by its outcome alone (RowFor). kInit: naming the
// device and Init(1); kSetting: the scan time-out sent after it; kTrigger:
// a scan.
enum class Stage { kNone, kInit, kSetting, kTrigger };

// A circumstance a row holds in besides its errno, so that a failure says
// what is known of its cause.
enum class When {
    kAlways,
    kGroupKnown,               // the device's group could be read
    kKeysWithoutDisplay,       // key strokes, and no DISPLAY
    kClipboardWithoutDesktop,  // the clipboard, and neither DISPLAY nor WAYLAND_DISPLAY
};

struct OutcomeRow {
    Outcome outcome;
    Stage stage;
    int code;  // the errno that means it; 0: any other after that stage
    When when;
    int exitStatus;
    // {path}, {reason} (the error's text), {scan}, {ms} (the scan time-out),
    // {check the speed} (what to do about the line's speed), {group} (the
    // device's) and {longest} (the longest port name the library keeps) are
    // filled in; nullptr for outcomes said another way.
    const char* message;
    const char* error;  // the error word of its JSON object; nullptr: none (a decode)
    const char* help;   // --help's line for the exit status; nullptr: told by another row
};

const std::vector<OutcomeRow>& OutcomeTable();
const OutcomeRow& RowFor(Outcome outcome);

// What is known of a failure, for choosing its row and filling in its
// message.
struct FailureContext {
    std::string path;
    int code = 0;  // errno, for {reason}
    int scan = 0;
    unsigned long timeoutMs = 0;
    unsigned long baud = 0;  // the speed the line was opened at
    std::string group;  // the device's group; empty: unknown
    uint32_t resultType = 0;
    bool display = false;         // DISPLAY is set
    bool waylandDisplay = false;  // WAYLAND_DISPLAY is set
};

// The row for errno `context.code` after a call of `stage`, in the
// circumstances `context` tells.
const OutcomeRow& Classify(Stage stage, const FailureContext& context);
std::string FailureMessage(const OutcomeRow& row, const FailureContext& context);

// The exit statuses and what each means, a line each, for --help.
std::string ExitStatusLines();

}  // namespace vexa::scan_tool
