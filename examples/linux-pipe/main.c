/*
 * A Linux application notified through a pipe: it opens the engine on
 * serial port 3 (the path in $VEXA_COM3, else /dev/ttyS2), asks for decodes
 * as a message to the pipe's write end, triggers one scan and prints what
 * was decoded: every byte of the decode as it came, except that a 0x00
 * byte is printed as the two characters \0 so that it shows; then the
 * symbology and the number of bytes.
 *
 *   cc main.c $(pkg-config --cflags --libs VexaDecodeApi) -o linux-pipe
 *   VEXA_COM3=/dev/ttyUSB0 ./linux-pipe
 *
 * Exit status 0 after a decode, 1 when there was none.
 */
#define _POSIX_C_SOURCE 200809L /* pipe, read, close */

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <VexaDecodeApi.h>

/* The whole decode from RawData, where each unit is one decoded byte. (Data
   holds only the first 259, and ends at the first 0x00.) */
static void PrintDecode(const DECODE_RESULT* result) {
    char name[VEXA_DECODE_SYMBOLOGY_NAME_UNITS];
    const size_t count = (size_t)VEXA_DECODE_DATA_BYTES(*result);
    size_t i;
    for (i = 0; i < count; ++i) {
        const int byte = (int)(result->RawData[i] & 0xFF);
        if (byte == 0) {
            fputs("\\0", stdout);
        } else {
            putchar(byte);
        }
    }
    for (i = 0; result->SymbologyName[i] != 0 && i + 1 < sizeof name; ++i) {
        name[i] = (char)result->SymbologyName[i];
    }
    name[i] = '\0';
    printf("  [%s, id %u, code letter %c, %u bytes]\n", name, (unsigned)result->SymbologyId,
           (char)result->CodeIdChar, (unsigned)count);
}

int main(void) {
    int notify[2];
    unsigned char message[4];
    DECODE_RESULT result;
    int decoded = 0;

    if (pipe(notify) != 0) return 1;
    if (!Vexa_Decode_Init(1)) { /* port 3 = $VEXA_COM3 */
        fputs("no engine answered on serial port 3\n", stderr);
        return 1;
    }
    Vexa_Decode_SetResultType(RESULT_TYPE_MESSAGE);
    Vexa_Decode_SetResultTarget((VEXA_HWND)(intptr_t)notify[1]);

    /* Blocks for the scan; after a decode the notification is in the pipe. */
    if (Vexa_Decode_Trigger(1) && read(notify[0], message, 4) == 4) {
        /* DECODE_NOTIFY_MSG, 0x7B77, little-endian */
        unsigned long value = message[0] | message[1] << 8 | (unsigned long)message[2] << 16 |
                              (unsigned long)message[3] << 24;
        if (value == DECODE_NOTIFY_MSG) {
            Vexa_Decode_GetResult(&result);
            PrintDecode(&result);
            decoded = 1;
        }
    }
    if (!decoded) fputs("no decode\n", stderr);
    Vexa_Decode_DeInit();
    close(notify[0]);
    close(notify[1]);
    return decoded ? 0 : 1;
}
