// The outcome table.
#include "ExitStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "command_line/HelpText.h"

namespace vexa::scan_tool {

const std::vector<OutcomeRow>& OutcomeTable() {
    // Within a stage, the row for any other code comes last.
    static const std::vector<OutcomeRow> rows = {
        {Outcome::kDecoded, Stage::kNone, 0, 0, nullptr, nullptr, "every scan decoded"},
        {Outcome::kOtherFailure, Stage::kNone, 0, 1, nullptr, "failed",
         "another failure (the virtual engine could not start, a scan\nfailed for a reason the library did not give)"},
        {Outcome::kBadUsage, Stage::kNone, 0, 2, nullptr, "bad usage", "bad usage"},
        {Outcome::kPortBusy, Stage::kInit, EBUSY, 4, "{path}: port busy (another program has it)", "port busy",
         "the port is busy: another program has it"},
        {Outcome::kNoEngine, Stage::kInit, ETIMEDOUT, 5, "no engine answered on {path}", "no engine",
         "no engine answered, at the start or to a setting"},
        {Outcome::kCannotOpen, Stage::kInit, 0, 3, "cannot open {path}: {reason}", "cannot open",
         "the device could not be opened"},
        {Outcome::kSettingNotTaken, Stage::kNone, 0, 5, "the engine did not take the scan time-out",
         "setting not taken", nullptr},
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

std::string ExitStatusLines() {
    constexpr size_t kHelpColumn = 6;
    std::vector<const OutcomeRow*> told;
    for (const OutcomeRow& row : OutcomeTable()) {
        if (row.help != nullptr) told.push_back(&row);
    }
    std::stable_sort(told.begin(), told.end(),
                     [](const OutcomeRow* a, const OutcomeRow* b) { return a->exitStatus < b->exitStatus; });
    std::string text;
    for (const OutcomeRow* row : told) {
        text += command_line::HelpRow(std::to_string(row->exitStatus), row->help, kHelpColumn);
    }
    return text;
}

}  // namespace vexa::scan_tool
