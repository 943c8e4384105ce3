// vexa-scan's table of outcomes, without the program: the row each failure
// comes to in the circumstances that change its words, one help line for
// each exit status, and the shipped unit counting as success the statuses
// of failures a wedge lives with. (tests/tools/ScanToolTest.cpp has each
// message as the program says it, on a real line.)
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "VexaDecodeApi.h"
#include "tools/vexa-scan/ExitStatus.h"

namespace {

using vexa::scan_tool::Classify;
using vexa::scan_tool::FailureContext;
using vexa::scan_tool::FailureMessage;
using vexa::scan_tool::OutcomeRow;
using vexa::scan_tool::OutcomeTable;
using vexa::scan_tool::Stage;

// Rows start from this failure, scan 3 at 9600 baud, and override only the fields they test. The
// group, result type and display flags keep the defaults of FailureContext unless a row sets them.
FailureContext Context(int code) {
    FailureContext context;
    context.path = "/dev/ttyUSB0";
    context.code = code;
    context.scan = 3;
    context.timeoutMs = 9900;
    context.baud = 9600;
    return context;
}

TEST(OutcomeTable, TheCircumstancesChangeTheWords) {
    struct Row {
        const char* legend;
        Stage stage;
        FailureContext context;
        int status;
        const char* error;
        std::string message;
    };
    // With a group known, the hint gives the usermod command; the next row has the same EACCES
    // without a group and falls back to ls -l.
    FailureContext inDialout = Context(EACCES);
    inDialout.group = "dialout";
    FailureContext keysWithoutDisplay = Context(EDESTADDRREQ);
    keysWithoutDisplay.resultType = RESULT_TYPE_KEYBOARD;
    // A copy, so only the Wayland flag differs. Wayland alone does not help key strokes: this row
    // expects the same keysHint as no display at all, while keysOnX expects other words.
    FailureContext keysOnWaylandOnly = keysWithoutDisplay;
    keysOnWaylandOnly.waylandDisplay = true;
    FailureContext keysOnX = keysWithoutDisplay;
    keysOnX.display = true;
    FailureContext clipboardWithoutDesktop = Context(EDESTADDRREQ);
    clipboardWithoutDesktop.resultType = RESULT_TYPE_CLIPBOARD;
    FailureContext clipboardOnWayland = clipboardWithoutDesktop;
    clipboardOnWayland.waylandDisplay = true;
    clipboardOnWayland.code = ENXIO;  // wl-copy there, and it failed
    FailureContext fast = Context(EPROTO);
    fast.baud = 115200;
    FailureContext oddPath = Context(ENOENT);
    // The path holds text that looks like the message's own tokens. FailureMessage must not
    // substitute again in what it has put in: a second pass would turn {scan} into 3 and name a
    // path the user never gave.
    oddPath.path = "/tmp/{scan}{group}";
    const std::string keysHint =
        "scan 3: could not type the decode: key strokes need an X display (XWayland on Wayland), and DISPLAY is "
        "not set; choose another result type: --deliver message, or --deliver clipboard on a desktop";
    // The stage counts as much as the errno: ENOENT gives status 3 at kInit but 9 at kTrigger, and
    // ETIMEDOUT gives 6 at kTrigger but 5 at kSetting.
    const Row rows[] = {
        {"the group that owns the device, and how to join it", Stage::kInit, inDialout, 3, "permission denied",
         "cannot open /dev/ttyUSB0: permission denied; the device belongs to group 'dialout': join it (sudo "
         "usermod -aG dialout $USER), then log in again"},
        {"no group known", Stage::kInit, Context(EACCES), 3, "permission denied",
         "cannot open /dev/ttyUSB0: permission denied (ls -l /dev/ttyUSB0 shows the group that may open it)"},
        {"the speed in use", Stage::kTrigger, fast, 12, "no valid reply",
         "scan 3: bytes came, but none formed a valid reply; check that the engine is at 115200 8N1 or give "
         "--baud; --log shows the bytes"},
        {"keys, no display at all", Stage::kTrigger, keysWithoutDisplay, 9, "not delivered", keysHint},
        {"keys on Wayland without XWayland", Stage::kTrigger, keysOnWaylandOnly, 9, "not delivered", keysHint},
        {"keys with a display it cannot reach", Stage::kTrigger, keysOnX, 9, "not delivered",
         "scan 3: could not be delivered: the display cannot be reached (is DISPLAY right, and XAUTHORITY set?), "
         "or it has no XTest; choose another result type: --deliver message"},
        {"no clipboard program", Stage::kTrigger, Context(ENOENT), 9, "not delivered",
         "scan 3: could not copy the decode: the clipboard program is not installed (xclip on X11, wl-copy on "
         "Wayland)"},
        {"a character on no key", Stage::kTrigger, Context(EILSEQ), 9, "not delivered",
         "scan 3: could not type the decode: a character of it is on no key (try --encoding, or --deliver "
         "clipboard)"},
        {"the desktop did not take it", Stage::kTrigger, Context(ENXIO), 9, "not delivered",
         "scan 3: could not be delivered"},
        {"the clipboard without a desktop", Stage::kTrigger, clipboardWithoutDesktop, 9, "not delivered",
         "scan 3: could not copy the decode: no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set); choose "
         "another result type: --deliver message"},
        {"the clipboard on Wayland", Stage::kTrigger, clipboardOnWayland, 9, "not delivered",
         "scan 3: could not be delivered"},
        {"a start decode denied is a refused scan", Stage::kTrigger, Context(ECONNREFUSED), 6, "refused",
         "scan 3: engine refused the scan (disabled?)"},
        {"a silent start decode", Stage::kTrigger, Context(ETIMEDOUT), 6, "no answer", "scan 3: no engine answered"},
        {"a reason the tool has no words for", Stage::kTrigger, Context(EBADF), 1, "failed",
         "scan 3: failed (Bad file descriptor)"},
        {"the scan time-out denied", Stage::kSetting, Context(EPERM), 13, "command refused",
         "engine refused the scan time-out (denied)"},
        {"the scan time-out unanswered", Stage::kSetting, Context(ETIMEDOUT), 5, "setting not taken",
         "the engine did not take the scan time-out"},
        {"a token in a path stays as it is", Stage::kInit, oddPath, 3, "cannot open",
         "cannot open /tmp/{scan}{group}: No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // Classify picks the row from stage and context, then FailureMessage fills in that row's
        // words, so both need the same context.
        const OutcomeRow& found = Classify(row.stage, row.context);
        EXPECT_EQ(found.exitStatus, row.status);
        EXPECT_STREQ(found.error, row.error);
        EXPECT_EQ(FailureMessage(found, row.context), row.message);
    }
}

// --help tells each status once; no row gives a status that none tells.
TEST(OutcomeTable, EveryStatusHasOneHelpLine) {
    std::map<int, int> told;
    std::set<int> given;
    for (const OutcomeRow& row : OutcomeTable()) {
        given.insert(row.exitStatus);
        if (row.help != nullptr) ++told[row.exitStatus];
    }
    // Looking up a status that has no help line creates a zero entry, so a missing line shows as 0
    // and a doubled one as 2; either fails.
    for (int status : given) EXPECT_EQ(told[status], 1) << "exit status " << status;
}

// The statuses a run of --forever can end with after it started: those of
// the scans' failures, but "another failure", which may mean anything.
std::set<int> StatusesOfFailedScans() {
    std::set<int> statuses;
    for (const OutcomeRow& row : OutcomeTable()) {
        // kNoNotification is named apart so that it counts whatever stage its row has.
        const bool ofAScan = row.stage == Stage::kTrigger || row.outcome == vexa::scan_tool::Outcome::kNoNotification;
        // The comparison is by status, not by outcome: a scan row that shares the number of
        // kOtherFailure is left out too.
        if (ofAScan && row.exitStatus != vexa::scan_tool::RowFor(vexa::scan_tool::Outcome::kOtherFailure).exitStatus) {
            statuses.insert(row.exitStatus);
        }
    }
    return statuses;
}

TEST(OutcomeTable, TheShippedUnitLivesWithEveryFailedScan) {
    std::ifstream unit(VEXA_SCAN_UNIT);
    ASSERT_TRUE(unit.is_open()) << VEXA_SCAN_UNIT;
    std::set<int> success;
    int lines = 0;
    for (std::string line; std::getline(unit, line);) {
        const std::string key = "SuccessExitStatus=";
        // Searching back from position 0 can match only at the start, so an indented or
        // commented-out setting is passed over.
        if (line.rfind(key, 0) != 0) continue;
        ++lines;
        std::istringstream statuses(line.substr(key.size()));
        // Reading stops at the first word that is not a whole number, so the setting must hold
        // plain numbers with blanks between: "6 9 12" gives three entries.
        for (int status = 0; statuses >> status;) success.insert(status);
    }
    // The set would hide a setting spread over several lines, so the lines are counted apart.
    EXPECT_EQ(lines, 1);
    // Equality works both ways: a new status for a failed scan must be added to the unit, and one
    // that no such row gives any more must be taken out.
    EXPECT_EQ(success, StatusesOfFailedScans());
    // What could not start is started again.
    for (vexa::scan_tool::Outcome outcome : {vexa::scan_tool::Outcome::kCannotOpen, vexa::scan_tool::Outcome::kPortBusy,
                                             vexa::scan_tool::Outcome::kNoEngine}) {
        // systemd takes a listed status as a clean end, which a restart on failure does not
        // follow, so these three must stay off the list.
        EXPECT_EQ(success.count(vexa::scan_tool::RowFor(outcome).exitStatus), 0u);
    }
}

}  // namespace
