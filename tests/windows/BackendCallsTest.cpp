// What the Win32 backend passes to the system, seen from inside the loaded
// DLL: its import address table is pointed at the recorders
// (Win32CallRecorder.h), which log each call and pass it on. Wine accepts
// some values that Windows treats differently (keybd_event's 0x0004 is
// KEYEVENTF_UNICODE there, "COM3:" opens under Wine only), so these values
// are checked at the call, not by their effect.
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LoadedLibrary.h"
#include "Packets.h"
#include "Win32CallRecorder.h"
#include "platform/Platform.h"

namespace vexa::wine {
namespace {

// The DLL's recorders in place, for as long as a test runs; the record and
// the script start afresh.
class RecordedDll {
protected:
    void Record() {
        ASSERT_NE(Library(), nullptr);
        calls_ = std::make_unique<RecordedCalls>(Library());
        ASSERT_TRUE(calls_->Records({"CreateFileW", "GetCommState", "SetCommState", "SetCommTimeouts", "WriteFile",
                                     "ReadFile", "ClearCommError", "PurgeComm", "Sleep", "GetTickCount",
                                     "GlobalAlloc", "GlobalFree", "CreateWindowExW", "DestroyWindow",
                                     "OpenClipboard", "EmptyClipboard", "SetClipboardData", "CloseClipboard",
                                     "keybd_event", "SendInput", "PostMessageW", "PlaySoundW"}))
            << "an import of the DLL was not found";
    }
    void StopRecording() { calls_.reset(); }

private:
    std::unique_ptr<RecordedCalls> calls_;
};

// Hooks in place before Init, a clean record for each test.
class EngineCalls : public ::testing::Test, protected RecordedDll {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Record());
        ASSERT_EQ(Vexa().Init(1), 1) << "no engine answering on COM3";
        ASSERT_EQ(Vexa().SetEnable(1), 1);
    }
    void TearDown() override {
        script.refuse = Refuse::Nothing;
        Vexa().DeInit();
        StopRecording();
    }
};

TEST_F(EngineCalls, PortOpensByTheNameThatOpensEveryPortWithTheLineSettings) {
    ASSERT_EQ(recorded.opens.size(), 1u);
    EXPECT_EQ(recorded.opens[0].name, L"\\\\.\\COM3");
    EXPECT_EQ(recorded.opens[0].access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(recorded.opens[0].share, 0u);
    EXPECT_EQ(recorded.opens[0].disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(recorded.opens[0].flags, 0u);

    // Every setting, whatever the driver had (GetCommState gives the DLL
    // each one the wrong way): with XON/XOFF 0x11 and 0x13 vanish from the
    // data, with fNull every 0x00 does.
    ASSERT_EQ(recorded.commStates.size(), 1u);
    const DCB& line = recorded.commStates[0];
    struct Field {
        const char* name;
        DWORD value;
        DWORD wanted;
    };
    const Field fields[] = {
        {"DCBlength", line.DCBlength, sizeof(DCB)},
        {"BaudRate", line.BaudRate, 9600},
        {"fBinary", line.fBinary, TRUE},
        {"fParity", line.fParity, FALSE},
        {"fOutxCtsFlow", line.fOutxCtsFlow, FALSE},
        {"fOutxDsrFlow", line.fOutxDsrFlow, FALSE},
        {"fDtrControl", line.fDtrControl, DTR_CONTROL_DISABLE},
        {"fDsrSensitivity", line.fDsrSensitivity, FALSE},
        {"fTXContinueOnXoff", line.fTXContinueOnXoff, TRUE},
        {"fOutX", line.fOutX, FALSE},
        {"fInX", line.fInX, FALSE},
        {"fErrorChar", line.fErrorChar, FALSE},
        {"fNull", line.fNull, FALSE},
        {"fRtsControl", line.fRtsControl, RTS_CONTROL_DISABLE},
        {"fAbortOnError", line.fAbortOnError, FALSE},
        {"wReserved", line.wReserved, 0},
        {"ByteSize", line.ByteSize, 8},
        {"Parity", line.Parity, NOPARITY},
        {"StopBits", line.StopBits, ONESTOPBIT},
        {"XonChar", static_cast<DWORD>(static_cast<unsigned char>(line.XonChar)), 0x11},
        {"XoffChar", static_cast<DWORD>(static_cast<unsigned char>(line.XoffChar)), 0x13},
    };
    for (const Field& field : fields) EXPECT_EQ(field.value, field.wanted) << field.name;

    // One total read time-out, a pause long at the open and as long as the
    // wait after (Init's exchanges wait less), so that a wait's one-byte
    // read ends when its byte comes; never zero (ReadFile would wait forever
    // on a vanished device). A one-byte write gives up within about a tenth
    // of a second.
    ASSERT_GE(recorded.timeouts.size(), 1u);
    EXPECT_EQ(recorded.timeouts[0].ReadTotalTimeoutConstant, 100u);
    for (const COMMTIMEOUTS& timeouts : recorded.timeouts) {
        EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_GE(timeouts.ReadTotalTimeoutConstant, 1u);
        EXPECT_LE(timeouts.ReadTotalTimeoutConstant, 100u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 1u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 100u);
    }
}

// VEXA_COM3 names the port, as on POSIX: a COM name is put in the device
// namespace, a name there is used as it is; one that does not fit the name
// is refused, never cut. Wine's dosdevices/com7 is the engine too
// (WineFixtures.sh).
class PortName : public ::testing::Test, protected RecordedDll {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Record()); }
    void TearDown() override {
        SetEnvironmentVariableW(L"VEXA_COM3", nullptr);
        Vexa().DeInit();
        Vexa().SetPortName(L"");
        Vexa().SetBaudRate(9600);
        StopRecording();
    }
};

// A name given comes before VEXA_COM3, under the same rule; Init(1) moves
// a link open on another device, or at another speed, to the one asked for.
TEST_F(PortName, SetPortNameAndSetBaudRateChooseWhatInitOpens) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"VEXA_COM3", L"\\\\.\\COM9"));
    struct Row {
        const char* legend;
        const wchar_t* name;
        VEXA_ULONG baud;
        std::vector<std::wstring> opened;  // empty: the open link kept
        DWORD baudSet;
    };
    const Row rows[] = {
        {"a COM name", L"COM7", 9600, {L"\\\\.\\COM7"}, 9600},
        {"the same: kept open", L"COM7", 9600, {}, 0},
        {"the same in the device namespace: another name, opened anew", L"\\\\.\\COM7", 9600,
         {L"\\\\.\\COM7"}, 9600},
        {"another speed", L"\\\\.\\COM7", 115200, {L"\\\\.\\COM7"}, 115200},
        {"COM3 by its name", L"COM3", 115200, {L"\\\\.\\COM3"}, 115200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ASSERT_EQ(Vexa().SetPortName(row.name), 1);
        ASSERT_EQ(Vexa().SetBaudRate(row.baud), 1);
        recorded = Recorded{};
        EXPECT_EQ(Vexa().Init(1), 1);
        EXPECT_EQ(recorded.OpenedNames(), row.opened);
        if (row.baudSet != 0) {
            ASSERT_EQ(recorded.commStates.size(), 1u);
            EXPECT_EQ(recorded.commStates[0].BaudRate, row.baudSet);
        }
    }
    // A name that does not open fails Init, with no fall-back to VEXA_COM3
    // or COM3, and the link is closed.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VEXA_COM3", L"COM7"));
    ASSERT_EQ(Vexa().SetPortName(L"COM99"), 1);
    recorded = Recorded{};
    EXPECT_EQ(Vexa().Init(1), 0);
    EXPECT_EQ(recorded.OpenedNames(), std::vector<std::wstring>{L"\\\\.\\COM99"});
    EXPECT_EQ(Vexa().SetEnable(1), 0);
}

TEST_F(PortName, VexaCom3NamesThePortAndANameThatDoesNotFitIsRefused) {
    const std::wstring kNamespace = L"\\\\.\\";
    // The name holds 259 units and its terminator.
    const std::wstring longest(259 - kNamespace.size(), L'X');
    const std::wstring tooLong = longest + L"X";
    const std::wstring longestInNamespace = kNamespace + longest;
    const std::wstring tooLongInNamespace = longestInNamespace + L"X";
    struct Row {
        const char* legend;
        const wchar_t* value;  // nullptr: unset
        std::wstring opened;   // empty: nothing opened
        int init;
    };
    const Row rows[] = {
        {"unset", nullptr, L"\\\\.\\COM3", 1},
        {"empty, as unset", L"", L"\\\\.\\COM3", 1},
        {"a COM name", L"COM7", L"\\\\.\\COM7", 1},
        {"a name in the device namespace", L"\\\\.\\COM7", L"\\\\.\\COM7", 1},
        {"the longest that fits", longest.c_str(), longestInNamespace, 0},
        {"one unit more", tooLong.c_str(), L"", 0},
        {"the longest in the namespace", longestInNamespace.c_str(), longestInNamespace, 0},
        {"one unit more in the namespace", tooLongInNamespace.c_str(), L"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ASSERT_TRUE(SetEnvironmentVariableW(L"VEXA_COM3", row.value));
        recorded = Recorded{};
        SetLastError(0);
        EXPECT_EQ(Vexa().Init(1), row.init);
        const DWORD error = GetLastError();
        if (row.opened.empty()) {
            EXPECT_TRUE(recorded.opens.empty());
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        } else {
            EXPECT_EQ(recorded.OpenedNames(), std::vector<std::wstring>{row.opened});
        }
        Vexa().DeInit();
    }
}

// A scan writes a byte a call. A read takes no more than the driver holds,
// or it is a wait's: the bytes still wanted (more than the driver holds)
// under a total read time-out of the wait, which ends as soon as they are
// in; never with every read time-out 0 (ReadFile would wait forever on a
// vanished device), nor in the MAXDWORD forms, which Windows CE's drivers
// need not honour.
TEST_F(EngineCalls, ScanWritesAByteACallAndWaitsOnlyInReadsUnderATotalTimeout) {
    ASSERT_EQ(Vexa().SetResultType(7), 1);
    recorded = Recorded{};
    ASSERT_EQ(Vexa().Trigger(1), 1);

    EXPECT_EQ(recorded.written,
              packets::Concat(packets::Woken(packets::kStartDecode), packets::Woken(packets::kHostAck)))
        << "the wake-up byte and start decode, then the acknowledgement";
    for (DWORD size : recorded.writeSizes) EXPECT_EQ(size, 1u);
    int waits = 0;
    for (const Read& read : recorded.reads) {
        EXPECT_GE(read.asked, 1u);
        if (read.asked <= read.queuedBefore) continue;
        ++waits;
        EXPECT_LE(read.asked, static_cast<DWORD>(platform::kMostBytesWaitedFor));
        EXPECT_EQ(read.timeouts.ReadIntervalTimeout, 0u);
        EXPECT_EQ(read.timeouts.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_GE(read.timeouts.ReadTotalTimeoutConstant, 1u);
        EXPECT_LT(read.timeouts.ReadTotalTimeoutConstant, MAXDWORD);
    }
    EXPECT_GE(waits, 2) << "the acknowledgement and the decode were waited for";
    for (const COMMTIMEOUTS& timeouts : recorded.timeouts) {
        EXPECT_NE(timeouts.ReadIntervalTimeout, MAXDWORD);
        EXPECT_NE(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    }
    // The wake-up pause before start decode is a whole tenth; a wait that
    // its bytes end sleeps nothing after.
    EXPECT_EQ(recorded.sleeps, std::vector<DWORD>{platform::kPauseMilliseconds});
}

TEST_F(EngineCalls, KeyEventsCarryTheDesktopFlagsAndKeylessUnitsGoAsUnicode) {
    FocusedEdit edit;
    ASSERT_TRUE(edit.Focused());
    constexpr wchar_t kSnowman = 0x2603;
    const wchar_t suffix[] = {kSnowman, 0};
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_KEYBOARD), 1);
    ASSERT_EQ(Vexa().SetSuffix(suffix), 1);
    ASSERT_EQ(Vexa().Trigger(1), 1);

    ASSERT_FALSE(recorded.keys.empty());
    int down = 0;
    int up = 0;
    for (const KeyCall& key : recorded.keys) {
        // 0x0004 would be KEYEVENTF_UNICODE on desktop Windows.
        EXPECT_TRUE(key.flags == 0 || key.flags == KEYEVENTF_KEYUP) << "flags " << key.flags;
        EXPECT_EQ(key.scanCode, 0);
        EXPECT_EQ(key.extra, 0u);
        (key.flags == KEYEVENTF_KEYUP ? up : down) += 1;
    }
    EXPECT_EQ(down, up);

    ASSERT_EQ(recorded.inputs.size(), 2u);
    for (const INPUT& input : recorded.inputs) {
        EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_KEYBOARD));
        EXPECT_EQ(input.ki.wVk, 0);
        EXPECT_EQ(input.ki.wScan, kSnowman);
        EXPECT_TRUE(input.ki.dwFlags & KEYEVENTF_UNICODE);
    }
    EXPECT_FALSE(recorded.inputs[0].ki.dwFlags & KEYEVENTF_KEYUP);
    EXPECT_TRUE(recorded.inputs[1].ki.dwFlags & KEYEVENTF_KEYUP);
    PumpUntil([] { return true; });
}

// Desktop Windows refuses SetClipboardData after OpenClipboard(NULL) and
// EmptyClipboard (Wine does not): the clipboard is opened by a message-only
// window of the DLL's, of a system class, gone after the delivery while its
// text stays.
TEST_F(EngineCalls, ClipboardGetsAMovableGlobalBlockThroughAMessageOnlyWindowOfTheLibrarys) {
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_CLIPBOARD), 1);
    ASSERT_EQ(Vexa().Trigger(1), 1);
    ASSERT_EQ(recorded.allocations.size(), 1u);
    EXPECT_EQ(recorded.allocationFlags[0], static_cast<UINT>(GMEM_MOVEABLE));
    EXPECT_EQ(recorded.allocationSizes[0], (std::wcslen(kBarcode) + 1) * sizeof(wchar_t));
    ASSERT_EQ(recorded.clipboardBlocks.size(), 1u);
    EXPECT_EQ(recorded.clipboardFormats[0], static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_EQ(recorded.clipboardBlocks[0], recorded.allocations[0]);
    EXPECT_TRUE(recorded.freed.empty()) << "the clipboard owns the block";

    EXPECT_EQ(recorded.clipboardCalls,
              (std::vector<std::string>{"CreateWindowExW", "OpenClipboard", "EmptyClipboard", "SetClipboardData",
                                        "CloseClipboard", "DestroyWindow"}));
    ASSERT_EQ(recorded.windowsCreated.size(), 1u);
    const HWND owner = recorded.windowsCreated[0];
    EXPECT_NE(owner, nullptr);
    EXPECT_EQ(recorded.windowClasses[0], L"STATIC");
    EXPECT_EQ(recorded.windowParents[0], HWND_MESSAGE);
    ASSERT_EQ(recorded.clipboardOwners.size(), 1u);
    EXPECT_EQ(recorded.clipboardOwners[0], owner);
    ASSERT_EQ(recorded.windowsDestroyed.size(), 1u);
    EXPECT_EQ(recorded.windowsDestroyed[0], owner);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(ClipboardText(), kBarcode);
}

// A clipboard that will not open, will not empty or refuses the block, and
// a block that cannot be had: the decode is not delivered. Trigger gives 0,
// the engine gets no acknowledgement, no sound plays, the block is freed,
// the clipboard closed and the window gone; a clipboard left unemptied keeps
// its text.
TEST_F(EngineCalls, RefusedClipboardIsAFailedDelivery) {
    struct Row {
        const char* legend;
        Refuse refused;
        std::vector<std::string> calls;
        const wchar_t* textAfterwards;
    };
    const Row rows[] = {
        {"the block cannot be had", Refuse::Allocation, {}, L"earlier"},
        {"the clipboard will not open", Refuse::Open, {"CreateWindowExW", "OpenClipboard", "DestroyWindow"},
         L"earlier"},
        {"the clipboard will not empty", Refuse::Empty,
         {"CreateWindowExW", "OpenClipboard", "EmptyClipboard", "CloseClipboard", "DestroyWindow"}, L"earlier"},
        {"the clipboard refuses the block", Refuse::Data,
         {"CreateWindowExW", "OpenClipboard", "EmptyClipboard", "SetClipboardData", "CloseClipboard",
          "DestroyWindow"},
         L"(no text)"},
    };
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_CLIPBOARD), 1);
    ASSERT_EQ(Vexa().SetBeepEnable(1), 1);
    ASSERT_EQ(Vexa().SetBeepSuccessFile(L"C:\\windows\\media\\ding.wav"), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        ASSERT_TRUE(SetClipboardText(L"earlier"));
        recorded = Recorded{};
        script.refuse = row.refused;
        EXPECT_EQ(Vexa().Trigger(1), 0);
        script.refuse = Refuse::Nothing;

        EXPECT_EQ(recorded.written,
                  packets::Concat(packets::Woken(packets::kStartDecode), packets::Woken(packets::kHostDeny)))
            << "the wake-up byte and start decode, then the decode denied";
        EXPECT_TRUE(recorded.sounds.empty());
        EXPECT_EQ(recorded.clipboardCalls, row.calls);
        ASSERT_EQ(recorded.allocations.size(), 1u);
        if (recorded.allocations[0] != nullptr) {
            EXPECT_EQ(recorded.freed, std::vector<HGLOBAL>{recorded.allocations[0]});
        }
        EXPECT_EQ(recorded.windowsDestroyed, recorded.windowsCreated);
        EXPECT_EQ(ClipboardText(), row.textAfterwards);
    }
}

TEST_F(EngineCalls, MessageAndSoundAreAskedForWithoutWaiting) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_MESSAGE), 1);
    ASSERT_EQ(Vexa().SetResultTarget(window), 1);
    ASSERT_EQ(Vexa().SetBeepEnable(1), 1);
    ASSERT_EQ(Vexa().SetBeepSuccessFile(L"C:\\windows\\media\\ding.wav"), 1);
    ASSERT_EQ(Vexa().Trigger(1), 1);

    ASSERT_EQ(recorded.posted.size(), 1u);
    EXPECT_EQ(recorded.posted[0].message, static_cast<UINT>(DECODE_NOTIFY_MSG));
    EXPECT_EQ(recorded.posted[0].wParam, 0u);
    EXPECT_EQ(recorded.posted[0].lParam, 0);
    ASSERT_EQ(recorded.sounds.size(), 1u);
    EXPECT_EQ(recorded.sounds[0].path, L"C:\\windows\\media\\ding.wav");
    EXPECT_EQ(recorded.sounds[0].module, nullptr);
    EXPECT_EQ(recorded.sounds[0].flags, static_cast<DWORD>(SND_FILENAME | SND_ASYNC));
    DestroyWindow(window);
}

}  // namespace
}  // namespace vexa::wine
