/* An application of the installed library: names a symbology, no device. */
#include <stdio.h>

#include <VexaDecodeApi.h>

int main(void) {
    VEXA_WCHAR name[64];
    int i;
    if (Vexa_Decode_SymGetName(8, name) != 1) return 1;
    for (i = 0; name[i] != 0; ++i) putchar((char)name[i]);
    putchar('\n');
    return VEXA_DECODE_API_VERSION >= VEXA_DECODE_API_MAKE_VERSION(1, 0, 0) ? 0 : 1;
}
