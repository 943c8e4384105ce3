/* A C client linked with the import library, as an application would be;
   it calls functions that need no engine, of the 26 and of the extension. */
#include <wchar.h>

#include "VexaDecodeApi.h"

int main(void) {
    VEXA_WCHAR name[64] = {0};
    VEXA_ULONG timeout = 1;
    VEXA_ULONG baud = 1;
    int failures = 0;
    failures += Vexa_Decode_SymGetName(0, name) != 1 || wcscmp(name, L"UPC-A") != 0;
    failures += Vexa_Decode_SymGetName(47, name) != 0;
    failures += Vexa_Decode_GetScanTimeout(&timeout) != 1 || timeout != 0;
    failures += Vexa_Decode_Trigger(0) != 0;
    failures += Vexa_Decode_GetBaudRate(&baud) != 1 || baud != 9600;
    return failures;
}
