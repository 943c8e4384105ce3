// The exported functions on the test double: defaults, settings, commands.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "Units.h"

#include "Packets.h"
#include "exports/GlobalState.h"
#include "ScopedTestPlatform.h"

namespace {

using vexa::platform::Bytes;
using vexa::platform::Op;
using vexa::testing::ScopedTestPlatform;
using vexa::platform::TestPlatform;
using vexa::testing::Text16;
using vexa::testing::Units;

// The last command as it was written: its wake-up byte, then its packet.
Bytes LastCommandWritten(const TestPlatform& os) {
    const Bytes written = os.Written();
    const std::vector<Bytes> commands = vexa::packets::Commands(written);
    // The packets come without their wake-up byte, hence the one added. With no command written
    // the size is 0 and the result is empty; the minimum keeps the start from falling before the
    // buffer.
    const size_t size = commands.empty() ? 0 : std::min(written.size(), commands.back().size() + 1);
    return Bytes(written.end() - static_cast<long>(size), written.end());
}

// The engine double answers commands unless a test turns that off. Tests of the state before Init
// also count on the library being uninitialised when they begin.
class Exports : public ::testing::Test {
protected:
    void SetUp() override { os->AcknowledgeCommands(true); }
    // Clearing the record lets a test count only the calls made after Init. A failed assertion
    // here leaves this helper, not the test that called it.
    void InitAndForget() {
        ASSERT_EQ(Vexa_Decode_Init(1), 1);
        os->calls.clear();
    }
    ScopedTestPlatform os;
};

// Each field starts at 77, a value the tests do not expect back, so a getter that returns 1
// without writing is not mistaken for one that wrote 0.
struct Settings {
    VEXA_ULONG timeout = 77;
    int enable = 77;
    VEXA_HWND target = reinterpret_cast<VEXA_HWND>(77);
    VEXA_ULONG type = 77;
    int beep = 77;
    VEXA_ULONG prefixLength = 77;
    VEXA_ULONG suffixLength = 77;
    VEXA_ULONG successLength = 77;
    VEXA_ULONG failLength = 77;
};

// The four texts share one buffer, as large as the largest text field, because only their lengths
// are kept. The checks are EXPECT since ASSERT cannot be used in a function that returns a value.
Settings ReadSettings() {
    Settings s;
    VEXA_WCHAR text[260];
    EXPECT_EQ(Vexa_Decode_GetScanTimeout(&s.timeout), 1);
    EXPECT_EQ(Vexa_Decode_GetEnable(&s.enable), 1);
    EXPECT_EQ(Vexa_Decode_GetResultTarget(&s.target), 1);
    EXPECT_EQ(Vexa_Decode_GetResultType(&s.type), 1);
    EXPECT_EQ(Vexa_Decode_GetBeepEnable(&s.beep), 1);
    EXPECT_EQ(Vexa_Decode_GetPrefix(text, &s.prefixLength), 1);
    EXPECT_EQ(Vexa_Decode_GetSuffix(text, &s.suffixLength), 1);
    EXPECT_EQ(Vexa_Decode_GetBeepSuccessFile(text, &s.successLength), 1);
    EXPECT_EQ(Vexa_Decode_GetBeepFailFile(text, &s.failLength), 1);
    return s;
}

bool RecordIsAllZero() {
    DECODE_RESULT result;
    // Filled with a nonzero byte first, so a call that returns 1 but leaves part of the record
    // unwritten is caught. The comparison goes byte by byte and so covers padding as well.
    std::memset(&result, 0x5A, sizeof result);
    EXPECT_EQ(Vexa_Decode_GetResult(&result), 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&result);
    for (size_t i = 0; i < sizeof result; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST_F(Exports, EverythingIsZeroBeforeTheFirstInit) {
    const Settings s = ReadSettings();
    EXPECT_EQ(s.timeout, 0u);
    EXPECT_EQ(s.enable, 0);
    EXPECT_EQ(s.target, nullptr);
    EXPECT_EQ(s.type, 0u);
    EXPECT_EQ(s.beep, 0);
    EXPECT_EQ(s.prefixLength + s.suffixLength + s.successLength + s.failLength, 0u);
    EXPECT_TRUE(RecordIsAllZero());
    // Reading settings and the record touches neither the port nor the failure report.
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(Exports, InitSetsDefaultsOpensPort3At9600AndSendsTheInitPacket) {
    VEXA_WCHAR x[] = {'x', 0};
    // Settings are moved off their defaults before Init, so the empty texts and null target below
    // show that Init reset them and did not merely find them so.
    Vexa_Decode_SetPrefix(x);
    Vexa_Decode_SetBeepFailFile(x);
    Vexa_Decode_SetResultTarget(reinterpret_cast<VEXA_HWND>(5));
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    const Settings s = ReadSettings();
    EXPECT_EQ(s.timeout, 9900u);
    EXPECT_EQ(s.enable, 1);
    EXPECT_EQ(s.target, nullptr);
    EXPECT_EQ(s.type, static_cast<VEXA_ULONG>(RESULT_TYPE_KEYBOARD));
    EXPECT_EQ(s.beep, 1);
    EXPECT_EQ(s.prefixLength + s.suffixLength + s.successLength + s.failLength, 0u);
    EXPECT_TRUE(RecordIsAllZero());
    // The order is open, then configure. With no port name set, the open is made by number, which
    // the double records as the call's value.
    EXPECT_EQ(os->calls[0].op, Op::SerialOpen);
    EXPECT_EQ(os->calls[0].value, 3);
    EXPECT_EQ(os->calls[1].value, 9600);
    // The default of 9900 ms travels as 99 tenths of a second, right behind the init packet.
    EXPECT_EQ(vexa::packets::Commands(os->Written()),
              (std::vector<Bytes>{vexa::packets::kInit, vexa::packets::ScanTimeout(99)}));
}

TEST_F(Exports, InitFailsWhenThePortDoesNotOpenOrTheEngineIsSilent) {
    os->openFails = true;
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(ReadSettings().timeout, 9900u);  // the defaults stay set
    EXPECT_EQ(os->Count(Op::SerialWrite), 0);
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(500), 0);  // packets built: a real, failed exchange
    EXPECT_EQ(Vexa_Decode_Trigger(1), 0);
    // With no open line the three commands fail at once: no byte is tried and no wake-up pause is
    // spent.
    EXPECT_EQ(os->Count(Op::SerialWrite) + os->Count(Op::Pause), 0);

    os->openFails = false;
    // The port now opens, so this failure comes from the missing answer alone.
    os->AcknowledgeCommands(false);
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(os->openPorts.size(), 1u);  // open, but the engine did not answer
}

// The engine is left as the library believes it is: in packet mode, with
// the library's own time-out.
TEST_F(Exports, InitSetsPacketModeThenTheLibrarysTimeOut) {
    using vexa::packets::Commands;
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(Commands(os->Written()),
              (std::vector<Bytes>{vexa::packets::kInit, vexa::packets::ScanTimeout(99)}));

    // The time-out is best effort: Init answers for the init packet.
    os->calls.clear();
    // The double stays silent for the packets listed here and still acknowledges the others, which
    // lets a test fail one chosen step of a sequence.
    os->unansweredPackets = {vexa::packets::ScanTimeout(99)};
    EXPECT_EQ(Vexa_Decode_Init(1), 1);
    // Both packets went out, so the 1 above comes from ignoring the missing answer and not from
    // leaving the time-out unsent.
    EXPECT_EQ(Commands(os->Written()).size(), 2u);

    // Unanswered, the init packet fails Init, and nothing follows it.
    os->calls.clear();
    os->unansweredPackets = {vexa::packets::kInit};
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(Commands(os->Written()), std::vector<Bytes>{vexa::packets::kInit});
    // The double records a failure the library reports as 1000 plus its code, which keeps it apart
    // from the port's own error numbers, such as the 2 of a failed open.
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNoAnswer);
}

// The engine's defaults put it back into bare data; the library puts it
// into packet mode again, with the time-out the application set.
TEST_F(Exports, FactoryDefaultsAreFollowedByTheInitPacketAndTheTimeOut) {
    using vexa::packets::Commands;
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    // A value other than the default: were the default sent again after the factory reset, the
    // rows would show 99 where they expect 25.
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(2500), 1);
    // Each row withholds the answer to one packet at most. The sequence is defaults, init,
    // time-out; a missing answer to either of the first two stops it there and gives 0, while the
    // last one's is ignored.
    struct Row {
        const char* legend;
        std::vector<Bytes> unanswered;
        int result;
        std::vector<Bytes> sent;
    };
    const Bytes timeout = vexa::packets::ScanTimeout(25);
    const Row rows[] = {
        {"all answered", {}, 1, {vexa::packets::kFactoryDefaults, vexa::packets::kInit, timeout}},
        {"the time-out is best effort", {timeout}, 1, {vexa::packets::kFactoryDefaults, vexa::packets::kInit, timeout}},
        {"the init packet unanswered", {vexa::packets::kInit}, 0,
         {vexa::packets::kFactoryDefaults, vexa::packets::kInit}},
        {"the defaults unanswered", {vexa::packets::kFactoryDefaults}, 0, {vexa::packets::kFactoryDefaults}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // The link stays open from row to row; only the record of calls and the silent packets are
        // renewed.
        os->calls.clear();
        os->unansweredPackets = row.unanswered;
        EXPECT_EQ(Vexa_Decode_SetFactoryDefault(), row.result);
        EXPECT_EQ(Commands(os->Written()), row.sent);
    }
}

TEST_F(Exports, FailedInitSaysWhy) {
    // The failures are set up in the order Init meets them: open, configure, then the engine's
    // answer. Clearing one flag before raising the next lets each Init get one step further.
    os->openFails = true;
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(os->lastError, 2);  // the open's own error
    os->openFails = false;
    os->configureFails = true;
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(os->lastError, 22);  // the settings' error, not the close's
    os->configureFails = false;
    os->AcknowledgeCommands(false);
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNoAnswer);
    // The port is still open after the unanswered Init, so this command reaches the engine and
    // fails for want of an answer, not for a closed link.
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNoAnswer);
}

// A stalled line sent the tail of a packet later, which then swallowed the
// next command: the first failed byte ends the command, and what is still
// queued for output is dropped.
TEST_F(Exports, WriteThatFailsEndsTheCommand) {
    InitAndForget();
    // Bytes are written one per call, so three succeed and the fourth fails. That is why three
    // bytes are recorded as written but four write calls are counted.
    os->writesBeforeFailure = 3;  // the wake-up byte, then two bytes of the packet
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(os->Written().size(), 3u);
    EXPECT_EQ(os->Count(Op::SerialWrite), 4);  // nothing tried after the failure
    const auto failed = std::find_if(os->calls.begin(), os->calls.end(),
                                     [](const vexa::platform::Call& call) { return call.failed; });
    // An ASSERT, because the next check looks at the call after the failed one and needs it to
    // have been found.
    ASSERT_NE(failed, os->calls.end());
    EXPECT_EQ((failed + 1)->op, Op::SerialDiscardOutput);
    EXPECT_EQ(os->Count(Op::Pause), 1);  // the wake-up pause only: no wait for an answer

    os->calls.clear();
    os->writesBeforeFailure = 0;  // the wake-up byte itself
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    // When the wake-up byte itself fails, even the pause that follows it is skipped.
    EXPECT_EQ(os->Count(Op::Pause), 0);
}

TEST_F(Exports, InitWithAnotherModeOnlyStoresIt) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    VEXA_WCHAR x[] = {'x', 0};
    Vexa_Decode_SetPrefix(x);
    os->calls.clear();
    EXPECT_EQ(Vexa_Decode_Init(0), 1);
    // Unlike Init(1), this resets nothing and leaves the line alone: the prefix set above is still
    // there.
    EXPECT_TRUE(os->calls.empty());
    EXPECT_EQ(ReadSettings().prefixLength, 1u);
    // The link stays open, but DeInit answers only after Init(1).
    EXPECT_EQ(Vexa_Decode_DeInit(), 0);
    EXPECT_EQ(os->openPorts.size(), 1u);
}

TEST_F(Exports, DeInitTwiceThenInitAgain) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(Vexa_Decode_DeInit(), 1);
    EXPECT_TRUE(os->openPorts.empty());
    // The first DeInit closed the link, so the second has nothing to close and answers 0, as does
    // a command; a new Init(1) then opens the port afresh.
    EXPECT_EQ(Vexa_Decode_DeInit(), 0);
    EXPECT_EQ(Vexa_Decode_SetFactoryDefault(), 0);
    EXPECT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(os->openPorts.size(), 1u);
}

TEST_F(Exports, InitAgainKeepsTheOpenLineAndResendsTheInitPacket) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(2500), 1);
    os->calls.clear();
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(os->Count(Op::SerialOpen) + os->Count(Op::SerialConfigure), 0);
    // The time-out sent is 99, not the 25 set just before: Init puts the setting back to its
    // default and then tells the engine.
    EXPECT_EQ(vexa::packets::Commands(os->Written()),
              (std::vector<Bytes>{vexa::packets::kInit, vexa::packets::ScanTimeout(99)}));
    // Rebuilt from its template: the value of the earlier time-out is gone.
    ASSERT_EQ(Vexa_Decode_SetEnable(1), 1);
    // 700 ms is 7 tenths. The whole packet is compared, so a trace of the earlier 25 in its value
    // or checksum would show.
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(700), 1);
    EXPECT_EQ(LastCommandWritten(*os), vexa::packets::Woken(vexa::packets::kScanTimeout700));
}

TEST_F(Exports, CommandsSendTheirPackets) {
    InitAndForget();
    // A nonzero value other than 1 still sends the enable packet, and the getter gives back the 5
    // as it was set, not reduced to 1.
    EXPECT_EQ(Vexa_Decode_SetEnable(5), 1);
    EXPECT_EQ(LastCommandWritten(*os), vexa::packets::Woken(vexa::packets::kScanEnable));
    int enable = 0;
    Vexa_Decode_GetEnable(&enable);
    EXPECT_EQ(enable, 5);
    EXPECT_EQ(Vexa_Decode_SetEnable(0), 1);
    EXPECT_EQ(LastCommandWritten(*os), vexa::packets::Woken(vexa::packets::kScanDisable));
    // Each exchange: wake-up, pause, packet, the reply window.
    EXPECT_EQ(os->Count(Op::Pause), 2);
    // Two commands, so one pause and one wait for input each.
    EXPECT_EQ(os->Count(Op::WaitForInput), 2);
}

TEST_F(Exports, EnableIsStoredEvenWhenTheEngineDoesNotAnswer) {
    InitAndForget();
    os->AcknowledgeCommands(false);
    EXPECT_EQ(Vexa_Decode_SetEnable(0), 0);
    // Neither the 9 here nor the 1 that Init stored can pass for the expected 0, so the value must
    // come from the call that failed.
    int enable = 9;
    Vexa_Decode_GetEnable(&enable);
    EXPECT_EQ(enable, 0);
}

// A temporary parameter send (status 00, no beep) of parameter 88 in
// tenths of a second, rounded down and held to the engine's 5 to 99; the
// library's own wait keeps the milliseconds asked for.
TEST_F(Exports, ScanTimeoutTravelsAsATemporaryParameterInTenthsOfASecond) {
    InitAndForget();
    struct Case {
        VEXA_ULONG milliseconds;
        Bytes packet;
    };
    // In tenths, 700 gives 7, 2500 gives 25 (0x19) and 9999 gives 99 (0x63), the remainder
    // dropped. 499 gives 4 and 100 gives 1, both raised to 5. The last two bytes follow the value:
    // for 700 the others add up to 0x25F, and 0x10000 - 0x25F = 0xFDA1.
    const Case cases[] = {
        {700, {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x07, 0xFD, 0xA1}},
        {2500, {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x19, 0xFD, 0x8F}},
        {500, {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x05, 0xFD, 0xA3}},
        {499, {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x05, 0xFD, 0xA3}},
        {100, {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x05, 0xFD, 0xA3}},
        {9999, {0x07, 0xC6, 0x04, 0x00, 0xFF, 0x88, 0x63, 0xFD, 0x45}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vexa_Decode_SetScanTimeout(c.milliseconds), 1) << c.milliseconds;
        EXPECT_EQ(LastCommandWritten(*os), vexa::packets::Woken(c.packet)) << c.milliseconds;
        VEXA_ULONG stored = 0;
        Vexa_Decode_GetScanTimeout(&stored);
        // Rounding and limits apply to the packet only: after 499 the engine is told 5 tenths, but
        // the getter still gives 499.
        EXPECT_EQ(stored, c.milliseconds);
    }
}

TEST_F(Exports, ScanTimeoutOutOfRangeChangesNothing) {
    InitAndForget();
    // 99 and 10000 lie just outside the accepted range, which runs from 100 to 9999; the packet
    // test above takes both of those ends.
    for (VEXA_ULONG rejected : {0u, 99u, 10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Vexa_Decode_SetScanTimeout(rejected), 0) << rejected;
    }
    // Nothing sent, only the reason left.
    EXPECT_EQ(os->Ops(), std::vector<Op>(4, Op::ReportFailure));
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureInvalidValue);
    VEXA_ULONG stored = 0;
    Vexa_Decode_GetScanTimeout(&stored);
    EXPECT_EQ(stored, 9900u);
}

TEST_F(Exports, ScanTimeoutBeforeTheFirstInitIsStoredAndReportsZero) {
    // A valid value is stored before the link is looked at, so the call changes the setting and
    // still returns 0. Init(1) later replaces it with the default, so a time-out meant to last is
    // set after Init.
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(700), 0);
    VEXA_ULONG stored = 0;
    Vexa_Decode_GetScanTimeout(&stored);
    EXPECT_EQ(stored, 700u);
    EXPECT_EQ(os->Ops(), std::vector<Op>{Op::ReportFailure});
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureLinkClosed);
}

// Every 0 says why: errno (GetLastError) never keeps an unrelated earlier
// value after a call that failed.
TEST_F(Exports, EveryZeroSaysWhy) {
    using vexa::platform::Failure;
    enum class When { kBeforeInit, kAfterInit, kAfterDeInit };
    // A lambda without captures converts to a plain function pointer, which lets calls with
    // different parameters share one table.
    struct Row {
        const char* legend;
        When when;
        int (*call)();
        Failure why;
    };
    // The two out-of-range time-outs expect the same reason with and without a link: the value is
    // checked first, so a bad one is not reported as a closed link.
    const Row rows[] = {
        {"Trigger before Init", When::kBeforeInit, [] { return Vexa_Decode_Trigger(1); }, vexa::platform::kFailureLinkClosed},
        {"SetEnable before Init", When::kBeforeInit, [] { return Vexa_Decode_SetEnable(1); },
         vexa::platform::kFailureLinkClosed},
        {"SetScanTimeout before Init", When::kBeforeInit, [] { return Vexa_Decode_SetScanTimeout(700); },
         vexa::platform::kFailureLinkClosed},
        {"SetFactoryDefault before Init", When::kBeforeInit, [] { return Vexa_Decode_SetFactoryDefault(); },
         vexa::platform::kFailureLinkClosed},
        {"DeInit before Init", When::kBeforeInit, [] { return Vexa_Decode_DeInit(); }, vexa::platform::kFailureLinkClosed},
        {"Trigger after DeInit", When::kAfterDeInit, [] { return Vexa_Decode_Trigger(1); },
         vexa::platform::kFailureLinkClosed},
        {"SetEnable after DeInit", When::kAfterDeInit, [] { return Vexa_Decode_SetEnable(0); },
         vexa::platform::kFailureLinkClosed},
        {"SetScanTimeout after DeInit", When::kAfterDeInit, [] { return Vexa_Decode_SetScanTimeout(700); },
         vexa::platform::kFailureLinkClosed},
        {"SetFactoryDefault after DeInit", When::kAfterDeInit, [] { return Vexa_Decode_SetFactoryDefault(); },
         vexa::platform::kFailureLinkClosed},
        {"a second DeInit", When::kAfterDeInit, [] { return Vexa_Decode_DeInit(); }, vexa::platform::kFailureLinkClosed},
        {"SetScanTimeout out of its range", When::kAfterInit, [] { return Vexa_Decode_SetScanTimeout(50); },
         vexa::platform::kFailureInvalidValue},
        {"SetScanTimeout out of its range before Init", When::kBeforeInit, [] { return Vexa_Decode_SetScanTimeout(10000); },
         vexa::platform::kFailureInvalidValue},
        {"Trigger(0)", When::kAfterInit, [] { return Vexa_Decode_Trigger(0); }, vexa::platform::kFailureInvalidValue},
        {"SymSetEnable", When::kAfterInit, [] { return Vexa_Decode_SymSetEnable(0, 1); },
         vexa::platform::kFailureNotSupported},
        {"SymGetEnable", When::kBeforeInit,
         [] {
             int enable = 0;
             return Vexa_Decode_SymGetEnable(0, &enable);
         },
         vexa::platform::kFailureNotSupported},
        {"SymGetName of no symbology", When::kBeforeInit,
         [] {
             VEXA_WCHAR name[64];
             return Vexa_Decode_SymGetName(47, name);
         },
         vexa::platform::kFailureInvalidValue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        // The rows share one fixture. Without this reset, a row meant to run before Init would
        // find the library initialised by an earlier one.
        vexa::ResetState();
        if (row.when != When::kBeforeInit) {
            ASSERT_EQ(Vexa_Decode_Init(1), 1);
        }
        if (row.when == When::kAfterDeInit) {
            ASSERT_EQ(Vexa_Decode_DeInit(), 1);
        }
        // Set after Init and DeInit, so only the row's own call can replace it. It matches no
        // expected reason, and a call that returned 0 silently would leave it in place.
        os->lastError = 12345;  // an unrelated earlier error
        EXPECT_EQ(row.call(), 0);
        EXPECT_EQ(os->lastError, 1000 + row.why);
    }
}

// These setters take values outside their usual choices, such as type 7 or a negative beep flag,
// without checking them, and make no platform call.
TEST_F(Exports, PlainSettersStoreWhatTheyAreGiven) {
    Vexa_Decode_SetResultType(7);
    Vexa_Decode_SetBeepEnable(-3);
    Vexa_Decode_SetResultTarget(reinterpret_cast<VEXA_HWND>(0x1234));
    const Settings s = ReadSettings();
    EXPECT_EQ(s.type, 7u);
    EXPECT_EQ(s.beep, -3);
    EXPECT_EQ(s.target, reinterpret_cast<VEXA_HWND>(0x1234));
    EXPECT_TRUE(os->calls.empty());
}

using Setter = int (*)(const VEXA_WCHAR*);
using Getter = int (*)(VEXA_WCHAR*, VEXA_ULONG*);
// Lets the tests below run the same steps over each text setting. The capacity counts one unit
// that the text cannot use, so 64 holds 63 units and 260 holds 259.
struct TextField {
    const char* name;
    Setter set;
    Getter get;
    size_t capacity;
};

const TextField kTextFields[] = {
    {"prefix", Vexa_Decode_SetPrefix, Vexa_Decode_GetPrefix, 64},
    {"suffix", Vexa_Decode_SetSuffix, Vexa_Decode_GetSuffix, 64},
    {"success sound", Vexa_Decode_SetBeepSuccessFile, Vexa_Decode_GetBeepSuccessFile, 260},
    {"fail sound", Vexa_Decode_SetBeepFailFile, Vexa_Decode_GetBeepFailFile, 260},
};

TEST_F(Exports, TextSettersReplaceAndGettersWriteNoTerminator) {
    for (const TextField& field : kTextFields) {
        EXPECT_EQ(field.set(Units("ABC").c_str()), 1) << field.name;
        // The shorter second text shows that a setter replaces: neither "ABCX" nor a leftover "BC"
        // may appear.
        EXPECT_EQ(field.set(Units("X").c_str()), 1) << field.name;
        // The filler shows what the getter touched. Only the first unit changes and the length
        // says 1, so a caller must go by the length and not look for a terminator.
        VEXA_WCHAR buffer[4] = {0x7777, 0x7777, 0x7777, 0x7777};
        VEXA_ULONG length = 0;
        EXPECT_EQ(field.get(buffer, &length), 1) << field.name;
        EXPECT_EQ(length, 1u) << field.name;
        EXPECT_EQ(buffer[0], 'X') << field.name;
        EXPECT_EQ(buffer[1], 0x7777) << field.name;
        EXPECT_EQ(field.set(Units("").c_str()), 1) << field.name;
        EXPECT_EQ(field.get(buffer, &length), 1) << field.name;
        EXPECT_EQ(length, 0u) << field.name;
        EXPECT_EQ(buffer[0], 'X') << field.name << ": an empty text writes nothing";
    }
}

TEST_F(Exports, OverLongTextIsCutToTheFieldLessOne) {
    for (const TextField& field : kTextFields) {
        // 40 units past the capacity: 104 for the prefix, which must come back as 63, and 300 for
        // a sound file, which must come back as 259.
        const Text16 longText(field.capacity + 40, 'a');
        EXPECT_EQ(field.set(longText.c_str()), 1) << field.name;
        // As long as the uncut text, so a setter that failed to cut would show as a wrong length
        // here and not as a write past this buffer.
        std::vector<VEXA_WCHAR> buffer(field.capacity + 40, 0x7777);
        VEXA_ULONG length = 0;
        field.get(buffer.data(), &length);
        EXPECT_EQ(length, field.capacity - 1) << field.name;
        EXPECT_EQ(buffer[field.capacity - 1], 0x7777) << field.name;
    }
}

TEST_F(Exports, ResultIsStillEmptyAfterInit) {
    InitAndForget();
    EXPECT_TRUE(RecordIsAllZero());
}

// The extension -----------------------------------------------------------

Text16 PortName() {
    // One unit longer than the longest name, so the unit after the name can be checked even when
    // the name fills its whole allowance.
    std::vector<VEXA_WCHAR> buffer(VEXA_PORT_NAME_UNITS + 1, 0x7777);
    VEXA_ULONG length = 77;
    EXPECT_EQ(Vexa_Decode_GetPortName(buffer.data(), &length), 1);
    EXPECT_EQ(buffer[length], 0x7777) << "the getter wrote a terminator";
    return Text16(buffer.data(), length);
}

VEXA_ULONG BaudRate() {
    // Not a speed the library takes, so a getter that writes nothing is noticed.
    VEXA_ULONG baud = 77;
    EXPECT_EQ(Vexa_Decode_GetBaudRate(&baud), 1);
    return baud;
}

VEXA_ULONG TextEncoding() {
    VEXA_ULONG encoding = 77;
    EXPECT_EQ(Vexa_Decode_GetTextEncoding(&encoding), 1);
    return encoding;
}

TEST_F(Exports, ExtensionDefaultsBeforeAnyInit) {
    EXPECT_EQ(PortName(), Text16());
    // Unlike the older settings, which read zero before the first Init, the speed already has a
    // usable value, because Init reads it and does not set it.
    EXPECT_EQ(BaudRate(), 9600u);
    EXPECT_EQ(TextEncoding(), static_cast<VEXA_ULONG>(VEXA_TEXT_BYTES));
    EXPECT_TRUE(os->calls.empty());
}

// The longest name the library keeps is VEXA_PORT_NAME_UNITS units; a longer
// one is refused whole, never cut to one that may name another device.
TEST_F(Exports, PortNameIsStoredAndOneTooLongIsRefusedWithItsReason) {
    ASSERT_EQ(Vexa_Decode_SetPortName(Units("/dev/ttyUSB0").c_str()), 1);
    EXPECT_EQ(PortName(), Units("/dev/ttyUSB0"));
    // Exactly at the limit and accepted; the same name with one unit more is refused below.
    const Text16 longest(VEXA_PORT_NAME_UNITS, 'x');
    ASSERT_EQ(Vexa_Decode_SetPortName(longest.c_str()), 1);
    EXPECT_EQ(PortName(), longest);
    // A short name is put in place before the refusal, so keeping the old name can be told from
    // storing a cut form of the long one.
    ASSERT_EQ(Vexa_Decode_SetPortName(Units("COM7").c_str()), 1);
    os->lastError = 0;
    EXPECT_EQ(Vexa_Decode_SetPortName((longest + Units("x")).c_str()), 0);
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNameTooLong);
    EXPECT_EQ(PortName(), Units("COM7"));
    // An empty name is not an error: it clears the name, and Init goes back to opening by number.
    EXPECT_EQ(Vexa_Decode_SetPortName(Units("").c_str()), 1);
    EXPECT_EQ(PortName(), Text16());
}

TEST_F(Exports, BaudRateAndTextEncodingTakeTheirValuesOnly) {
    struct Row {
        const char* legend;
        int (*set)(VEXA_ULONG);
        VEXA_ULONG (*get)();
        std::vector<VEXA_ULONG> taken;
        std::vector<VEXA_ULONG> refused;
    };
    // The starting value comes last among those taken, so setting it is a real change from the
    // value before it and not a match with the untouched default.
    const Row rows[] = {
        {"baud rate", Vexa_Decode_SetBaudRate, BaudRate, {19200, 38400, 57600, 115200, 9600},
         {0, 300, 4800, 9601, 14400, 230400, 0xFFFFFFFFu}},
        {"text encoding", Vexa_Decode_SetTextEncoding, TextEncoding, {VEXA_TEXT_UTF8, VEXA_TEXT_BYTES},
         {2, 0xFFFFFFFFu}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        for (VEXA_ULONG value : row.taken) {
            EXPECT_EQ(row.set(value), 1) << value;
            EXPECT_EQ(row.get(), value);
        }
        // Read back after the last accepted value; each refusal must leave exactly this one in
        // place.
        const VEXA_ULONG kept = row.get();
        for (VEXA_ULONG value : row.refused) {
            os->lastError = 0;
            EXPECT_EQ(row.set(value), 0) << value;
            EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureInvalidValue) << value;
            EXPECT_EQ(row.get(), kept) << value;
        }
    }
    // Neither setting sends anything to the engine. A new speed reaches the line at the next Init.
    EXPECT_EQ(os->Count(Op::SerialWrite), 0);
}

// Init reads the port name and the speed; it resets the text encoding like
// every other setting.
TEST_F(Exports, InitOpensTheNamedPortAtTheSpeedSetAndKeepsBoth) {
    ASSERT_EQ(Vexa_Decode_SetPortName(Units("/dev/ttyUSB0").c_str()), 1);
    ASSERT_EQ(Vexa_Decode_SetBaudRate(115200), 1);
    ASSERT_EQ(Vexa_Decode_SetTextEncoding(VEXA_TEXT_UTF8), 1);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    // Stops the test before the first two calls are indexed. Their order is the same as for the
    // numbered port: open, then configure.
    ASSERT_GE(os->calls.size(), 2u);
    EXPECT_EQ(os->calls[0].op, Op::SerialOpen);
    EXPECT_EQ(os->calls[0].text, Units("/dev/ttyUSB0"));
    EXPECT_EQ(os->calls[1].op, Op::SerialConfigure);
    EXPECT_EQ(os->calls[1].value, 115200);
    EXPECT_EQ(PortName(), Units("/dev/ttyUSB0"));
    EXPECT_EQ(BaudRate(), 115200u);
    EXPECT_EQ(TextEncoding(), static_cast<VEXA_ULONG>(VEXA_TEXT_BYTES));
}

// The link open on another device or at another speed than asked for is
// closed and the one asked for opened; asked for the same, it stays.
TEST_F(Exports, InitAgainAfterAnotherNameOrSpeedReopensTheLine) {
    // The rows build on each other, each starting from the line the one before it left open. The
    // second one keeps the line only because the first opened that very name at that speed, so
    // reordering them changes what they should expect.
    struct Row {
        const char* legend;
        const char* name;
        VEXA_ULONG baud;
        std::vector<Op> beforeTheInitPacket;
    };
    // The open's own discard, then the command's.
    const std::vector<Op> reopened = {Op::SerialClose,     Op::SerialOpen,         Op::SerialConfigure,
                                      Op::SerialSetTimeouts, Op::SerialDiscardInput, Op::SerialDiscardInput};
    // An unchanged line is not opened or configured again; the command merely drops stale input
    // before it writes.
    const std::vector<Op> kept = {Op::SerialDiscardInput};
    const Row rows[] = {
        {"another name", "/dev/ttyUSB1", 9600, reopened},
        {"the same name and speed: kept open", "/dev/ttyUSB1", 9600, kept},
        {"another speed", "/dev/ttyUSB1", 57600, reopened},
        {"no name after a name", "", 57600, reopened},
    };
    ASSERT_EQ(Vexa_Decode_SetPortName(Units("/dev/ttyUSB0").c_str()), 1);
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ASSERT_EQ(Vexa_Decode_SetPortName(Units(row.name).c_str()), 1);
        ASSERT_EQ(Vexa_Decode_SetBaudRate(row.baud), 1);
        os->calls.clear();
        EXPECT_EQ(Vexa_Decode_Init(1), 1);
        const std::vector<Op> ops = os->Ops();
        // The first write is the wake-up byte of the init packet, so what comes before it is just
        // the handling of the line.
        const auto firstWrite = std::find(ops.begin(), ops.end(), Op::SerialWrite);
        EXPECT_EQ(std::vector<Op>(ops.begin(), firstWrite), row.beforeTheInitPacket);
        if (row.beforeTheInitPacket == reopened) {
            EXPECT_EQ(os->Texts(Op::SerialOpen), std::vector<Text16>{Units(row.name)});
            // In the reopened order, close is call 0, open is 1 and configure is 2, which carries
            // the speed.
            EXPECT_EQ(os->calls[2].value, static_cast<int64_t>(row.baud));
        }
        // Just one port is open after each row, so the earlier one was closed and not left behind.
        EXPECT_EQ(os->openPorts.size(), 1u);
        EXPECT_EQ(vexa::packets::Commands(os->Written()).front(), vexa::packets::kInit);
    }
}

// A name that does not open fails Init with the open's reason, and no other
// device is tried; the name corrected, the next Init opens it.
TEST_F(Exports, NamedPortThatDoesNotOpenFailsInitWithoutFallingBack) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);  // open on port 3
    ASSERT_EQ(Vexa_Decode_SetPortName(Units("/dev/ttyUSB9").c_str()), 1);
    os->calls.clear();
    os->openFails = true;
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(os->lastError, 2);
    // A single attempt, under the new name: the open is not tried again by number.
    EXPECT_EQ(os->Texts(Op::SerialOpen), std::vector<Text16>{Units("/dev/ttyUSB9")});
    // The old line is closed before the new one is tried, so a failed open leaves no line at all.
    EXPECT_TRUE(os->openPorts.empty()) << "port 3 was left open";
    EXPECT_EQ(os->Count(Op::SerialWrite), 0);

    os->openFails = false;
    ASSERT_EQ(Vexa_Decode_SetPortName(Units("/dev/ttyUSB0").c_str()), 1);
    os->calls.clear();
    EXPECT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(os->Texts(Op::SerialOpen), std::vector<Text16>{Units("/dev/ttyUSB0")});
}

// The symbology functions need no initialised library.
void ExpectSymbologyAnswers() {
    VEXA_WCHAR name[64];
    // A filler with no zero in it. The names below are read up to their terminator, so SymGetName
    // has to write one, unlike the getters of the text settings.
    for (VEXA_WCHAR& unit : name) unit = 0x5A5A;
    EXPECT_EQ(Vexa_Decode_SymGetName(0, name), 1);
    EXPECT_EQ(Text16(name), Units("UPC-A"));
    // 46 is the last index with a name; 47, asked for below, is the first without one.
    EXPECT_EQ(Vexa_Decode_SymGetName(46, name), 1);
    EXPECT_EQ(Text16(name), Units("UPU FICS Postal"));
    EXPECT_EQ(Vexa_Decode_SymGetName(45, name), 1);
    EXPECT_EQ(Text16(name), Units("USPS 4CB/One Code/Intelligent Mail"));
    // Filled again because the earlier names overwrote it; the check below then shows that a
    // refused index writes nothing.
    for (VEXA_WCHAR& unit : name) unit = 0x5A5A;
    EXPECT_EQ(Vexa_Decode_SymGetName(47, name), 0);
    EXPECT_EQ(name[0], 0x5A5A);
    int enable = 42;
    EXPECT_EQ(Vexa_Decode_SymGetEnable(0, &enable), 0);
    // The call that is not supported leaves the caller's variable as it was, so its contents mean
    // nothing after a 0.
    EXPECT_EQ(enable, 42);
    EXPECT_EQ(Vexa_Decode_SymSetEnable(0, 1), 0);
}

TEST(SymbologyFunctions, AnswerAlikeBeforeInitAfterInitAndAfterDeInit) {
    ScopedTestPlatform os;
    // Needed for the Init below, which fails when the engine does not answer; the symbology calls
    // themselves do not depend on it.
    os->AcknowledgeCommands(true);
    ExpectSymbologyAnswers();
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ExpectSymbologyAnswers();
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    ExpectSymbologyAnswers();
}

}  // namespace
