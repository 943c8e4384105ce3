/*
 * Compile-check shim, never shipped: lets mingw-w64's desktop headers compile
 * the Windows CE example. A CE build uses the CE SDK's own headers instead.
 *
 * - GetProcAddressW exists only on Windows CE (coredll.dll), which names
 *   exported functions by wide strings: FARPROC GetProcAddressW(HMODULE,
 *   LPCWSTR).
 * - CE's WinMain takes the command line as LPWSTR, where the desktop headers
 *   declare it with LPSTR: their declaration is renamed out of the way.
 */
#ifndef VEXA_CE_COMPILE_CHECK_SHIM_H
#define VEXA_CE_COMPILE_CHECK_SHIM_H

#define WinMain VexaCompileCheck_DesktopWinMain
#include <windows.h>
#undef WinMain

FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR procName);

#endif
