// The DLL as an application meets it, under Wine: loaded with LoadLibraryW,
// every function found by name and by ordinal, driven against the virtual
// engine on COM3 (Wine's dosdevices/com3, a pseudo-terminal).
// ctest starts the engine each group of tests needs (CMakeLists.txt):
//   Dll.*            no engine;
//   Engine*.*        an engine that decodes kBarcode on every start decode;
//   Vanish*.*        an engine that vanishes in the middle of its decode packet.
// Waiting is by polling a condition with a generous bound, never by the clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LoadedLibrary.h"
#include "VexaDecodeApi.h"

namespace vexa::wine {
namespace {

// The exported names in the order of their ordinals (the 26 sorted, then
// the extension as the header declares it): ordinal i + 1 for name i.
const char* const kExports[] = {
#include "ExportedNames.inc"
};
constexpr int kExportCount = sizeof kExports / sizeof kExports[0];

// ---------------------------------------------------------------------------

TEST(Dll, ExportsEveryFunctionByNameAndByOrdinalAndNothingElse) {
    ASSERT_NE(Library(), nullptr) << "LoadLibraryW failed: " << GetLastError();
    for (int i = 0; i < kExportCount; ++i) {
        const FARPROC byName = GetProcAddress(Library(), kExports[i]);
        const FARPROC byOrdinal = GetProcAddress(Library(), MAKEINTRESOURCEA(i + 1));
        EXPECT_NE(byName, nullptr) << kExports[i];
        EXPECT_EQ(byName, byOrdinal) << kExports[i] << " is not ordinal " << i + 1;
    }
    EXPECT_EQ(GetProcAddress(Library(), MAKEINTRESOURCEA(kExportCount + 1)), nullptr);
    for (const char* internal : {"DllMain", "_ZN4vexa5StateEv", "Native"}) {
        EXPECT_EQ(GetProcAddress(Library(), internal), nullptr) << internal;
    }
}

// The extension's ordinals, written out: applications that load it by
// ordinal depend on them, whatever the header's order becomes.
TEST(Dll, ExtensionFollowsTheTwentySixAtOrdinals27On) {
    ASSERT_NE(Library(), nullptr);
    const char* const kExtension[] = {
        "Vexa_Decode_SetPortName",     "Vexa_Decode_GetPortName",     "Vexa_Decode_SetBaudRate",
        "Vexa_Decode_GetBaudRate",     "Vexa_Decode_SetTextEncoding", "Vexa_Decode_GetTextEncoding",
    };
    ASSERT_EQ(kExportCount, 32);
    for (int i = 0; i < 6; ++i) {
        const FARPROC byName = GetProcAddress(Library(), kExtension[i]);
        EXPECT_NE(byName, nullptr) << kExtension[i];
        EXPECT_EQ(GetProcAddress(Library(), MAKEINTRESOURCEA(27 + i)), byName) << kExtension[i];
    }
    EXPECT_EQ(GetProcAddress(Library(), MAKEINTRESOURCEA(26)), GetProcAddress(Library(), "Vexa_Decode_Trigger"));
}

// What the extension keeps and refuses, with its reasons, through the DLL.
TEST(Dll, ExtensionSettingsAndTheirReasons) {
    ASSERT_NE(Vexa().GetTextEncoding, nullptr);
    VEXA_ULONG value = 0;
    EXPECT_EQ(Vexa().GetBaudRate(&value), 1);
    EXPECT_EQ(value, 9600u);
    SetLastError(0);
    EXPECT_EQ(Vexa().SetBaudRate(14400), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Vexa().SetBaudRate(115200), 1);
    EXPECT_EQ(Vexa().GetBaudRate(&value), 1);
    EXPECT_EQ(value, 115200u);
    EXPECT_EQ(Vexa().SetBaudRate(9600), 1);

    SetLastError(0);
    EXPECT_EQ(Vexa().SetTextEncoding(2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Vexa().SetTextEncoding(VEXA_TEXT_UTF8), 1);
    EXPECT_EQ(Vexa().GetTextEncoding(&value), 1);
    EXPECT_EQ(value, static_cast<VEXA_ULONG>(VEXA_TEXT_UTF8));
    EXPECT_EQ(Vexa().SetTextEncoding(VEXA_TEXT_BYTES), 1);

    EXPECT_EQ(Vexa().SetPortName(L"COM7"), 1);
    const std::wstring tooLong(VEXA_PORT_NAME_UNITS + 1, L'X');
    SetLastError(0);
    EXPECT_EQ(Vexa().SetPortName(tooLong.c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    wchar_t name[VEXA_PORT_NAME_UNITS];
    VEXA_ULONG length = 0;
    EXPECT_EQ(Vexa().GetPortName(name, &length), 1);
    EXPECT_EQ(std::wstring(name, length), L"COM7");
    EXPECT_EQ(Vexa().SetPortName(L""), 1);
}

TEST(Dll, VersionResourceCarriesTheHeaderVersion) {
    ASSERT_NE(Library(), nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(Library(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_NE(size, 0u);
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>(VEXA_DECODE_API_VERSION_MAJOR << 16 | VEXA_DECODE_API_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(VEXA_DECODE_API_VERSION_PATCH << 16));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

// ---------------------------------------------------------------------------

using Engine = EngineTest;

TEST_F(Engine, CommandsAreAcknowledgedAndDeInitClosesThePort) {
    EXPECT_EQ(Vexa().SetScanTimeout(700), 1);
    VEXA_ULONG timeout = 0;
    EXPECT_EQ(Vexa().GetScanTimeout(&timeout), 1);
    EXPECT_EQ(timeout, 700u);
    EXPECT_EQ(Vexa().SetEnable(0), 1);
    EXPECT_EQ(Vexa().SetEnable(1), 1);
    EXPECT_EQ(Vexa().SetFactoryDefault(), 1);
    EXPECT_EQ(Vexa().Init(1), 1);  // back to packets after the factory defaults
    EXPECT_EQ(Vexa().DeInit(), 1);
    EXPECT_EQ(Vexa().DeInit(), 0);
    EXPECT_EQ(Vexa().SetEnable(1), 0);  // the port is closed
    EXPECT_EQ(Vexa().Init(1), 1);       // and opens again
}

TEST_F(Engine, DisabledEngineDeniesTheScan) {
    ASSERT_EQ(Vexa().SetEnable(0), 1);
    EXPECT_EQ(Vexa().Trigger(1), 0);
}

// The window whose message loop receives DECODE_NOTIFY_MSG.
struct Notified {
    int messages = 0;
    DECODE_RESULT result{};
};
Notified notified;

LRESULT CALLBACK NotifiedWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == DECODE_NOTIFY_MSG) {
        ++notified.messages;
        Vexa().GetResult(&notified.result);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Engine, WindowMessageReachesTheMessageLoopAndTheRecordHoldsTheDecode) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = NotifiedWindow;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VexaNotified";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, L"VexaNotified", L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    notified = Notified{};
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_MESSAGE), 1);
    ASSERT_EQ(Vexa().SetResultTarget(window), 1);

    EXPECT_EQ(Vexa().Trigger(1), 1);
    EXPECT_TRUE(PumpUntil([] { return notified.messages > 0; }));
    EXPECT_EQ(notified.messages, 1);
    EXPECT_STREQ(notified.result.Data, kBarcode);
    EXPECT_EQ(notified.result.DataLength, static_cast<int32_t>(wcslen(kBarcode) + 1));
    DestroyWindow(window);
}

TEST_F(Engine, ClipboardHoldsTheComposedTextAfterwards) {
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_CLIPBOARD), 1);
    ASSERT_EQ(Vexa().SetPrefix(L"<"), 1);
    ASSERT_EQ(Vexa().SetSuffix(L">"), 1);
    EXPECT_EQ(Vexa().Trigger(1), 1);
    EXPECT_EQ(ClipboardText(), std::wstring(L"<") + kBarcode + L">");
}

// A decode in parts, assembled and put on the clipboard whole: 1000 bytes,
// "0123456789" a hundred times (CMakeLists.txt gives the engine this bar
// code).
using LongDecode = EngineTest;
TEST_F(LongDecode, ThousandBytesInPartsReachTheClipboardWhole) {
    std::wstring data;
    for (int i = 0; i < 100; ++i) data += L"0123456789";
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_CLIPBOARD), 1);
    ASSERT_EQ(Vexa().SetPrefix(L"["), 1);
    ASSERT_EQ(Vexa().SetSuffix(L"]"), 1);
    ASSERT_EQ(Vexa().Trigger(1), 1);
    EXPECT_EQ(ClipboardText(), L"[" + data + L"]");
    DECODE_RESULT result;
    ASSERT_EQ(Vexa().GetResult(&result), 1);
    EXPECT_EQ(result.DataLength, 1001);
    EXPECT_EQ(std::wstring(result.RawData, 1000), data);
}

TEST_F(Engine, KeyEventsTypeTheComposedTextIntoTheFocusedEdit) {
    FocusedEdit edit;
    ASSERT_TRUE(edit.Focused());
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_KEYBOARD), 1);
    ASSERT_EQ(Vexa().SetPrefix(L"#"), 1);
    ASSERT_EQ(Vexa().SetSuffix(L"\r"), 1);

    EXPECT_EQ(Vexa().Trigger(1), 1);
    const std::wstring wanted = std::wstring(L"#") + kBarcode + L"\r\n";
    EXPECT_TRUE(PumpUntil([&] { return edit.Text() == wanted; })) << "typed: " << Narrow(edit.Text());
}

// Caps Lock on for this thread, whose input the edit control reads and
// whose state the DLL reads; off again afterwards.
class CapsLockOn {
public:
    CapsLockOn() { Toggle(true); }
    ~CapsLockOn() { Toggle(false); }
    CapsLockOn(const CapsLockOn&) = delete;
    CapsLockOn& operator=(const CapsLockOn&) = delete;

private:
    static void Toggle(bool on) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CAPITAL] = on ? 0x01 : 0x00;
        SetKeyboardState(keys);
    }
};

// The layout says what Caps Lock does to each key: letters come out as sent.
TEST_F(Engine, KeyEventsTypeTheTextAsSentUnderCapsLock) {
    FocusedEdit edit;
    ASSERT_TRUE(edit.Focused());
    const CapsLockOn capsLock;
    ASSERT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_KEYBOARD), 1);
    ASSERT_EQ(Vexa().SetSuffix(L"Q"), 1);

    EXPECT_EQ(Vexa().Trigger(1), 1);
    const std::wstring wanted = std::wstring(kBarcode) + L"Q";
    EXPECT_TRUE(PumpUntil([&] { return edit.Text() == wanted; })) << "typed: " << Narrow(edit.Text());
}

// A unit no keyboard layout has a key for arrives as a Unicode character.
TEST_F(Engine, CharacterWithoutAKeyArrivesAsAUnicodeEvent) {
    FocusedEdit edit;
    ASSERT_TRUE(edit.Focused());
    constexpr wchar_t kSnowman = 0x2603;
    ASSERT_EQ(VkKeyScanExW(kSnowman, GetKeyboardLayout(0)), -1) << "the layout has a key for it";
    const wchar_t prefix[] = {kSnowman, 0};
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_KEYBOARD), 1);
    ASSERT_EQ(Vexa().SetPrefix(prefix), 1);

    EXPECT_EQ(Vexa().Trigger(1), 1);
    const std::wstring wanted = std::wstring(prefix) + kBarcode;
    EXPECT_TRUE(PumpUntil([&] { return edit.Text() == wanted; })) << "typed: " << Narrow(edit.Text());
}

// A tenth of a second of silence, 8 kHz, 8-bit mono.
std::wstring WriteSilence() {
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    const std::wstring path = std::wstring(directory) + L"vexa-success.wav";
    const uint32_t samples = 800;
    std::vector<unsigned char> wav(44 + samples, 0x80);
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    std::memcpy(&wav[0], "RIFF", 4);
    put(4, 36 + samples, 4);
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, 1, 2);  // mono
    put(24, 8000, 4);
    put(28, 8000, 4);
    put(32, 1, 2);
    put(34, 8, 2);
    std::memcpy(&wav[36], "data", 4);
    put(40, samples, 4);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return L"";
    std::fwrite(wav.data(), 1, wav.size(), file);
    std::fclose(file);
    return path;
}

TEST_F(Engine, SuccessSoundIsAskedForWithoutHanging) {
    const std::wstring sound = WriteSilence();
    ASSERT_FALSE(sound.empty());
    ASSERT_EQ(Vexa().SetResultType(7), 1);  // no delivery: only the sound
    ASSERT_EQ(Vexa().SetBeepEnable(1), 1);
    ASSERT_EQ(Vexa().SetBeepSuccessFile(sound.c_str()), 1);
    EXPECT_EQ(Vexa().Trigger(1), 1);
    // And a second scan right behind it, while the first sound may play.
    EXPECT_EQ(Vexa().Trigger(1), 1);
    DeleteFileW(sound.c_str());
}

// ---------------------------------------------------------------------------

using Vanish = EngineTest;

TEST_F(Vanish, EngineVanishingMidScanEndsTheScanWithZeroAndDeInitInitRecovers) {
    ASSERT_EQ(Vexa().SetScanTimeout(2000), 1);
    ASSERT_EQ(Vexa().SetResultType(RESULT_TYPE_CLIPBOARD), 1);
    ASSERT_EQ(Vexa().SetBeepEnable(1), 1);
    ASSERT_EQ(Vexa().SetBeepFailFile(L"C:\\nonexistent\\fail.wav"), 1);
    EXPECT_EQ(Vexa().Trigger(1), 0);
    // The device is gone: every further command fails, and nothing blocks.
    EXPECT_EQ(Vexa().Trigger(1), 0);
    EXPECT_EQ(Vexa().SetEnable(1), 0);
    EXPECT_EQ(Vexa().DeInit(), 1);

    // The engine comes back on a new pseudo-terminal that COM3 then names.
    bool back = false;
    for (int attempt = 0; attempt < 100 && !back; ++attempt) {
        back = Vexa().Init(1) == 1;
        if (!back) {
            Vexa().DeInit();
            Sleep(100);
        }
    }
    ASSERT_TRUE(back);
    ASSERT_EQ(Vexa().SetEnable(1), 1);
    ASSERT_EQ(Vexa().SetResultType(7), 1);  // no delivery: the record is read back
    EXPECT_EQ(Vexa().Trigger(1), 1);
    DECODE_RESULT result{};
    ASSERT_EQ(Vexa().GetResult(&result), 1);
    EXPECT_STREQ(result.Data, kBarcode);
}

}  // namespace
}  // namespace vexa::wine
