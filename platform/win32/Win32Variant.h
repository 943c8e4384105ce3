// What differs between Windows CE and desktop Windows for the line, in one
// place (the desktop's differences are in delivery/win32/
// Win32DesktopVariant.h). The library's first home is Windows CE; desktop
// Windows names its ports otherwise: "COMn:" does not open ports above 9
// there, and its environment can name the port and the wire trace.
#pragma once

#include <windows.h>

namespace vexa {
namespace platform {
namespace variant {

#if defined(VEXA_WINDOWS_CE)
const wchar_t kDevicePrefix[] = L"COM";
const wchar_t kDeviceSuffix[] = L":";
// CE has no environment to name the port in.
inline DWORD ReadEnvironment(const wchar_t* /*variable*/, wchar_t* /*value*/, DWORD /*capacity*/) { return 0; }

// No wire trace on CE: there is no environment to ask for one.
inline HANDLE DuplicateStandardError() { return NULL; }
#else
const wchar_t kDevicePrefix[] = L"\\\\.\\COM";
const wchar_t kDeviceSuffix[] = L"";
// VEXA_COMn names port n, as on POSIX.
inline DWORD ReadEnvironment(const wchar_t* variable, wchar_t* value, DWORD capacity) {
    return GetEnvironmentVariableW(variable, value, capacity);
}

// A handle of the trace's own, so that closing it leaves the application's
// standard error as it is, whatever the application has set it to since.
// NULL without a standard error.
inline HANDLE DuplicateStandardError() {
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == NULL || standardError == INVALID_HANDLE_VALUE) return NULL;
    HANDLE copy = NULL;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, standardError, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return NULL;
    return copy;
}
#endif

}  // namespace variant
}  // namespace platform
}  // namespace vexa
