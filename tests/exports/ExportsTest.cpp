// The exported functions on the test double: defaults, settings, commands.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "Units.h"

#include "state/Text.h"
#include "Packets.h"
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
    const size_t size = commands.empty() ? 0 : std::min(written.size(), commands.back().size() + 1);
    return Bytes(written.end() - static_cast<long>(size), written.end());
}

class Exports : public ::testing::Test {
protected:
    void SetUp() override { os->AcknowledgeCommands(true); }
    void InitAndForget() {
        ASSERT_EQ(Vexa_Decode_Init(1), 1);
        os->calls.clear();
    }
    ScopedTestPlatform os;
};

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
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(Exports, InitSetsDefaultsOpensPort3At9600AndSendsTheInitPacket) {
    VEXA_WCHAR x[] = {'x', 0};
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
    EXPECT_EQ(os->calls[0].op, Op::SerialOpen);
    EXPECT_EQ(os->calls[0].value, 3);
    EXPECT_EQ(os->calls[1].value, 9600);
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
    EXPECT_EQ(os->Count(Op::SerialWrite) + os->Count(Op::Pause), 0);

    os->openFails = false;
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
    os->unansweredPackets = {vexa::packets::ScanTimeout(99)};
    EXPECT_EQ(Vexa_Decode_Init(1), 1);
    EXPECT_EQ(Commands(os->Written()).size(), 2u);

    // Unanswered, the init packet fails Init, and nothing follows it.
    os->calls.clear();
    os->unansweredPackets = {vexa::packets::kInit};
    EXPECT_EQ(Vexa_Decode_Init(1), 0);
    EXPECT_EQ(Commands(os->Written()), std::vector<Bytes>{vexa::packets::kInit});
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNoAnswer);
}

// The engine's defaults put it back into bare data; the library puts it
// into packet mode again, with the time-out the application set.
TEST_F(Exports, FactoryDefaultsAreFollowedByTheInitPacketAndTheTimeOut) {
    using vexa::packets::Commands;
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ASSERT_EQ(Vexa_Decode_SetScanTimeout(2500), 1);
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
        os->calls.clear();
        os->unansweredPackets = row.unanswered;
        EXPECT_EQ(Vexa_Decode_SetFactoryDefault(), row.result);
        EXPECT_EQ(Commands(os->Written()), row.sent);
    }
}

TEST_F(Exports, FailedInitSaysWhy) {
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
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(os->lastError, 1000 + vexa::platform::kFailureNoAnswer);
}

// A stalled line sent the tail of a packet later, which then swallowed the
// next command: the first failed byte ends the command, and what is still
// queued for output is dropped.
TEST_F(Exports, WriteThatFailsEndsTheCommand) {
    InitAndForget();
    os->writesBeforeFailure = 3;  // the wake-up byte, then two bytes of the packet
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(os->Written().size(), 3u);
    EXPECT_EQ(os->Count(Op::SerialWrite), 4);  // nothing tried after the failure
    const auto failed = std::find_if(os->calls.begin(), os->calls.end(),
                                     [](const vexa::platform::Call& call) { return call.failed; });
    ASSERT_NE(failed, os->calls.end());
    EXPECT_EQ((failed + 1)->op, Op::SerialDiscardOutput);
    EXPECT_EQ(os->Count(Op::Pause), 1);  // the wake-up pause only: no wait for an answer

    os->calls.clear();
    os->writesBeforeFailure = 0;  // the wake-up byte itself
    EXPECT_EQ(Vexa_Decode_SetEnable(1), 0);
    EXPECT_EQ(os->Count(Op::Pause), 0);
}

TEST_F(Exports, InitWithAnotherModeOnlyStoresIt) {
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    VEXA_WCHAR x[] = {'x', 0};
    Vexa_Decode_SetPrefix(x);
    os->calls.clear();
    EXPECT_EQ(Vexa_Decode_Init(0), 1);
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
    EXPECT_EQ(vexa::packets::Commands(os->Written()),
              (std::vector<Bytes>{vexa::packets::kInit, vexa::packets::ScanTimeout(99)}));
    // Rebuilt from its template: the value of the earlier time-out is gone.
    ASSERT_EQ(Vexa_Decode_SetEnable(1), 1);
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(700), 1);
    EXPECT_EQ(LastCommandWritten(*os), vexa::packets::Woken(vexa::packets::kScanTimeout700));
}

TEST_F(Exports, CommandsSendTheirPackets) {
    InitAndForget();
    EXPECT_EQ(Vexa_Decode_SetEnable(5), 1);
    EXPECT_EQ(LastCommandWritten(*os), vexa::packets::Woken(vexa::packets::kScanEnable));
    int enable = 0;
    Vexa_Decode_GetEnable(&enable);
    EXPECT_EQ(enable, 5);
    EXPECT_EQ(Vexa_Decode_SetEnable(0), 1);
    EXPECT_EQ(LastCommandWritten(*os), vexa::packets::Woken(vexa::packets::kScanDisable));
    // Each exchange: wake-up, pause, packet, the reply window.
    EXPECT_EQ(os->Count(Op::Pause), 2);
    EXPECT_EQ(os->Count(Op::WaitForInput), 2);
}

TEST_F(Exports, EnableIsStoredEvenWhenTheEngineDoesNotAnswer) {
    InitAndForget();
    os->AcknowledgeCommands(false);
    EXPECT_EQ(Vexa_Decode_SetEnable(0), 0);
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
        EXPECT_EQ(stored, c.milliseconds);
    }
}

TEST_F(Exports, ScanTimeoutOutOfRangeChangesNothing) {
    InitAndForget();
    for (VEXA_ULONG rejected : {0u, 99u, 10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Vexa_Decode_SetScanTimeout(rejected), 0) << rejected;
    }
    EXPECT_TRUE(os->calls.empty());
    VEXA_ULONG stored = 0;
    Vexa_Decode_GetScanTimeout(&stored);
    EXPECT_EQ(stored, 9900u);
}

TEST_F(Exports, ScanTimeoutBeforeTheFirstInitIsStoredAndReportsZero) {
    EXPECT_EQ(Vexa_Decode_SetScanTimeout(700), 0);
    VEXA_ULONG stored = 0;
    Vexa_Decode_GetScanTimeout(&stored);
    EXPECT_EQ(stored, 700u);
    EXPECT_TRUE(os->calls.empty());
}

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
        EXPECT_EQ(field.set(Units("X").c_str()), 1) << field.name;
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
        const Text16 longText(field.capacity + 40, 'a');
        EXPECT_EQ(field.set(longText.c_str()), 1) << field.name;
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

// The symbology functions need no initialised library.
void ExpectSymbologyAnswers() {
    VEXA_WCHAR name[64];
    for (VEXA_WCHAR& unit : name) unit = 0x5A5A;
    EXPECT_EQ(Vexa_Decode_SymGetName(0, name), 1);
    EXPECT_EQ(Text16(name), Units("UPC-A"));
    EXPECT_EQ(Vexa_Decode_SymGetName(46, name), 1);
    EXPECT_EQ(Text16(name), Units("UPU FICS Postal"));
    EXPECT_EQ(Vexa_Decode_SymGetName(45, name), 1);
    EXPECT_EQ(Text16(name), Units("USPS 4CB/One Code/Intelligent Mail"));
    for (VEXA_WCHAR& unit : name) unit = 0x5A5A;
    EXPECT_EQ(Vexa_Decode_SymGetName(47, name), 0);
    EXPECT_EQ(name[0], 0x5A5A);
    int enable = 42;
    EXPECT_EQ(Vexa_Decode_SymGetEnable(0, &enable), 0);
    EXPECT_EQ(enable, 42);
    EXPECT_EQ(Vexa_Decode_SymSetEnable(0, 1), 0);
}

TEST(SymbologyFunctions, AnswerAlikeBeforeInitAfterInitAndAfterDeInit) {
    ScopedTestPlatform os;
    os->AcknowledgeCommands(true);
    ExpectSymbologyAnswers();
    ASSERT_EQ(Vexa_Decode_Init(1), 1);
    ExpectSymbologyAnswers();
    ASSERT_EQ(Vexa_Decode_DeInit(), 1);
    ExpectSymbologyAnswers();
}

}  // namespace
