// The outcome table.
#include "ExitStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "VexaDecodeApi.h"
#include "command_line/HelpText.h"

namespace vexa::scan_tool {

namespace {

// Tells whether the circumstance a row asks for is met. It looks only at the context, never at the
// stage or the code, which Classify compares itself.
bool Holds(When when, const FailureContext& context) {
    switch (when) {
        case When::kAlways: return true;
        case When::kGroupKnown: return !context.group.empty();
        // Both display cases also ask for the matching result type, so a missing display is blamed
        // only when that kind of delivery was chosen.
        case When::kKeysWithoutDisplay: return context.resultType == RESULT_TYPE_KEYBOARD && !context.display;
        case When::kClipboardWithoutDesktop:
            // Either display is enough for a clipboard, so this holds only with both missing; key
            // strokes above need the X display, and a Wayland one does not help them.
            return context.resultType == RESULT_TYPE_CLIPBOARD && !context.display && !context.waylandDisplay;
    }
    // A value without a case above counts as not met, so its row is passed over and the search
    // goes on to a more general one.
    return false;
}

}  // namespace

// The one place where a failure gets its exit status, its message and its line in the help. A row
// gives the outcome, the stage, the error code (0 for any), the circumstance, the exit status, the
// message with its tokens, a short wording and the help text. Classify and RowFor both take the
// first row that fits, so the order of rows decides the answer. Rows that share an outcome share
// its exit status too; keep that so when adding one. The table is built on the first call and
// lives until the program ends, so references and pointers to its rows stay valid.
const std::vector<OutcomeRow>& OutcomeTable() {
    using O = Outcome;
    using S = Stage;
    constexpr When kAlways = When::kAlways;
    // Within a stage, the rows of one code that hold only in some
    // circumstances come before its row for any, and the row for any other
    // code comes last.
    static const std::vector<OutcomeRow> rows = {
        {O::kDecoded, S::kNone, 0, kAlways, 0, nullptr, nullptr, "every scan decoded"},
        {O::kOtherFailure, S::kNone, 0, kAlways, 1, nullptr, "failed",
         "another failure (the virtual engine could not start, a scan\nfailed for a reason the library did not give)"},
        {O::kBadUsage, S::kNone, 0, kAlways, 2, nullptr, "bad usage", "bad usage"},
        {O::kNameNotText, S::kNone, 0, kAlways, 3,
         "cannot open {path}: the library takes a device's name as UTF-8 text, and this one is not", "cannot open",
         nullptr},

        {O::kNameTooLong, S::kInit, ENAMETOOLONG, kAlways, 3,
         "cannot open {path}: the name is too long (the library keeps at most {longest} units)", "name too long",
         nullptr},
        {O::kPermissionDenied, S::kInit, EACCES, When::kGroupKnown, 3,
         "cannot open {path}: permission denied; the device belongs to group '{group}': join it "
         "(sudo usermod -aG {group} $USER), then log in again",
         "permission denied", nullptr},
        {O::kPermissionDenied, S::kInit, EACCES, kAlways, 3,
         "cannot open {path}: permission denied (ls -l {path} shows the group that may open it)",
         "permission denied", nullptr},
        {O::kPortBusy, S::kInit, EBUSY, kAlways, 4, "{path}: port busy (another program has it)", "port busy",
         "the port is busy: another program has it"},
        {O::kNoEngine, S::kInit, ETIMEDOUT, kAlways, 5,
         "no engine answered on {path}: nothing came back (is the engine on this port, and powered? "
         "vexa-scan --probe looks for it)",
         "no engine", "no engine answered, at the start or to a setting"},
        {O::kNoValidReply, S::kInit, EPROTO, kAlways, 12,
         "no valid reply on {path}: bytes came, but none formed one; {check the speed}", "no valid reply",
         "bytes came, but none formed a valid reply (the engine at another speed?)"},
        {O::kCommandRefused, S::kInit, EPERM, kAlways, 13, "{path}: engine refused the command (denied)",
         "command refused", "the engine refused a command: it denied it, or does not know it"},
        {O::kCommandRefused, S::kInit, EOPNOTSUPP, kAlways, 13,
         "{path}: engine refused the command (unknown to the engine)", "command refused", nullptr},
        {O::kCannotOpen, S::kInit, 0, kAlways, 3, "cannot open {path}: {reason}", "cannot open",
         "the device could not be opened"},

        {O::kCommandRefused, S::kSetting, EPERM, kAlways, 13, "engine refused the scan time-out (denied)",
         "command refused", nullptr},
        {O::kCommandRefused, S::kSetting, EOPNOTSUPP, kAlways, 13,
         "engine refused the scan time-out (unknown to the engine)", "command refused", nullptr},
        {O::kNoValidReply, S::kSetting, EPROTO, kAlways, 12,
         "no valid reply to the scan time-out: bytes came, but none formed one; {check the speed}",
         "no valid reply", nullptr},
        {O::kDeviceGone, S::kSetting, ENODEV, kAlways, 11, "{path}: device gone (unplugged?)", "device gone",
         nullptr},
        {O::kSettingNotTaken, S::kSetting, 0, kAlways, 5, "the engine did not take the scan time-out",
         "setting not taken", nullptr},

        {O::kRefused, S::kTrigger, ECONNREFUSED, kAlways, 6, "scan {scan}: engine refused the scan (disabled?)",
         "refused", "the engine refused the scan (or did not answer it)"},
        {O::kNoAnswer, S::kTrigger, ETIMEDOUT, kAlways, 6, "scan {scan}: no engine answered", "no answer", nullptr},
        {O::kCommandRefused, S::kTrigger, EOPNOTSUPP, kAlways, 13,
         "scan {scan}: engine refused the command (unknown to the engine)", "command refused", nullptr},
        {O::kNoValidReply, S::kTrigger, EPROTO, kAlways, 12,
         "scan {scan}: bytes came, but none formed a valid reply; {check the speed}", "no valid reply",
         nullptr},
        {O::kMalformed, S::kTrigger, EBADMSG, kAlways, 7, "scan {scan}: malformed reply", "malformed",
         "the line sent something malformed"},
        {O::kNoDecode, S::kTrigger, ETIME, kAlways, 8, "scan {scan}: no decode within {ms} ms", "timeout",
         "no decode within the scan time-out"},
        // Why a delivery failed, where the library's reason and what is known
        // here tell it; one row for each reason the library gives: nowhere
        // to deliver (EDESTADDRREQ), no clipboard program (ENOENT), a
        // character no key types (EILSEQ), not taken (ENXIO).
        {O::kNotDelivered, S::kTrigger, EDESTADDRREQ, When::kKeysWithoutDisplay, 9,
         "scan {scan}: could not type the decode: key strokes need an X display (XWayland on Wayland), and "
         "DISPLAY is not set; choose another result type: --deliver message, or --deliver clipboard on a desktop",
         "not delivered", nullptr},
        {O::kNotDelivered, S::kTrigger, EDESTADDRREQ, When::kClipboardWithoutDesktop, 9,
         "scan {scan}: could not copy the decode: no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set); "
         "choose another result type: --deliver message",
         "not delivered", nullptr},
        {O::kNotDelivered, S::kTrigger, EDESTADDRREQ, kAlways, 9,
         "scan {scan}: could not be delivered: the display cannot be reached (is DISPLAY right, and XAUTHORITY "
         "set?), or it has no XTest; choose another result type: --deliver message",
         "not delivered", nullptr},
        {O::kNotDelivered, S::kTrigger, ENOENT, kAlways, 9,
         "scan {scan}: could not copy the decode: the clipboard program is not installed (xclip on X11, wl-copy "
         "on Wayland)",
         "not delivered", nullptr},
        {O::kNotDelivered, S::kTrigger, EILSEQ, kAlways, 9,
         "scan {scan}: could not type the decode: a character of it is on no key (try --encoding, or --deliver "
         "clipboard)",
         "not delivered", nullptr},
        {O::kNotDelivered, S::kTrigger, ENXIO, kAlways, 9, "scan {scan}: could not be delivered", "not delivered",
         "a decode could not be delivered (no display, no clipboard program, a character on no key)"},
        {O::kDeviceGone, S::kTrigger, ENODEV, kAlways, 11, "scan {scan}: device gone (unplugged?)", "device gone",
         "the device went away (unplugged?)"},
        {O::kScanFailed, S::kTrigger, 0, kAlways, 1, "scan {scan}: failed ({reason})", "failed", nullptr},

        {O::kNoNotification, S::kNone, 0, kAlways, 10, "scan {scan}: decoded, but no notification arrived",
         "no notification", "decoded, but no notification arrived"},
    };
    return rows;
}

// Finds a row by outcome alone, for results that do not come from a stage and a code. Where an
// outcome has several rows the first one answers: kCommandRefused gives the kInit row for EPERM,
// whose message speaks of the path and not of a scan. The exit status is the same whichever row is
// found.
const OutcomeRow& RowFor(Outcome outcome) {
    for (const OutcomeRow& row : OutcomeTable()) {
        if (row.outcome == outcome) return row;
    }
    // Ends after one more call because the table has a row for kOtherFailure; without that row
    // this would call itself without end.
    return RowFor(Outcome::kOtherFailure);
}

// Finds the row for a failure at a stage. For example, EACCES at kInit gives the row naming the
// group when the group is known, and the one suggesting ls -l when it is empty; EIO at kInit
// matches no code of its own and falls to the kCannotOpen row. The stage has to be one that
// failed: kNone would match the very first row, kDecoded.
const OutcomeRow& Classify(Stage stage, const FailureContext& context) {
    for (const OutcomeRow& row : OutcomeTable()) {
        // A row's code 0 takes any code, so it would hide every row of its stage placed after it.
        // A context code of 0, no reason given, matches only such rows.
        if (row.stage == stage && (row.code == context.code || row.code == 0) && Holds(row.when, context)) return row;
    }
    // The rows of kInit, kSetting and kTrigger each end with one for any code, so this answers
    // only for a stage that has no such row.
    return RowFor(Outcome::kOtherFailure);
}

// Fills in a row's message from the context. With scan 2 and a time-out of 500, "scan {scan}: no
// decode within {ms} ms" becomes "scan 2: no decode within 500 ms". The context should be the one
// the row was chosen with, since the message may name its group or its code's reason.
std::string FailureMessage(const OutcomeRow& row, const FailureContext& context) {
    // Copied into a string at once, because a later strerror call may overwrite the text it
    // returned.
    const std::string reason = context.code != 0 ? std::strerror(context.code) : "the library gave no reason";
    // Every value is worked out for every message, used or not, so a new token needs only a line
    // here.
    const struct {
        const char* token;
        std::string value;
    } fields[] = {
        {"{path}", context.path},
        {"{reason}", reason},
        {"{scan}", std::to_string(context.scan)},
        {"{ms}", std::to_string(context.timeoutMs)},
        // What bytes that formed no valid reply most often mean: the line at
        // another speed than the engine's.
        {"{check the speed}", "check that the engine is at " + std::to_string(context.baud) +
                                  " 8N1 or give --baud; --log shows the bytes"},
        {"{group}", context.group},
        {"{longest}", std::to_string(VEXA_PORT_NAME_UNITS)},
    };
    // Rows such as kDecoded and kBadUsage have no message; for them the result is an empty string.
    std::string text = row.message != nullptr ? row.message : "";
    // Each token is replaced where the message has it, never inside a value
    // put in (a path may hold "{scan}").
    std::string said;
    // Each turn moves on by a whole token or by one character, so the loop ends. A brace that
    // begins no known token is copied as it stands.
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& field : fields) {
            const size_t length = std::strlen(field.token);
            // Near the end of the text compare looks only at what is left, so a token cut short
            // does not match. No token is the beginning of another, so the order of the fields
            // does not matter.
            if (text.compare(at, length, field.token) != 0) continue;
            said += field.value;
            at += length;
            replaced = true;
            break;
        }
        if (!replaced) said += text[at++];
    }
    return said;
}

// Makes the exit status part of the help from the same table, so that the help and the statuses
// returned cannot drift apart.
std::string ExitStatusLines() {
    constexpr size_t kHelpColumn = 6;
    std::vector<const OutcomeRow*> told;
    for (const OutcomeRow& row : OutcomeTable()) {
        // Several rows may share a status, but only one of them carries the help text: of the five
        // rows with status 3 only kCannotOpen does. A second text would list the status twice.
        if (row.help != nullptr) told.push_back(&row);
    }
    // The table goes by stage, which puts 12 and 13 ahead of 6, while the help goes by number.
    // Pointers are sorted, so the table itself keeps the order its searches rely on.
    std::stable_sort(told.begin(), told.end(),
                     [](const OutcomeRow* a, const OutcomeRow* b) { return a->exitStatus < b->exitStatus; });
    std::string text;
    for (const OutcomeRow* row : told) {
        text += command_line::HelpRow(std::to_string(row->exitStatus), row->help, kHelpColumn);
    }
    return text;
}

}  // namespace vexa::scan_tool
