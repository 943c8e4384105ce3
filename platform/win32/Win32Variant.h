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
// A port name is the device's own, COM7: as it is.
const bool kNamesInDeviceNamespace = false;
// CE has no environment to name the port in.
inline DWORD ReadEnvironment(const wchar_t* /*variable*/, wchar_t* /*value*/, DWORD /*capacity*/) { return 0; }

// No wire trace on CE: there is no environment to ask for one.
inline HANDLE DuplicateStandardError() { return NULL; }
inline HANDLE OpenTraceFile(const wchar_t* /*path*/) { return NULL; }
#else
const wchar_t kDevicePrefix[] = L"\\\\.\\COM";
const wchar_t kDeviceSuffix[] = L"";
// COMn: opens only ports 1 to 9; in the device namespace every port opens.
const bool kNamesInDeviceNamespace = true;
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

// The trace file at `path`, to append to; NULL unless it is a file on disk
// and not a reparse point. The trace holds what was scanned: a symbolic
// link or a junction is opened as itself, never followed to what it names,
// and then refused, as are a pipe, a console and a device (NUL, COM1). The
// file's access list is left as it is.
inline HANDLE OpenTraceFile(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (file == INVALID_HANDLE_VALUE) return NULL;
    const DWORD kNotAFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & kNotAFile) != 0) {
        (void)CloseHandle(file);
        return NULL;
    }
    return file;
}
#endif

}  // namespace variant
}  // namespace platform
}  // namespace vexa
