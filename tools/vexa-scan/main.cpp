// vexa-scan: scans bar codes through the library's exported interface only,
// as an application would, against the virtual engine on a pseudo-terminal
// (the default) or a serial device, and prints each decode.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Countdown.h"
#include "ExitStatus.h"
#include "Options.h"
#include "Output.h"
#include "PortCommands.h"
#include "PortLine.h"
#include "Signals.h"
#include "TextUnits.h"
#include "TraceCheck.h"
#include "VexaDecodeApi.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::scan_tool::Classify;
using vexa::scan_tool::FailureContext;
using vexa::scan_tool::Options;
using vexa::scan_tool::Outcome;
using vexa::scan_tool::OutcomeRow;
using vexa::scan_tool::RowFor;
using vexa::scan_tool::Stage;

const int kExitDecoded = RowFor(Outcome::kDecoded).exitStatus;
const int kExitFailed = RowFor(Outcome::kOtherFailure).exitStatus;
const int kExitBadUsage = RowFor(Outcome::kBadUsage).exitStatus;

// The notification is posted before the scan call returns; the wait only
// guards against a library that never posts.
constexpr int kNotificationWaitMs = 2000;

void Complain(const std::string& message) {
    vexa::scan_tool::WriteUnlessStopped(STDERR_FILENO, "vexa-scan: " + message + "\n");
}

struct Texts {
    std::u16string prefix;
    std::u16string suffix;
    std::u16string successSound;
    std::u16string failSound;
};

bool ConvertTexts(const Options& options, Texts* texts, std::string* error) {
    struct Field {
        const std::optional<std::string>& value;
        std::u16string* units;
        const char* option;
    };
    const Field fields[] = {
        {options.prefix, &texts->prefix, "--prefix"},
        {options.suffix, &texts->suffix, "--suffix"},
        {options.successSound, &texts->successSound, "--success-sound"},
        {options.failSound, &texts->failSound, "--fail-sound"},
    };
    for (const Field& field : fields) {
        if (field.value && !vexa::scan_tool::ToUnits(*field.value, field.units)) {
            *error = std::string(field.option) + " is not UTF-8 text";
            return false;
        }
    }
    return true;
}

// The notification pipe: the library writes to `writer`, we read `reader`.
struct NotificationPipe {
    int reader = -1;
    int writer = -1;
    ~NotificationPipe() {
        if (reader >= 0) close(reader);
        if (writer >= 0) close(writer);
    }
    bool Open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        reader = ends[0];
        writer = ends[1];
        // Handle 0 means no target: never hand out descriptor 0.
        if (writer == 0) {
            writer = fcntl(0, F_DUPFD_CLOEXEC, 1);
            close(0);
        }
        return writer > 0;
    }
    VEXA_HWND Handle() const { return reinterpret_cast<VEXA_HWND>(static_cast<intptr_t>(writer)); }
    // True when one whole notification, 77 7B 00 00, was there to read.
    bool Received() const {
        uint8_t bytes[4];
        size_t got = 0;
        while (got < sizeof bytes) {
            pollfd ready{reader, POLLIN, 0};
            const int outcome = poll(&ready, 1, kNotificationWaitMs);
            if (outcome < 0 && errno == EINTR) continue;  // a stop request: it still comes
            if (outcome != 1) return false;
            const ssize_t n = read(reader, bytes + got, sizeof bytes - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        const uint32_t message = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        return message == DECODE_NOTIFY_MSG;
    }
};

// A line on standard output that a stop can end, should its reader stop
// reading.
void PrintLine(const std::string& line) { vexa::scan_tool::WriteUnlessStopped(STDOUT_FILENO, line + "\n"); }

// What a scan run works with: its options and texts, the device by the name
// given, the notification pipe and, without --device, the virtual engine.
struct ScanRun {
    const Options& options;
    Texts texts;
    std::string path;
    std::unique_ptr<vexa::sim::VirtualEngine> engine;
    NotificationPipe notifications;
    bool byMessage = false;

    explicit ScanRun(const Options& given) : options(given), byMessage(given.resultType == RESULT_TYPE_MESSAGE) {}
};

// What is known of a failure with errno `code`: the device, the line's
// speed, the device's group when the open was denied, the delivery.
FailureContext ContextFor(const ScanRun& run, int code) {
    FailureContext context;
    context.path = run.path;
    context.code = code;
    VEXA_ULONG value = 0;
    Vexa_Decode_GetBaudRate(&value);
    context.baud = value;
    Vexa_Decode_GetScanTimeout(&value);
    context.timeoutMs = value;
    if (code == EACCES) context.group = vexa::scan_tool::GroupOf(run.path);
    context.resultType = run.options.resultType;
    const auto isSet = [](const char* name) {
        const char* text = std::getenv(name);
        return text != nullptr && text[0] != '\0';
    };
    context.display = isSet("DISPLAY");
    context.waylandDisplay = isSet("WAYLAND_DISPLAY");
    return context;
}

// A failure outside any scan: said on standard error, and with --json as
// an error object, so that its reader learns why there is no scan. Its
// exit status.
int Fail(const Options& options, const OutcomeRow& row, const std::string& message) {
    Complain(message);
    if (options.json) PrintLine(vexa::scan_tool::ErrorJson(row, message));
    return row.exitStatus;
}

// A failure with errno `code` after a call of `stage`, outside any scan.
int SetUpFailed(const ScanRun& run, Stage stage, int code) {
    const FailureContext context = ContextFor(run, code);
    const OutcomeRow& row = Classify(stage, context);
    return Fail(run.options, row, vexa::scan_tool::FailureMessage(row, context));
}

// Names the device and the line's speed to the library, which Init(1)
// then opens; 0, or the exit status of why not.
int NameTheLine(const ScanRun& run) {
    std::u16string name;
    if (!vexa::scan_tool::ToUnits(run.path, &name)) {
        const OutcomeRow& row = RowFor(Outcome::kNameNotText);
        return Fail(run.options, row, vexa::scan_tool::FailureMessage(row, ContextFor(run, 0)));
    }
    errno = 0;
    if (Vexa_Decode_SetPortName(name.c_str()) != 1) return SetUpFailed(run, Stage::kInit, errno);
    if (!run.options.bauds.empty() && Vexa_Decode_SetBaudRate(static_cast<VEXA_ULONG>(run.options.bauds[0])) != 1) {
        return Fail(run.options, RowFor(Outcome::kBadUsage),
                    "--baud " + std::to_string(run.options.bauds[0]) + ": the library does not open a line at it");
    }
    return 0;
}

// What the options ask of the library, after every Init(1), which puts
// every setting back to its default but the device and speed; 0, or errno
// when the engine does not take the scan time-out (the one setting it is
// sent).
int ApplySettings(const ScanRun& run) {
    const Options& options = run.options;
    errno = 0;
    if (options.timeoutMs && Vexa_Decode_SetScanTimeout(*options.timeoutMs) != 1) return errno != 0 ? errno : -1;
    if (options.prefix) Vexa_Decode_SetPrefix(run.texts.prefix.c_str());
    if (options.suffix) Vexa_Decode_SetSuffix(run.texts.suffix.c_str());
    if (options.successSound) Vexa_Decode_SetBeepSuccessFile(run.texts.successSound.c_str());
    if (options.failSound) Vexa_Decode_SetBeepFailFile(run.texts.failSound.c_str());
    if (options.beep) Vexa_Decode_SetBeepEnable(*options.beep ? 1 : 0);
    Vexa_Decode_SetResultType(options.resultType);
    Vexa_Decode_SetTextEncoding(options.encoding);
    if (run.byMessage) Vexa_Decode_SetResultTarget(run.notifications.Handle());
    return 0;
}

// The settings after an Init(1) that opened the line; 0, or the exit
// status of the failure.
int TakeSettings(const ScanRun& run) {
    const int code = ApplySettings(run);
    if (code == 0) return 0;
    Vexa_Decode_DeInit();
    return SetUpFailed(run, Stage::kSetting, code > 0 ? code : 0);
}

// One scan that gave nothing to print: said on standard error (a time-out
// not under --quiet), and with --json in the stream, so that its reader
// sees every scan. Its exit status.
int ReportFailure(const Options& options, const FailureContext& context, const OutcomeRow& row) {
    if (!(options.quiet && row.outcome == Outcome::kNoDecode)) Complain(vexa::scan_tool::FailureMessage(row, context));
    if (options.json) PrintLine(vexa::scan_tool::FailureJson(context.scan, row));
    return row.exitStatus;
}

// The pauses between attempts to reopen a device that went away: the first
// after a second, each twice the one before, none longer than 30 s, so that
// a wedge waiting for its adapter neither spins nor sleeps long past its
// return.
constexpr long kFirstReopenPauseMs = 1000;
constexpr long kLongestReopenPauseMs = 30000;
// --forever after an engine that did not take the scan (refused it, did not
// answer, answered nothing readable): a pause before asking again, so that a
// wedge in front of a wrong or unwilling device neither floods it with
// start decodes nor fills a log with a line a few milliseconds.
constexpr long kPauseBeforeAskingAgainMs = 1000;

// The virtual engine, when it is the one that went away, comes back as a
// device plugged in again does, on a new pseudo-terminal; the library is
// given its new name.
void BringBackTheVirtualEngine(ScanRun& run) {
    if (!run.engine || !run.engine->State().vanished) return;
    std::string error;
    const vexa::scan_tool::StopSignalsHeld held;  // off the engine's thread
    if (!run.engine->Reopen(&error)) return;
    run.path = run.engine->Path();
    std::u16string name;
    if (vexa::scan_tool::ToUnits(run.path, &name)) Vexa_Decode_SetPortName(name.c_str());
}

// --forever on a device that went away: closes it and reopens it by its
// name (the library opens a name anew, whatever it now leads to) with a
// growing pause, said once, and once more when it is back. Nothing when the
// scans go on; otherwise the exit status to end with: `status` after a stop,
// or why the device that came back did not take the settings.
std::optional<int> ReopenWhenBack(ScanRun& run, int status) {
    const Options& options = run.options;
    Complain("reopening " + run.path + " once it is back (tried after 1 s, then every 2, 4 ... up to 30 s)");
    Vexa_Decode_DeInit();
    long pauseMs = kFirstReopenPauseMs;
    for (int attempt = 1;; ++attempt) {
        if (!vexa::scan_tool::PauseUnlessStopped(pauseMs)) return status;
        pauseMs = std::min(2 * pauseMs, kLongestReopenPauseMs);
        BringBackTheVirtualEngine(run);
        errno = 0;
        if (Vexa_Decode_Init(1) == 1) break;
        const int code = errno;
        // A failed Init may leave the line open on what the name led to: the
        // next attempt opens the name afresh.
        Vexa_Decode_DeInit();
        if (options.log) {
            const FailureContext context = ContextFor(run, code);
            Complain("reopen attempt " + std::to_string(attempt) + ": " +
                     vexa::scan_tool::FailureMessage(Classify(Stage::kInit, context), context));
        }
    }
    Complain(run.path + " is back; scanning again");
    if (const int failed = TakeSettings(run)) return failed;
    return std::nullopt;
}

bool EngineDidNotTakeTheScan(Outcome outcome) {
    return outcome == Outcome::kRefused || outcome == Outcome::kNoAnswer || outcome == Outcome::kNoValidReply ||
           outcome == Outcome::kCommandRefused;
}

// Scans and prints until the count is done or a stop is asked for; the
// exit status of the last scan that did not decode, or of success.
int Scan(ScanRun& run) {
    const Options& options = run.options;
    const int scans = options.scans > 0 ? options.scans
                                        : std::max<int>(1, static_cast<int>(options.barcodes.size()));
    int status = kExitDecoded;
    for (int scan = 1; options.forever || scan <= scans; ++scan) {
        if (vexa::scan_tool::StopRequested()) break;
        VEXA_ULONG timeoutMs = 0;
        Vexa_Decode_GetScanTimeout(&timeoutMs);
        int decoded = 0;
        int code = 0;
        {
            std::string label = "scanning";
            if (options.forever) {
                label = "scan " + std::to_string(scan);
            } else if (scans > 1) {
                label = "scan " + std::to_string(scan) + " of " + std::to_string(scans);
            }
            vexa::scan_tool::Countdown countdown(label, timeoutMs);
            // Why it failed, before the countdown's last output can change it.
            errno = 0;
            decoded = Vexa_Decode_Trigger(1);
            code = errno;
        }
        FailureContext context = ContextFor(run, code);
        context.scan = scan;
        if (decoded != 1) {
            const OutcomeRow& row = Classify(Stage::kTrigger, context);
            status = ReportFailure(options, context, row);
            if (options.forever && EngineDidNotTakeTheScan(row.outcome) &&
                !vexa::scan_tool::PauseUnlessStopped(kPauseBeforeAskingAgainMs)) {
                break;
            }
            if (row.outcome != Outcome::kDeviceGone) continue;
            // Nothing but --forever reopens it: no later scan could work.
            if (!options.forever) break;
            if (const std::optional<int> ended = ReopenWhenBack(run, status)) return *ended;
            continue;
        }
        if (run.byMessage && !run.notifications.Received()) {
            status = ReportFailure(options, context, RowFor(Outcome::kNoNotification));
            continue;
        }
        DECODE_RESULT result;
        Vexa_Decode_GetResult(&result);
        PrintLine(options.json ? vexa::scan_tool::DecodeJson(scan, result, options.encoding)
                               : vexa::scan_tool::DecodeLine(result, options.encoding));
    }
    return status;
}

// Every symbology the library names, from identifier 0 on: its identifier,
// code letter and name. The letter is the virtual engine's: the library
// tells it only with a decode.
int ListSymbologies() {
    VEXA_WCHAR name[VEXA_DECODE_SYMBOLOGY_NAME_UNITS];
    VEXA_ULONG id = 0;
    for (; Vexa_Decode_SymGetName(id, name) == 1; ++id) {
        std::string text;
        for (const VEXA_WCHAR* unit = name; *unit != 0; ++unit) vexa::scan_tool::AppendUtf8(&text, *unit);
        const char letter = vexa::sim::CodeLetterForName(text);
        std::printf("%2u  %c  %s\n", static_cast<unsigned>(id), letter != '\0' ? letter : '?', text.c_str());
    }
    if (id > 0) return kExitDecoded;
    Complain("the library names no symbology");
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (vexa::scan_tool::ParseOptions(argc, argv, &options, &error) == vexa::scan_tool::Parsed::kBadUsage) {
        Complain(error);
        std::fputs("Try 'vexa-scan --help'.\n", stderr);
        return kExitBadUsage;
    }
    switch (options.action) {
    case vexa::scan_tool::Action::kHelp:
        std::fputs(vexa::scan_tool::Usage().c_str(), stdout);
        return kExitDecoded;
    case vexa::scan_tool::Action::kVersion:
        std::printf("vexa-scan %s\n", VEXA_DECODE_API_VERSION_STRING);
        return kExitDecoded;
    case vexa::scan_tool::Action::kListSymbologies:
        return ListSymbologies();
    case vexa::scan_tool::Action::kListPorts:
        return vexa::scan_tool::ListPorts(options);
    case vexa::scan_tool::Action::kProbe:
        return vexa::scan_tool::ProbePorts(options);
    case vexa::scan_tool::Action::kScan:
        break;
    }
    ScanRun run(options);
    if (!ConvertTexts(options, &run.texts, &error)) return Fail(options, RowFor(Outcome::kBadUsage), error);

    run.path = options.device;
    if (run.path.empty()) {
        vexa::sim::Options engineOptions;
        engineOptions.logToStderr = options.log;
        if (!options.bauds.empty()) engineOptions.baud = options.bauds[0];
        if (options.delayMs) engineOptions.defaultDelay = vexa::sim::Milliseconds(*options.delayMs);
        if (options.partSize) engineOptions.partSize = *options.partSize;
        engineOptions.continuous = options.continuous;
        run.engine = std::make_unique<vexa::sim::VirtualEngine>(engineOptions);
        const vexa::scan_tool::StopSignalsHeld held;  // off the engine's thread
        if (!run.engine->Start(&error)) {
            return Fail(options, RowFor(Outcome::kOtherFailure), "cannot start the virtual engine: " + error);
        }
        for (const vexa::sim::Barcode& barcode : options.barcodes) run.engine->QueueBarcode(barcode);
        run.path = run.engine->Path();
    }
    vexa::scan_tool::CatchStopSignals();
    if (const int failed = NameTheLine(run)) return failed;
    // On a device, the library's trace is the only view of the line; the
    // virtual engine's log shows the same packets from its side.
    if (options.log && !run.engine) setenv("VEXA_TRACE", "-", 1);
    if (const std::optional<std::string> why = vexa::scan_tool::WhyNoTrace()) Complain(*why);
    if (run.byMessage && !run.notifications.Open()) {
        return Fail(options, RowFor(Outcome::kOtherFailure), "cannot make the notification pipe");
    }
    errno = 0;
    if (Vexa_Decode_Init(1) != 1) return SetUpFailed(run, Stage::kInit, errno);
    if (const int failed = TakeSettings(run)) return failed;
    if (options.showSettings) {
        vexa::scan_tool::WriteUnlessStopped(STDERR_FILENO, vexa::scan_tool::SettingsLine() + "\n");
    }
    // Faults act on the scans, not on the set-up above.
    if (run.engine) {
        for (vexa::sim::Fault fault : options.faults) run.engine->InjectFault(fault, vexa::sim::FaultScope::Once);
    }
    const int status = Scan(run);
    Vexa_Decode_DeInit();
    if (run.engine) run.engine->Stop();
    return status;
}
