/* The public header is plain C89: this compiles with -std=c89 -pedantic,
   its macros included, and exits 0. */
#include "VexaDecodeApi.h"

int main(void) {
    DECODE_RESULT result;
    int wrong = 0;
    result.DataLength = VEXA_DECODE_DATA_LENGTH(3);
    wrong += VEXA_DECODE_DATA_BYTES(result) != 3;
    wrong += sizeof result.Data / sizeof result.Data[0] != VEXA_DECODE_DATA_UNITS;
    wrong += sizeof result.RawData / sizeof result.RawData[0] != VEXA_DECODE_RAW_DATA_UNITS;
    return (int)(sizeof result != 8856) + wrong +
           (VEXA_DECODE_API_VERSION < VEXA_DECODE_API_MAKE_VERSION(1, 0, 0));
}
