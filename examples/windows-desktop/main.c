/*
 * A desktop Windows application: a window with a Scan button and a field
 * that shows the last decode. The button triggers a scan; the library posts
 * DECODE_NOTIFY_MSG to the window after a decode, and the window fetches the
 * record in its message loop. It links with VexaDecodeApi.dll's import
 * library; the DLL sits beside the executable.
 *
 *   scanner.exe               the window, until it is closed
 *   scanner.exe --scan-once   clicks its own Scan button, writes the decode
 *                             (or why there was none) to standard output and
 *                             exits: 0 after a decode, 1 without one
 *
 * The decode shown is every byte of it, each widened to one character, with
 * a 0x00 byte shown as the two characters \0.
 */
#include <windows.h>

#include "VexaDecodeApi.h"

enum { kDecodeField = 100, kScanButton = 101, kStatusField = 102, kGiveUpTimer = 1 };

/* In --scan-once mode, how long after the scan the notification may take. */
#define GIVE_UP_MS 5000

static int scanOnce = 0;
static HWND decodeField, scanButton, statusField;

/* The whole decode (each 0x00 taking two characters), and the status line:
   the decode and its symbology. Static: too big for a thread's stack. */
enum { kMostDecodeUnits = 2 * 3900 + 1, kMostLineUnits = kMostDecodeUnits + 3 + 260 + 1 };
static wchar_t decodeText[kMostDecodeUnits];
static wchar_t line[kMostLineUnits];

/* UTF-16 to standard output as UTF-8, with a line end. */
static void WriteLine(const wchar_t* text) {
    static char bytes[3 * kMostLineUnits];
    DWORD written = 0;
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, (int)sizeof bytes - 2, NULL, NULL);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (length <= 0 || out == NULL || out == INVALID_HANDLE_VALUE) return;
    bytes[length - 1] = '\n';
    WriteFile(out, bytes, (DWORD)length, &written, NULL);
}

/* The whole decode from RawData, where each unit is one decoded byte (Data
   holds only the first 259, and ends at the first 0x00). */
static void DecodeText(const DECODE_RESULT* result, wchar_t* text) {
    const int capacity = (int)(sizeof result->RawData / sizeof result->RawData[0]);
    /* DataLength is one more than the number of decoded bytes. */
    int count = result->DataLength - 1;
    int at = 0;
    if (count < 0) count = 0;
    if (count > capacity) count = capacity;
    for (int i = 0; i < count; ++i) {
        if (result->RawData[i] == 0) {
            text[at++] = L'\\';
            text[at++] = L'0';
        } else {
            text[at++] = result->RawData[i];
        }
    }
    text[at] = L'\0';
}

static void ShowDecode(HWND window) {
    DECODE_RESULT result;
    Vexa_Decode_GetResult(&result);
    DecodeText(&result, decodeText);
    SetWindowTextW(decodeField, decodeText);
    lstrcpyW(line, decodeText);
    lstrcatW(line, L"  [");
    lstrcatW(line, result.SymbologyName);
    lstrcatW(line, L"]");
    SetWindowTextW(statusField, line);
    if (scanOnce) {
        WriteLine(line);
        KillTimer(window, kGiveUpTimer);
        PostQuitMessage(0);
    }
}

static void Scan(HWND window) {
    SetWindowTextW(statusField, L"Scanning...");
    /* Blocks for the scan (up to the scan time-out); the message follows. */
    if (Vexa_Decode_Trigger(1)) {
        if (scanOnce) SetTimer(window, kGiveUpTimer, GIVE_UP_MS, NULL);
        return;
    }
    SetWindowTextW(statusField, L"No decode");
    if (scanOnce) {
        WriteLine(L"no decode");
        PostQuitMessage(1);
    }
}

static LRESULT CALLBACK ScannerWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case DECODE_NOTIFY_MSG:
        ShowDecode(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kScanButton && HIWORD(wParam) == BN_CLICKED) Scan(window);
        return 0;
    case WM_TIMER:
        if (wParam == kGiveUpTimer) {
            KillTimer(window, kGiveUpTimer);
            WriteLine(L"decoded, but no notification arrived");
            PostQuitMessage(1);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
    WNDCLASSW windowClass;
    HWND window;
    MSG message;
    (void)previous;
    scanOnce = lstrcmpW(commandLine, L"--scan-once") == 0;

    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = ScannerWindow;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"VexaScanner";
    if (!RegisterClassW(&windowClass)) return 1;
    window = CreateWindowW(L"VexaScanner", L"Scanner", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           420, 150, NULL, NULL, instance, NULL);
    if (window == NULL) return 1;
    decodeField = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY,
                                10, 10, 380, 22, window, (HMENU)(INT_PTR)kDecodeField, instance, NULL);
    scanButton = CreateWindowW(L"BUTTON", L"Scan", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10, 42, 80, 26,
                               window, (HMENU)(INT_PTR)kScanButton, instance, NULL);
    statusField = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 100, 46, 290, 20, window,
                                (HMENU)(INT_PTR)kStatusField, instance, NULL);
    ShowWindow(window, show);
    UpdateWindow(window);

    if (!Vexa_Decode_Init(1)) { /* COM3 */
        if (scanOnce) WriteLine(L"no engine answered on COM3");
        else MessageBoxW(window, L"No engine answered on COM3.", L"Scanner", MB_ICONERROR);
        return 1;
    }
    Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE);
    Vexa_Decode_SetResultTarget(window);

    if (scanOnce) PostMessageW(scanButton, BM_CLICK, 0, 0);
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Vexa_Decode_DeInit();
    return (int)message.wParam;
}
