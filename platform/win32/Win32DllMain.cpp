// Entry point of VexaDecodeApi.dll. Static initialisers build the state
// before it runs and its destructor closes the link at unload, so there is
// nothing left for it to do.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
