// The recorders of the Win32 calls the library makes, one set for every test
// that checks the values it passes to Windows: the DLL as an application
// loads it (BackendCallsTest.cpp) and the line backend built into the test
// program (SerialWaitTest.cpp, TraceFileTest.cpp). Put in a module's import
// table for as long as a RecordedCalls lives, each logs its call and passes
// it on to Windows, or answers as the script says: a refusal, the tick
// count, a line played in place of the device's driver.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ImportHooks.h"

namespace vexa::wine {

using Bytes = std::vector<unsigned char>;

struct Open {
    std::wstring name;
    DWORD access;
    DWORD share;
    DWORD disposition;
    DWORD flags;
};

struct Read {
    DWORD asked;
    DWORD got;
    DWORD queuedBefore;     // what ClearCommError counted last
    COMMTIMEOUTS timeouts;  // the time-outs set last
};

struct KeyCall {
    BYTE virtualKey;
    BYTE scanCode;
    DWORD flags;
    ULONG_PTR extra;
};

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Sound {
    std::wstring path;
    HMODULE module;
    DWORD flags;
};

// Everything the recorders saw since it was last reset.
struct Recorded {
    std::vector<Open> opens;
    std::vector<DCB> commStates;
    std::vector<COMMTIMEOUTS> timeouts;
    std::vector<DWORD> writeSizes;
    Bytes written;
    std::vector<Read> reads;
    DWORD lastQueued = 0;
    int queueQueries = 0;  // calls of ClearCommError
    std::vector<DWORD> purges;
    std::vector<DWORD> sleeps;
    std::vector<KeyCall> keys;
    std::vector<INPUT> inputs;
    std::vector<Posted> posted;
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
    std::vector<Sound> sounds;

    std::vector<std::wstring> OpenedNames() const {
        std::vector<std::wstring> names;
        for (const Open& open : opens) names.push_back(open.name);
        return names;
    }
};
inline Recorded recorded;

// The read time-outs set last, kept across resets of the record.
inline COMMTIMEOUTS timeoutsInForce{};

// The call the recorders refuse as Windows would, if any.
enum class Refuse { Nothing, Allocation, Open, Empty, Data };

// A line played in place of the device's driver: ClearCommError counts what
// it holds; ReadFile takes from that and, while short of its count, from the
// bursts that arrive while it waits, one at a time, as a read under a total
// time-out does: it completes as soon as its bytes are in, and comes back
// short once no burst is left, its time-out over. PurgeComm empties it.
struct PlayedLine {
    Bytes queued;
    std::deque<Bytes> bursts;
    // Once a read has taken the last burst and is still short, the device
    // is gone: ClearCommError fails, and reads come back at once with
    // nothing, as an unplugged adapter's do.
    bool vanishes = false;
    bool vanished = false;

    DWORD Read(unsigned char* into, DWORD size) {
        DWORD got = 0;
        while (!vanished) {
            for (; got < size && !queued.empty(); ++got) {
                into[got] = queued.front();
                queued.erase(queued.begin());
            }
            if (got == size) break;
            if (bursts.empty()) {
                vanished = vanishes;
                break;
            }
            queued.insert(queued.end(), bursts.front().begin(), bursts.front().end());
            bursts.pop_front();
        }
        return got;
    }
};

// How the recorders answer, until it is reset.
struct Script {
    Refuse refuse = Refuse::Nothing;
    // What GetTickCount reads, one reading a call, before the real clock again.
    std::deque<DWORD> ticks;
    // Written to the line as the next read that waits starts (one asking for
    // more than the driver holds), so that these bytes come while it waits.
    Bytes writeAsAWaitReads;
    // GetFileInformationByHandle adds FILE_ATTRIBUTE_REPARSE_POINT.
    bool answerReparsePoint = false;
    // The device's driver is `line`, and Sleep only counts: no real time
    // passes on a played line.
    bool linePlayed = false;
    PlayedLine line;
};
inline Script script;

// GetCommState gives the library's module the driver's state with every
// setting it must make turned the wrong way, so that one it leaves alone
// shows.
inline DCB Misconfigured(DCB line) {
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

// Windows' own functions, which the recorders pass the calls on to.
inline decltype(&CreateFileW) realCreateFileW;
inline decltype(&GetCommState) realGetCommState;
inline decltype(&SetCommState) realSetCommState;
inline decltype(&SetCommTimeouts) realSetCommTimeouts;
inline decltype(&WriteFile) realWriteFile;
inline decltype(&ReadFile) realReadFile;
inline decltype(&ClearCommError) realClearCommError;
inline decltype(&PurgeComm) realPurgeComm;
inline decltype(&Sleep) realSleep;
inline decltype(&GetTickCount) realGetTickCount;
inline decltype(&GetFileInformationByHandle) realGetFileInformationByHandle;
inline decltype(&GlobalAlloc) realGlobalAlloc;
inline decltype(&GlobalFree) realGlobalFree;
inline decltype(&keybd_event) realKeybdEvent;
inline decltype(&SendInput) realSendInput;
inline decltype(&PostMessageW) realPostMessageW;
inline decltype(&CreateWindowExW) realCreateWindowExW;
inline decltype(&DestroyWindow) realDestroyWindow;
inline decltype(&OpenClipboard) realOpenClipboard;
inline decltype(&EmptyClipboard) realEmptyClipboard;
inline decltype(&SetClipboardData) realSetClipboardData;
inline decltype(&CloseClipboard) realCloseClipboard;
inline decltype(&PlaySoundW) realPlaySoundW;

// --- The line ---------------------------------------------------------------

inline HANDLE WINAPI RecordCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD flags, HANDLE model) {
    recorded.opens.push_back(Open{name, access, share, disposition, flags});
    return realCreateFileW(name, access, share, security, disposition, flags, model);
}
inline BOOL WINAPI RecordGetCommState(HANDLE device, LPDCB settings) {
    const BOOL ok = realGetCommState(device, settings);
    if (ok) *settings = Misconfigured(*settings);
    return ok;
}
inline BOOL WINAPI RecordSetCommState(HANDLE device, LPDCB settings) {
    recorded.commStates.push_back(*settings);
    return realSetCommState(device, settings);
}
inline BOOL WINAPI RecordSetCommTimeouts(HANDLE device, LPCOMMTIMEOUTS timeouts) {
    recorded.timeouts.push_back(*timeouts);
    const BOOL ok = realSetCommTimeouts(device, timeouts);
    if (ok) timeoutsInForce = *timeouts;
    return ok;
}
inline BOOL WINAPI RecordWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    recorded.writeSizes.push_back(size);
    const auto* bytes = static_cast<const unsigned char*>(data);
    recorded.written.insert(recorded.written.end(), bytes, bytes + size);
    return realWriteFile(file, data, size, written, overlapped);
}
inline BOOL WINAPI RecordReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    if (size > recorded.lastQueued && !script.writeAsAWaitReads.empty()) {
        for (unsigned char byte : script.writeAsAWaitReads) {
            DWORD sent = 0;
            realWriteFile(file, &byte, 1, &sent, nullptr);
        }
        script.writeAsAWaitReads.clear();
    }
    DWORD count = 0;
    BOOL ok = TRUE;
    if (script.linePlayed) {
        count = script.line.Read(static_cast<unsigned char*>(data), size);
        if (got != nullptr) *got = count;
    } else {
        ok = realReadFile(file, data, size, got, overlapped);
        count = ok && got != nullptr ? *got : 0;
    }
    recorded.reads.push_back(Read{size, count, recorded.lastQueued, timeoutsInForce});
    return ok;
}
inline BOOL WINAPI RecordClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) {
    ++recorded.queueQueries;
    BOOL ok = FALSE;
    if (!script.linePlayed) {
        ok = realClearCommError(device, errors, status);
    } else if (script.line.vanished) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else {
        if (errors != nullptr) *errors = 0;
        if (status != nullptr) status->cbInQue = static_cast<DWORD>(script.line.queued.size());
        ok = TRUE;
    }
    recorded.lastQueued = ok && status != nullptr ? status->cbInQue : 0;
    return ok;
}
inline BOOL WINAPI RecordPurgeComm(HANDLE device, DWORD flags) {
    recorded.purges.push_back(flags);
    if (!script.linePlayed) return realPurgeComm(device, flags);
    if ((flags & PURGE_RXCLEAR) != 0) script.line.queued.clear();
    return !script.line.vanished;
}

// --- The clock ------------------------------------------------------------------

inline VOID WINAPI RecordSleep(DWORD milliseconds) {
    recorded.sleeps.push_back(milliseconds);
    if (!script.linePlayed) realSleep(milliseconds);
}
inline DWORD WINAPI RecordGetTickCount() {
    if (script.ticks.empty()) return realGetTickCount();
    const DWORD tick = script.ticks.front();
    script.ticks.pop_front();
    return tick;
}

// --- The trace file ------------------------------------------------------------

inline BOOL WINAPI RecordGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    const BOOL ok = realGetFileInformationByHandle(file, information);
    if (ok && script.answerReparsePoint) information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return ok;
}

// --- The desktop ----------------------------------------------------------------

inline VOID WINAPI RecordKeybdEvent(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extra) {
    recorded.keys.push_back(KeyCall{virtualKey, scanCode, flags, extra});
    realKeybdEvent(virtualKey, scanCode, flags, extra);
}
inline UINT WINAPI RecordSendInput(UINT count, LPINPUT inputs, int size) {
    for (UINT i = 0; i < count; ++i) recorded.inputs.push_back(inputs[i]);
    return realSendInput(count, inputs, size);
}
inline BOOL WINAPI RecordPostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    recorded.posted.push_back(Posted{message, wParam, lParam});
    return realPostMessageW(window, message, wParam, lParam);
}
inline HGLOBAL WINAPI RecordGlobalAlloc(UINT flags, SIZE_T bytes) {
    const HGLOBAL block = script.refuse == Refuse::Allocation ? nullptr : realGlobalAlloc(flags, bytes);
    recorded.allocationFlags.push_back(flags);
    recorded.allocationSizes.push_back(bytes);
    recorded.allocations.push_back(block);
    return block;
}
inline HGLOBAL WINAPI RecordGlobalFree(HGLOBAL block) {
    recorded.freed.push_back(block);
    return realGlobalFree(block);
}
inline HWND WINAPI RecordCreateWindowExW(DWORD style, LPCWSTR windowClass, LPCWSTR title, DWORD windowStyle, int x,
                                         int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                         LPVOID parameter) {
    const HWND window = realCreateWindowExW(style, windowClass, title, windowStyle, x, y, width, height, parent, menu,
                                            instance, parameter);
    recorded.clipboardCalls.push_back("CreateWindowExW");
    recorded.windowClasses.push_back(IS_INTRESOURCE(windowClass) ? L"(atom)" : windowClass);
    recorded.windowParents.push_back(parent);
    recorded.windowsCreated.push_back(window);
    return window;
}
inline BOOL WINAPI RecordDestroyWindow(HWND window) {
    recorded.clipboardCalls.push_back("DestroyWindow");
    recorded.windowsDestroyed.push_back(window);
    return realDestroyWindow(window);
}
inline BOOL WINAPI RecordOpenClipboard(HWND owner) {
    recorded.clipboardCalls.push_back("OpenClipboard");
    recorded.clipboardOwners.push_back(owner);
    return script.refuse == Refuse::Open ? FALSE : realOpenClipboard(owner);
}
inline BOOL WINAPI RecordEmptyClipboard() {
    recorded.clipboardCalls.push_back("EmptyClipboard");
    return script.refuse == Refuse::Empty ? FALSE : realEmptyClipboard();
}
inline HANDLE WINAPI RecordSetClipboardData(UINT format, HANDLE block) {
    recorded.clipboardCalls.push_back("SetClipboardData");
    recorded.clipboardFormats.push_back(format);
    recorded.clipboardBlocks.push_back(block);
    return script.refuse == Refuse::Data ? nullptr : realSetClipboardData(format, block);
}
inline BOOL WINAPI RecordCloseClipboard() {
    recorded.clipboardCalls.push_back("CloseClipboard");
    return realCloseClipboard();
}
inline BOOL WINAPI RecordPlaySoundW(LPCWSTR path, HMODULE module, DWORD flags) {
    recorded.sounds.push_back(Sound{path != nullptr ? path : L"(null)", module, flags});
    return realPlaySoundW(path, module, flags);
}

// Each recorder: the function it stands for, itself, and where Windows' own goes.
struct Recorder {
    const char* dll;
    const char* name;
    void* hook;
    void** real;
};

template <typename Function>
Recorder MakeRecorder(const char* dll, const char* name, Function hook, Function* real) {
    return Recorder{dll, name, reinterpret_cast<void*>(hook), reinterpret_cast<void**>(real)};
}

inline const std::vector<Recorder>& Recorders() {
    static const std::vector<Recorder> recorders = {
        MakeRecorder("kernel32.dll", "CreateFileW", &RecordCreateFileW, &realCreateFileW),
        MakeRecorder("kernel32.dll", "GetCommState", &RecordGetCommState, &realGetCommState),
        MakeRecorder("kernel32.dll", "SetCommState", &RecordSetCommState, &realSetCommState),
        MakeRecorder("kernel32.dll", "SetCommTimeouts", &RecordSetCommTimeouts, &realSetCommTimeouts),
        MakeRecorder("kernel32.dll", "WriteFile", &RecordWriteFile, &realWriteFile),
        MakeRecorder("kernel32.dll", "ReadFile", &RecordReadFile, &realReadFile),
        MakeRecorder("kernel32.dll", "ClearCommError", &RecordClearCommError, &realClearCommError),
        MakeRecorder("kernel32.dll", "PurgeComm", &RecordPurgeComm, &realPurgeComm),
        MakeRecorder("kernel32.dll", "Sleep", &RecordSleep, &realSleep),
        MakeRecorder("kernel32.dll", "GetTickCount", &RecordGetTickCount, &realGetTickCount),
        MakeRecorder("kernel32.dll", "GetFileInformationByHandle", &RecordGetFileInformationByHandle,
                     &realGetFileInformationByHandle),
        MakeRecorder("kernel32.dll", "GlobalAlloc", &RecordGlobalAlloc, &realGlobalAlloc),
        MakeRecorder("kernel32.dll", "GlobalFree", &RecordGlobalFree, &realGlobalFree),
        MakeRecorder("user32.dll", "keybd_event", &RecordKeybdEvent, &realKeybdEvent),
        MakeRecorder("user32.dll", "SendInput", &RecordSendInput, &realSendInput),
        MakeRecorder("user32.dll", "PostMessageW", &RecordPostMessageW, &realPostMessageW),
        MakeRecorder("user32.dll", "CreateWindowExW", &RecordCreateWindowExW, &realCreateWindowExW),
        MakeRecorder("user32.dll", "DestroyWindow", &RecordDestroyWindow, &realDestroyWindow),
        MakeRecorder("user32.dll", "OpenClipboard", &RecordOpenClipboard, &realOpenClipboard),
        MakeRecorder("user32.dll", "EmptyClipboard", &RecordEmptyClipboard, &realEmptyClipboard),
        MakeRecorder("user32.dll", "SetClipboardData", &RecordSetClipboardData, &realSetClipboardData),
        MakeRecorder("user32.dll", "CloseClipboard", &RecordCloseClipboard, &realCloseClipboard),
        MakeRecorder("winmm.dll", "PlaySoundW", &RecordPlaySoundW, &realPlaySoundW),
    };
    return recorders;
}

// The recorders in `module`'s import table, for each function it imports,
// for as long as this lives; the record and the script start afresh.
class RecordedCalls {
public:
    explicit RecordedCalls(HMODULE module) {
        recorded = Recorded{};
        script = Script{};
        timeoutsInForce = COMMTIMEOUTS{};
        for (const Recorder& recorder : Recorders()) {
            *recorder.real = reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(recorder.dll), recorder.name));
            auto slot = std::make_unique<HookedSlot>(module, recorder.dll, recorder.name, recorder.hook);
            if (slot->Hooked()) hooked_.push_back(recorder.name);
            slots_.push_back(std::move(slot));
        }
    }
    ~RecordedCalls() { script = Script{}; }
    RecordedCalls(const RecordedCalls&) = delete;
    RecordedCalls& operator=(const RecordedCalls&) = delete;

    // True when the module imports each of `names`, so that their calls are
    // recorded.
    bool Records(std::initializer_list<const char*> names) const {
        for (const char* name : names) {
            bool found = false;
            for (const std::string& hooked : hooked_) found = found || hooked == name;
            if (!found) return false;
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<HookedSlot>> slots_;
    std::vector<std::string> hooked_;
};

}  // namespace vexa::wine
