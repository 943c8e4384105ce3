// What the Win32 backend passes to the system, seen from inside the loaded
// DLL: its import address table is pointed at recorders that log each call
// and pass it on. Wine accepts some values that Windows treats differently
// (keybd_event's 0x0004 is KEYEVENTF_UNICODE there, "COM3:" opens under Wine
// only), so these values are checked at the call, not by their effect.
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ImportHooks.h"
#include "LoadedLibrary.h"

namespace vexa::wine {
namespace {

// A recorder in the DLL's import table.
template <typename Function>
bool Hook(const char* dll, const char* name, Function hook, Function* original) {
    return vexa::wine::Hook(Library(), dll, name, hook, original);
}

struct KeyCall {
    BYTE virtualKey;
    BYTE scanCode;
    DWORD flags;
    ULONG_PTR extra;
};

// Everything the recorders saw since the last Clear().
struct Recorded {
    std::vector<std::wstring> openedNames;
    std::vector<DWORD> openAccess, openShare, openDisposition, openFlags;
    std::vector<DCB> commStates;
    std::vector<COMMTIMEOUTS> timeouts;
    std::vector<DWORD> writeSizes;
    std::vector<DWORD> readRequests;
    std::vector<DWORD> queuedBeforeRead;  // the last queue count before each read
    DWORD lastQueued = 0;
    std::vector<DWORD> sleeps;
    std::vector<KeyCall> keys;
    std::vector<INPUT> inputs;
    std::vector<UINT> postedMessages;
    std::vector<WPARAM> postedWParams;
    std::vector<LPARAM> postedLParams;
    std::vector<UINT> allocationFlags;
    std::vector<SIZE_T> allocationSizes;
    std::vector<HGLOBAL> allocations;
    std::vector<HGLOBAL> freed;
    std::vector<UINT> clipboardFormats;
    std::vector<HANDLE> clipboardBlocks;
    std::vector<HWND> clipboardOwners;
    std::vector<std::string> clipboardCalls;  // in order, window creation and destruction included
    std::vector<std::wstring> windowClasses;
    std::vector<HWND> windowParents;
    std::vector<HWND> windowsCreated;
    std::vector<HWND> windowsDestroyed;
    std::vector<std::wstring> soundPaths;
    std::vector<HMODULE> soundModules;
    std::vector<DWORD> soundFlags;
};
Recorded recorded;

// The call the recorders refuse as Windows would, if any.
enum class Refuse { Nothing, Allocation, Open, Empty, Data };
Refuse refuse = Refuse::Nothing;

// What GetCommState gives the DLL: the driver's state with every setting
// the DLL must make turned the wrong way, so that one it leaves alone shows.
DCB Misconfigured(DCB line) {
    line.fBinary = FALSE;
    line.fParity = TRUE;
    line.fOutxCtsFlow = TRUE;
    line.fOutxDsrFlow = TRUE;
    line.fDtrControl = DTR_CONTROL_HANDSHAKE;
    line.fDsrSensitivity = TRUE;
    line.fTXContinueOnXoff = FALSE;
    line.fOutX = TRUE;
    line.fInX = TRUE;
    line.fErrorChar = TRUE;
    line.fNull = TRUE;
    line.fRtsControl = RTS_CONTROL_TOGGLE;
    line.fAbortOnError = TRUE;
    line.ByteSize = 7;
    line.Parity = EVENPARITY;
    line.StopBits = TWOSTOPBITS;
    line.XonChar = 0;
    line.XoffChar = 0;
    line.BaudRate = 1200;
    return line;
}

decltype(&CreateFileW) realCreateFileW;
decltype(&GetCommState) realGetCommState;
decltype(&SetCommState) realSetCommState;
decltype(&SetCommTimeouts) realSetCommTimeouts;
decltype(&WriteFile) realWriteFile;
decltype(&ReadFile) realReadFile;
decltype(&ClearCommError) realClearCommError;
decltype(&Sleep) realSleep;
decltype(&keybd_event) realKeybdEvent;
decltype(&SendInput) realSendInput;
decltype(&PostMessageW) realPostMessageW;
decltype(&GlobalAlloc) realGlobalAlloc;
decltype(&GlobalFree) realGlobalFree;
decltype(&CreateWindowExW) realCreateWindowExW;
decltype(&DestroyWindow) realDestroyWindow;
decltype(&OpenClipboard) realOpenClipboard;
decltype(&EmptyClipboard) realEmptyClipboard;
decltype(&SetClipboardData) realSetClipboardData;
decltype(&CloseClipboard) realCloseClipboard;
decltype(&PlaySoundW) realPlaySoundW;

HANDLE WINAPI RecordCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE model) {
    recorded.openedNames.push_back(name);
    recorded.openAccess.push_back(access);
    recorded.openShare.push_back(share);
    recorded.openDisposition.push_back(disposition);
    recorded.openFlags.push_back(flags);
    return realCreateFileW(name, access, share, security, disposition, flags, model);
}
BOOL WINAPI RecordGetCommState(HANDLE device, LPDCB settings) {
    const BOOL ok = realGetCommState(device, settings);
    if (ok) *settings = Misconfigured(*settings);
    return ok;
}
BOOL WINAPI RecordSetCommState(HANDLE device, LPDCB settings) {
    recorded.commStates.push_back(*settings);
    return realSetCommState(device, settings);
}
BOOL WINAPI RecordSetCommTimeouts(HANDLE device, LPCOMMTIMEOUTS timeouts) {
    recorded.timeouts.push_back(*timeouts);
    return realSetCommTimeouts(device, timeouts);
}
BOOL WINAPI RecordWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    recorded.writeSizes.push_back(size);
    return realWriteFile(file, data, size, written, overlapped);
}
BOOL WINAPI RecordReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    recorded.readRequests.push_back(size);
    recorded.queuedBeforeRead.push_back(recorded.lastQueued);
    return realReadFile(file, data, size, got, overlapped);
}
BOOL WINAPI RecordClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) {
    const BOOL ok = realClearCommError(device, errors, status);
    recorded.lastQueued = ok && status != nullptr ? status->cbInQue : 0;
    return ok;
}
VOID WINAPI RecordSleep(DWORD milliseconds) {
    recorded.sleeps.push_back(milliseconds);
    realSleep(milliseconds);
}
VOID WINAPI RecordKeybdEvent(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extra) {
    recorded.keys.push_back(KeyCall{virtualKey, scanCode, flags, extra});
    realKeybdEvent(virtualKey, scanCode, flags, extra);
}
UINT WINAPI RecordSendInput(UINT count, LPINPUT inputs, int size) {
    for (UINT i = 0; i < count; ++i) recorded.inputs.push_back(inputs[i]);
    return realSendInput(count, inputs, size);
}
BOOL WINAPI RecordPostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    recorded.postedMessages.push_back(message);
    recorded.postedWParams.push_back(wParam);
    recorded.postedLParams.push_back(lParam);
    return realPostMessageW(window, message, wParam, lParam);
}
HGLOBAL WINAPI RecordGlobalAlloc(UINT flags, SIZE_T bytes) {
    const HGLOBAL block = refuse == Refuse::Allocation ? nullptr : realGlobalAlloc(flags, bytes);
    recorded.allocationFlags.push_back(flags);
    recorded.allocationSizes.push_back(bytes);
    recorded.allocations.push_back(block);
    return block;
}
HGLOBAL WINAPI RecordGlobalFree(HGLOBAL block) {
    recorded.freed.push_back(block);
    return realGlobalFree(block);
}
HWND WINAPI RecordCreateWindowExW(DWORD style, LPCWSTR windowClass, LPCWSTR title, DWORD windowStyle, int x,
                                  int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                  LPVOID parameter) {
    const HWND window = realCreateWindowExW(style, windowClass, title, windowStyle, x, y, width, height, parent,
                                            menu, instance, parameter);
    recorded.clipboardCalls.push_back("CreateWindowExW");
    recorded.windowClasses.push_back(IS_INTRESOURCE(windowClass) ? L"(atom)" : windowClass);
    recorded.windowParents.push_back(parent);
    recorded.windowsCreated.push_back(window);
    return window;
}
BOOL WINAPI RecordDestroyWindow(HWND window) {
    recorded.clipboardCalls.push_back("DestroyWindow");
    recorded.windowsDestroyed.push_back(window);
    return realDestroyWindow(window);
}
BOOL WINAPI RecordOpenClipboard(HWND owner) {
    recorded.clipboardCalls.push_back("OpenClipboard");
    recorded.clipboardOwners.push_back(owner);
    return refuse == Refuse::Open ? FALSE : realOpenClipboard(owner);
}
BOOL WINAPI RecordEmptyClipboard() {
    recorded.clipboardCalls.push_back("EmptyClipboard");
    return refuse == Refuse::Empty ? FALSE : realEmptyClipboard();
}
HANDLE WINAPI RecordSetClipboardData(UINT format, HANDLE block) {
    recorded.clipboardCalls.push_back("SetClipboardData");
    recorded.clipboardFormats.push_back(format);
    recorded.clipboardBlocks.push_back(block);
    return refuse == Refuse::Data ? nullptr : realSetClipboardData(format, block);
}
BOOL WINAPI RecordCloseClipboard() {
    recorded.clipboardCalls.push_back("CloseClipboard");
    return realCloseClipboard();
}
BOOL WINAPI RecordPlaySoundW(LPCWSTR path, HMODULE module, DWORD flags) {
    recorded.soundPaths.push_back(path != nullptr ? path : L"(null)");
    recorded.soundModules.push_back(module);
    recorded.soundFlags.push_back(flags);
    return realPlaySoundW(path, module, flags);
}

bool HookEverything() {
    static const bool hooked =
        Hook("kernel32.dll", "CreateFileW", &RecordCreateFileW, &realCreateFileW) &&
        Hook("kernel32.dll", "GetCommState", &RecordGetCommState, &realGetCommState) &&
        Hook("kernel32.dll", "SetCommState", &RecordSetCommState, &realSetCommState) &&
        Hook("kernel32.dll", "SetCommTimeouts", &RecordSetCommTimeouts, &realSetCommTimeouts) &&
        Hook("kernel32.dll", "WriteFile", &RecordWriteFile, &realWriteFile) &&
        Hook("kernel32.dll", "ReadFile", &RecordReadFile, &realReadFile) &&
        Hook("kernel32.dll", "ClearCommError", &RecordClearCommError, &realClearCommError) &&
        Hook("kernel32.dll", "Sleep", &RecordSleep, &realSleep) &&
        Hook("kernel32.dll", "GlobalAlloc", &RecordGlobalAlloc, &realGlobalAlloc) &&
        Hook("kernel32.dll", "GlobalFree", &RecordGlobalFree, &realGlobalFree) &&
        Hook("user32.dll", "CreateWindowExW", &RecordCreateWindowExW, &realCreateWindowExW) &&
        Hook("user32.dll", "DestroyWindow", &RecordDestroyWindow, &realDestroyWindow) &&
        Hook("user32.dll", "OpenClipboard", &RecordOpenClipboard, &realOpenClipboard) &&
        Hook("user32.dll", "EmptyClipboard", &RecordEmptyClipboard, &realEmptyClipboard) &&
        Hook("user32.dll", "CloseClipboard", &RecordCloseClipboard, &realCloseClipboard) &&
        Hook("user32.dll", "keybd_event", &RecordKeybdEvent, &realKeybdEvent) &&
        Hook("user32.dll", "SendInput", &RecordSendInput, &realSendInput) &&
        Hook("user32.dll", "PostMessageW", &RecordPostMessageW, &realPostMessageW) &&
        Hook("user32.dll", "SetClipboardData", &RecordSetClipboardData, &realSetClipboardData) &&
        Hook("winmm.dll", "PlaySoundW", &RecordPlaySoundW, &realPlaySoundW);
    return hooked;
}

// Hooks in place before Init, a clean record for each test.
class EngineCalls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library(), nullptr);
        ASSERT_TRUE(HookEverything()) << "an import of the DLL was not found";
        recorded = Recorded{};
        refuse = Refuse::Nothing;
        ASSERT_EQ(Vexa().Init(1), 1) << "no engine answering on COM3";
        ASSERT_EQ(Vexa().SetEnable(1), 1);
    }
    void TearDown() override {
        refuse = Refuse::Nothing;
        Vexa().DeInit();
    }
};

TEST_F(EngineCalls, PortOpensByTheNameThatOpensEveryPortWithTheLineSettings) {
    ASSERT_EQ(recorded.openedNames.size(), 1u);
    EXPECT_EQ(recorded.openedNames[0], L"\\\\.\\COM3");
    EXPECT_EQ(recorded.openAccess[0], static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(recorded.openShare[0], 0u);
    EXPECT_EQ(recorded.openDisposition[0], static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(recorded.openFlags[0], 0u);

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
// (scripts/test-windows.sh).
class PortName : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library(), nullptr);
        ASSERT_TRUE(HookEverything()) << "an import of the DLL was not found";
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"VEXA_COM3", nullptr);
        Vexa().DeInit();
        Vexa().SetPortName(L"");
        Vexa().SetBaudRate(9600);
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
        EXPECT_EQ(recorded.openedNames, row.opened);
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
    EXPECT_EQ(recorded.openedNames, std::vector<std::wstring>{L"\\\\.\\COM99"});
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
            EXPECT_TRUE(recorded.openedNames.empty());
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        } else {
            EXPECT_EQ(recorded.openedNames, std::vector<std::wstring>{row.opened});
        }
        Vexa().DeInit();
    }
}

TEST_F(EngineCalls, ScanWritesOneBytePerCallReadsOnlyWhatIsQueuedAndNeverWaitsLongerThanATenth) {
    ASSERT_EQ(Vexa().SetResultType(7), 1);
    recorded = Recorded{};
    ASSERT_EQ(Vexa().Trigger(1), 1);

    // Wake-up byte and start decode, then the host acknowledgement.
    EXPECT_EQ(recorded.writeSizes.size(), 1u + 6u + 1u + 6u);
    for (DWORD size : recorded.writeSizes) EXPECT_EQ(size, 1u);
    // A read takes what is queued, or one byte: the wait for input, whose
    // read time-out is the wait, at most 100 ms.
    ASSERT_FALSE(recorded.readRequests.empty());
    for (size_t i = 0; i < recorded.readRequests.size(); ++i) {
        EXPECT_GE(recorded.readRequests[i], 1u);
        if (recorded.readRequests[i] > 1) {
            EXPECT_LE(recorded.readRequests[i], recorded.queuedBeforeRead[i]);
        }
    }
    for (const COMMTIMEOUTS& timeouts : recorded.timeouts) {
        EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_GE(timeouts.ReadTotalTimeoutConstant, 1u);
        EXPECT_LE(timeouts.ReadTotalTimeoutConstant, 100u);
    }
    // The two wake-up pauses are whole tenths; the rest of the time is
    // waits for input and the time packets take on the line.
    EXPECT_GE(std::count(recorded.sleeps.begin(), recorded.sleeps.end(), 100u), 2);
    for (DWORD pause : recorded.sleeps) EXPECT_LE(pause, 100u);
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
        refuse = row.refused;
        EXPECT_EQ(Vexa().Trigger(1), 0);
        refuse = Refuse::Nothing;

        EXPECT_EQ(recorded.writeSizes.size(), 1u + 6u) << "only the wake-up byte and start decode";
        EXPECT_TRUE(recorded.soundPaths.empty());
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

    ASSERT_EQ(recorded.postedMessages.size(), 1u);
    EXPECT_EQ(recorded.postedMessages[0], static_cast<UINT>(DECODE_NOTIFY_MSG));
    EXPECT_EQ(recorded.postedWParams[0], 0u);
    EXPECT_EQ(recorded.postedLParams[0], 0);
    ASSERT_EQ(recorded.soundPaths.size(), 1u);
    EXPECT_EQ(recorded.soundPaths[0], L"C:\\windows\\media\\ding.wav");
    EXPECT_EQ(recorded.soundModules[0], nullptr);
    EXPECT_EQ(recorded.soundFlags[0], static_cast<DWORD>(SND_FILENAME | SND_ASYNC));
    DestroyWindow(window);
}

}  // namespace
}  // namespace vexa::wine
