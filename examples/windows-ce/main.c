/*
 * A Windows CE application that loads VexaDecodeApi.dll by name at run time,
 * as handheld applications usually do: LoadLibraryW, then GetProcAddressW
 * for each function. On Windows CE the function names are wide strings too
 * (GetProcAddressW); desktop Windows has only GetProcAddress with a narrow
 * name.
 *
 * A window with a Scan button: the button triggers a scan, and the window
 * shows each decode when DECODE_NOTIFY_MSG arrives: every byte of it, each
 * widened to one character, with a 0x00 byte shown as the two characters
 * \0. C89, for the compilers of Windows CE 5.
 */
#include <windows.h>

#include "VexaDecodeApi.h"

enum { kScanButton = 101, kDecodeField = 100 };

/* The library's functions, found by name. */
typedef int(VEXA_DECODE_CALL* IntFunction)(int);
typedef int(VEXA_DECODE_CALL* VoidFunction)(void);
typedef int(VEXA_DECODE_CALL* ResultTypeFunction)(VEXA_ULONG);
typedef int(VEXA_DECODE_CALL* ResultTargetFunction)(VEXA_HWND);
typedef int(VEXA_DECODE_CALL* GetResultFunction)(DECODE_RESULT*);

enum { kInit, kDeInit, kSetResultType, kSetResultTarget, kTrigger, kGetResult, kFunctionCount };
static const wchar_t* const kFunctionNames[kFunctionCount] = {
    L"Vexa_Decode_Init",          L"Vexa_Decode_DeInit",  L"Vexa_Decode_SetResultType",
    L"Vexa_Decode_SetResultTarget", L"Vexa_Decode_Trigger", L"Vexa_Decode_GetResult",
};
static FARPROC functions[kFunctionCount];
/* The function found at `index`, as its own type (the cast through
   void (*)(void) says that the generic FARPROC is meant to change type). */
#define FUNCTION(type, index) ((type)(void (*)(void))functions[index])

static HWND decodeField;
static DECODE_RESULT result; /* 8856 bytes: kept off the small CE stack */
static wchar_t decodeText[2 * 3900 + 1]; /* each 0x00 takes two characters */

/* The whole decode from RawData, where each unit is one decoded byte (Data
   holds only the first 259, and ends at the first 0x00). */
static void DecodeText(const DECODE_RESULT* decode, wchar_t* text) {
    const int capacity = (int)(sizeof decode->RawData / sizeof decode->RawData[0]);
    /* DataLength is one more than the number of decoded bytes. */
    int count = decode->DataLength - 1;
    int at = 0;
    int i;
    if (count < 0) count = 0;
    if (count > capacity) count = capacity;
    for (i = 0; i < count; ++i) {
        if (decode->RawData[i] == 0) {
            text[at++] = L'\\';
            text[at++] = L'0';
        } else {
            text[at++] = decode->RawData[i];
        }
    }
    text[at] = L'\0';
}

/* Loads the DLL and finds every function; NULL when one is missing. */
static HMODULE LoadDecoder(void) {
    int i;
    HMODULE module = LoadLibraryW(L"VexaDecodeApi.dll");
    if (module == NULL) return NULL;
    for (i = 0; i < kFunctionCount; ++i) {
        functions[i] = GetProcAddressW(module, kFunctionNames[i]);
        if (functions[i] == NULL) {
            FreeLibrary(module);
            return NULL;
        }
    }
    return module;
}

static LRESULT CALLBACK ScannerWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case DECODE_NOTIFY_MSG:
        FUNCTION(GetResultFunction, kGetResult)(&result);
        DecodeText(&result, decodeText);
        SetWindowTextW(decodeField, decodeText);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kScanButton && !FUNCTION(IntFunction, kTrigger)(1)) {
            SetWindowTextW(decodeField, L"No decode");
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    WNDCLASSW windowClass;
    HWND window;
    MSG message;
    HMODULE decoder;
    (void)previous;
    (void)commandLine;

    decoder = LoadDecoder();
    if (decoder == NULL) {
        MessageBoxW(NULL, L"VexaDecodeApi.dll is missing or incomplete.", L"Scanner", MB_OK);
        return 1;
    }
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = ScannerWindow;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = L"VexaScanner";
    RegisterClassW(&windowClass);
    window = CreateWindowW(L"VexaScanner", L"Scanner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, NULL, NULL, instance, NULL);
    decodeField = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 220, 40, window,
                                (HMENU)(UINT_PTR)kDecodeField, instance, NULL);
    CreateWindowW(L"BUTTON", L"Scan", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 60, 80, 30, window,
                  (HMENU)(UINT_PTR)kScanButton, instance, NULL);
    ShowWindow(window, show);

    if (!FUNCTION(IntFunction, kInit)(1)) { /* COM3: */
        MessageBoxW(window, L"No engine answered on COM3.", L"Scanner", MB_OK);
        FreeLibrary(decoder);
        return 1;
    }
    FUNCTION(ResultTypeFunction, kSetResultType)(RESULT_TYPE_MESSAGE);
    FUNCTION(ResultTargetFunction, kSetResultTarget)(window);

    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    FUNCTION(VoidFunction, kDeInit)();
    FreeLibrary(decoder);
    return 0;
}
