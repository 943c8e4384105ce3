/* The public header is plain C99: this compiles with -std=c99 -pedantic. */
#include "VexaDecodeApi.h"

int main(void) {
    DECODE_RESULT result;
    result.DataLength = 0;
    return (int)(sizeof result != 8856) + result.DataLength +
           (VEXA_DECODE_API_VERSION < VEXA_DECODE_API_MAKE_VERSION(1, 0, 0));
}
