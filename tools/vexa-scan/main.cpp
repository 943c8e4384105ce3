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
#include "Signals.h"
#include "TextUnits.h"
#include "TraceCheck.h"
#include "VexaDecodeApi.h"
#include "virtual_engine/VirtualEngine.h"

namespace {

using vexa::scan_tool::Classify;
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

// What the options ask of the library; false when the engine does not take
// the scan time-out (the one setting it is sent).
bool ApplySettings(const Options& options, const Texts& texts) {
    if (options.timeoutMs && Vexa_Decode_SetScanTimeout(*options.timeoutMs) != 1) return false;
    if (options.prefix) Vexa_Decode_SetPrefix(texts.prefix.c_str());
    if (options.suffix) Vexa_Decode_SetSuffix(texts.suffix.c_str());
    if (options.successSound) Vexa_Decode_SetBeepSuccessFile(texts.successSound.c_str());
    if (options.failSound) Vexa_Decode_SetBeepFailFile(texts.failSound.c_str());
    if (options.beep) Vexa_Decode_SetBeepEnable(*options.beep ? 1 : 0);
    Vexa_Decode_SetResultType(options.resultType);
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

// A failure outside any scan: said on standard error, and with --json as
// an error object, so that its reader learns why there is no scan. Its
// exit status.
int Fail(const Options& options, const OutcomeRow& row, const std::string& message) {
    Complain(message);
    if (options.json) PrintLine(vexa::scan_tool::ErrorJson(row, message));
    return row.exitStatus;
}

int SetUpFailed(const Options& options, const OutcomeRow& row, int code, const std::string& path) {
    vexa::scan_tool::FailureContext context;
    context.code = code;
    context.path = path;
    return Fail(options, row, vexa::scan_tool::FailureMessage(row, context));
}

// One scan that gave nothing to print: said on standard error (a time-out
// not under --quiet), and with --json in the stream, so that its reader
// sees every scan. Its exit status.
int ReportFailure(const Options& options, const vexa::scan_tool::FailureContext& context, const OutcomeRow& row) {
    if (!(options.quiet && row.outcome == Outcome::kNoDecode)) Complain(vexa::scan_tool::FailureMessage(row, context));
    if (options.json) PrintLine(vexa::scan_tool::FailureJson(context.scan, row));
    return row.exitStatus;
}

// Scans and prints until the count is done or a stop is asked for; the
// exit status of the last scan that did not decode, or of success.
int Scan(const Options& options, const NotificationPipe* notifications) {
    VEXA_ULONG timeoutMs = 0;
    Vexa_Decode_GetScanTimeout(&timeoutMs);
    const int scans = options.scans > 0 ? options.scans
                                        : std::max<int>(1, static_cast<int>(options.barcodes.size()));
    int status = kExitDecoded;
    for (int scan = 1; options.forever || scan <= scans; ++scan) {
        if (vexa::scan_tool::StopRequested()) break;
        int decoded = 0;
        vexa::scan_tool::FailureContext context;
        context.scan = scan;
        context.timeoutMs = timeoutMs;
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
            context.code = errno;
        }
        if (decoded != 1) {
            status = ReportFailure(options, context, Classify(Stage::kTrigger, context.code));
            continue;
        }
        if (notifications != nullptr && !notifications->Received()) {
            status = ReportFailure(options, context, RowFor(Outcome::kNoNotification));
            continue;
        }
        DECODE_RESULT result;
        Vexa_Decode_GetResult(&result);
        PrintLine(options.json ? vexa::scan_tool::DecodeJson(scan, result) : vexa::scan_tool::DecodeLine(result));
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
    Texts texts;
    if (!ConvertTexts(options, &texts, &error)) return Fail(options, RowFor(Outcome::kBadUsage), error);

    std::unique_ptr<vexa::sim::VirtualEngine> engine;
    std::string path = options.device;
    if (path.empty()) {
        vexa::sim::Options engineOptions;
        engineOptions.logToStderr = options.log;
        if (options.delayMs) engineOptions.defaultDelay = vexa::sim::Milliseconds(*options.delayMs);
        if (options.partSize) engineOptions.partSize = *options.partSize;
        engineOptions.continuous = options.continuous;
        engine = std::make_unique<vexa::sim::VirtualEngine>(engineOptions);
        const vexa::scan_tool::StopSignalsHeld held;  // off the engine's thread
        if (!engine->Start(&error)) {
            return Fail(options, RowFor(Outcome::kOtherFailure), "cannot start the virtual engine: " + error);
        }
        for (const vexa::sim::Barcode& barcode : options.barcodes) engine->QueueBarcode(barcode);
        path = engine->Path();
    }
    vexa::scan_tool::CatchStopSignals();
    // The library finds serial port 3 here.
    setenv("VEXA_COM3", path.c_str(), 1);
    // On a device, the library's trace is the only view of the line; the
    // virtual engine's log shows the same packets from its side.
    if (options.log && !engine) setenv("VEXA_TRACE", "-", 1);
    if (const std::optional<std::string> why = vexa::scan_tool::WhyNoTrace()) Complain(*why);
    errno = 0;
    if (Vexa_Decode_Init(1) != 1) {
        const int code = errno;
        return SetUpFailed(options, Classify(Stage::kInit, code), code, path);
    }
    NotificationPipe notifications;
    const bool byMessage = options.resultType == RESULT_TYPE_MESSAGE;
    if (byMessage) {
        if (!notifications.Open()) {
            Vexa_Decode_DeInit();
            return Fail(options, RowFor(Outcome::kOtherFailure), "cannot make the notification pipe");
        }
        Vexa_Decode_SetResultTarget(notifications.Handle());
    }
    if (!ApplySettings(options, texts)) {
        Vexa_Decode_DeInit();
        return SetUpFailed(options, RowFor(Outcome::kSettingNotTaken), 0, path);
    }
    if (options.showSettings) {
        vexa::scan_tool::WriteUnlessStopped(STDERR_FILENO, vexa::scan_tool::SettingsLine() + "\n");
    }
    // Faults act on the scans, not on the set-up above.
    if (engine) {
        for (vexa::sim::Fault fault : options.faults) engine->InjectFault(fault, vexa::sim::FaultScope::Once);
    }
    const int status = Scan(options, byMessage ? &notifications : nullptr);
    Vexa_Decode_DeInit();
    if (engine) engine->Stop();
    return status;
}
