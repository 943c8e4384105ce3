// VexaDecodeApi.dll as an application meets it: loaded with LoadLibraryW
// from the program's folder, its functions found with GetProcAddress; and
// what the integration tests share (the engine fixture, a focused edit
// control, a message pump that polls a condition instead of the clock).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "VexaDecodeApi.h"

namespace vexa::wine {

// What the engine of the Engine* tests decodes (CMakeLists.txt):
// Code 128 carries every printable character, and "-./:" are the ones a
// virtual-key code equal to the character would mistype.
inline constexpr wchar_t kBarcode[] = L"Ab-12./:z";

struct Api {
    decltype(&Vexa_Decode_Init) Init;
    decltype(&Vexa_Decode_DeInit) DeInit;
    decltype(&Vexa_Decode_SetEnable) SetEnable;
    decltype(&Vexa_Decode_SetFactoryDefault) SetFactoryDefault;
    decltype(&Vexa_Decode_SetScanTimeout) SetScanTimeout;
    decltype(&Vexa_Decode_GetScanTimeout) GetScanTimeout;
    decltype(&Vexa_Decode_Trigger) Trigger;
    decltype(&Vexa_Decode_SetResultTarget) SetResultTarget;
    decltype(&Vexa_Decode_SetResultType) SetResultType;
    decltype(&Vexa_Decode_GetResult) GetResult;
    decltype(&Vexa_Decode_SetPrefix) SetPrefix;
    decltype(&Vexa_Decode_SetSuffix) SetSuffix;
    decltype(&Vexa_Decode_SetBeepEnable) SetBeepEnable;
    decltype(&Vexa_Decode_SetBeepSuccessFile) SetBeepSuccessFile;
    decltype(&Vexa_Decode_SetBeepFailFile) SetBeepFailFile;
    // The extension
    decltype(&Vexa_Decode_SetPortName) SetPortName;
    decltype(&Vexa_Decode_GetPortName) GetPortName;
    decltype(&Vexa_Decode_SetBaudRate) SetBaudRate;
    decltype(&Vexa_Decode_GetBaudRate) GetBaudRate;
    decltype(&Vexa_Decode_SetTextEncoding) SetTextEncoding;
    decltype(&Vexa_Decode_GetTextEncoding) GetTextEncoding;
};

inline HMODULE Library() {
    static const HMODULE library = LoadLibraryW(L"VexaDecodeApi.dll");
    return library;
}

template <typename Function>
void Find(Function* function, const char* name) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(Library(), name)));
}

inline const Api& Vexa() {
    static const Api api = [] {
        Api found{};
        Find(&found.Init, "Vexa_Decode_Init");
        Find(&found.DeInit, "Vexa_Decode_DeInit");
        Find(&found.SetEnable, "Vexa_Decode_SetEnable");
        Find(&found.SetFactoryDefault, "Vexa_Decode_SetFactoryDefault");
        Find(&found.SetScanTimeout, "Vexa_Decode_SetScanTimeout");
        Find(&found.GetScanTimeout, "Vexa_Decode_GetScanTimeout");
        Find(&found.Trigger, "Vexa_Decode_Trigger");
        Find(&found.SetResultTarget, "Vexa_Decode_SetResultTarget");
        Find(&found.SetResultType, "Vexa_Decode_SetResultType");
        Find(&found.GetResult, "Vexa_Decode_GetResult");
        Find(&found.SetPrefix, "Vexa_Decode_SetPrefix");
        Find(&found.SetSuffix, "Vexa_Decode_SetSuffix");
        Find(&found.SetBeepEnable, "Vexa_Decode_SetBeepEnable");
        Find(&found.SetBeepSuccessFile, "Vexa_Decode_SetBeepSuccessFile");
        Find(&found.SetBeepFailFile, "Vexa_Decode_SetBeepFailFile");
        Find(&found.SetPortName, "Vexa_Decode_SetPortName");
        Find(&found.GetPortName, "Vexa_Decode_GetPortName");
        Find(&found.SetBaudRate, "Vexa_Decode_SetBaudRate");
        Find(&found.GetBaudRate, "Vexa_Decode_GetBaudRate");
        Find(&found.SetTextEncoding, "Vexa_Decode_SetTextEncoding");
        Find(&found.GetTextEncoding, "Vexa_Decode_GetTextEncoding");
        return found;
    }();
    return api;
}

// Dispatches what is queued for this thread until `done` holds; false if it
// never does within a generous bound.
template <typename Condition>
bool PumpUntil(Condition done) {
    for (int round = 0; round < 1000; ++round) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

// A visible frame in the foreground with a multi-line edit control that has
// the keyboard focus, as in the application the user types into.
class FocusedEdit {
public:
    FocusedEdit() {
        frame_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                                 nullptr, nullptr, nullptr, nullptr);
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN,
                                0, 0, 300, 100, frame_, nullptr, nullptr, nullptr);
        SetForegroundWindow(frame_);
        SetFocus(edit_);
        focused_ = PumpUntil([this] { return GetFocus() == edit_; });
    }
    ~FocusedEdit() { DestroyWindow(frame_); }
    FocusedEdit(const FocusedEdit&) = delete;
    FocusedEdit& operator=(const FocusedEdit&) = delete;

    bool Focused() const { return edit_ != nullptr && focused_; }
    std::wstring Text() const {
        wchar_t text[256] = {};
        GetWindowTextW(edit_, text, 256);
        return text;
    }

private:
    HWND frame_ = nullptr;
    HWND edit_ = nullptr;
    bool focused_ = false;
};

// Init(1) against the engine on COM3, scanning enabled; DeInit afterwards.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library(), nullptr) << "LoadLibraryW failed: " << GetLastError();
        ASSERT_EQ(Vexa().Init(1), 1) << "no engine answering on COM3";
        ASSERT_EQ(Vexa().SetEnable(1), 1);
    }
    void TearDown() override { Vexa().DeInit(); }
};

// The clipboard's text, or what stands for none.
inline std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return L"(clipboard not open)";
    const HANDLE block = GetClipboardData(CF_UNICODETEXT);
    if (block == nullptr) {
        text = L"(no text)";
    } else {
        text = static_cast<const wchar_t*>(GlobalLock(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

// Puts `text` on the clipboard (Wine lets a clipboard opened without a
// window take it); false if it did not.
inline bool SetClipboardText(const std::wstring& text) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (block == nullptr) return false;
    wchar_t* target = static_cast<wchar_t*>(GlobalLock(block));
    for (size_t i = 0; i <= text.size(); ++i) target[i] = text.c_str()[i];
    GlobalUnlock(block);
    bool taken = false;
    if (OpenClipboard(nullptr)) {
        taken = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        CloseClipboard();
    }
    if (!taken) GlobalFree(block);
    return taken;
}

// Text as bytes for failure messages; the tests' texts are ASCII.
inline std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    return narrow;
}

}  // namespace vexa::wine
