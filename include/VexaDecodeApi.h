/*
 * VexaDecodeApi: drive a bar-code scan engine over a serial line.
 *
 * Plain C interface, usable from C89 and C++98 on. Every function returns
 * an int: 1 for success, 0 for failure. Pointers passed in must be valid;
 * none is tested for null.
 *
 * Threads: the library keeps one global state and takes no locks. Calls must
 * not overlap; Vexa_Decode_Trigger blocks the caller for the whole scan.
 *
 * Calling convention: the C default (cdecl) on every architecture.
 */
#ifndef VEXA_DECODE_API_H
#define VEXA_DECODE_API_H

#include <limits.h>
#include <stddef.h>

#define VEXA_DECODE_API_VERSION_MAJOR 1
#define VEXA_DECODE_API_VERSION_MINOR 2
#define VEXA_DECODE_API_VERSION_PATCH 0
#define VEXA_DECODE_API_MAKE_VERSION(major, minor, patch) \
    (((major) << 16) | ((minor) << 8) | (patch))
/* Test with e.g. #if VEXA_DECODE_API_VERSION >= VEXA_DECODE_API_MAKE_VERSION(1, 0, 0) */
#define VEXA_DECODE_API_VERSION                                                    \
    VEXA_DECODE_API_MAKE_VERSION(VEXA_DECODE_API_VERSION_MAJOR,                    \
                                 VEXA_DECODE_API_VERSION_MINOR,                    \
                                 VEXA_DECODE_API_VERSION_PATCH)
/* "1.2.0", made from the numbers above so that the two cannot disagree. */
#define VEXA_DECODE_API_TEXT_(value) #value
#define VEXA_DECODE_API_TEXT(value) VEXA_DECODE_API_TEXT_(value)
#define VEXA_DECODE_API_VERSION_STRING                                             \
    VEXA_DECODE_API_TEXT(VEXA_DECODE_API_VERSION_MAJOR) "."                        \
    VEXA_DECODE_API_TEXT(VEXA_DECODE_API_VERSION_MINOR) "."                        \
    VEXA_DECODE_API_TEXT(VEXA_DECODE_API_VERSION_PATCH)

/* The interface's fixed-width types come from here, not from <stdint.h>,
   which the compilers of Windows CE do not have:
   VEXA_WCHAR  the 16-bit text unit (a UTF-16 code unit)
   VEXA_ULONG  the 32-bit unsigned integer ("unsigned long" of the interface)
   VEXA_INT32  the 32-bit signed integer
   VEXA_HWND   the window handle */
#if defined(_WIN32)
#include <windows.h>
#if defined(VEXA_DECODE_BUILDING_LIBRARY)
#define VEXA_DECODE_API __declspec(dllexport)
#else
#define VEXA_DECODE_API __declspec(dllimport)
#endif
#define VEXA_DECODE_CALL __cdecl
typedef wchar_t VEXA_WCHAR;
typedef unsigned long VEXA_ULONG;
typedef HWND VEXA_HWND;
#else
#if defined(VEXA_DECODE_BUILDING_LIBRARY) && defined(__GNUC__)
#define VEXA_DECODE_API __attribute__((visibility("default")))
#else
#define VEXA_DECODE_API
#endif
#define VEXA_DECODE_CALL
#if defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t VEXA_WCHAR;
#else
typedef unsigned short VEXA_WCHAR; /* the type char16_t names in C11 <uchar.h> */
#endif
#if UINT_MAX == 0xFFFFFFFFu
typedef unsigned int VEXA_ULONG;
#else
typedef unsigned long VEXA_ULONG;
#endif
/* Opaque window handle; on POSIX a file descriptor cast to it,
   (VEXA_HWND)(intptr_t)fd, that receives each notification as 4 bytes. */
typedef struct VexaWindow_* VEXA_HWND;
#endif
typedef int VEXA_INT32; /* 32 bits on every platform the library builds for */

/* Window message posted to the result target after a decode. */
#define DECODE_NOTIFY_MSG 0x7B77

/* Result types: how a decode is delivered. */
#define RESULT_TYPE_MESSAGE 0   /* post DECODE_NOTIFY_MSG to the result target */
#define RESULT_TYPE_KEYBOARD 1  /* type the text as key strokes (the default) */
#define RESULT_TYPE_CLIPBOARD 2 /* put the text on the clipboard */

/* The record's text fields, in units. */
#define VEXA_DECODE_DATA_UNITS 260            /* Data, its terminator included */
#define VEXA_DECODE_SYMBOLOGY_NAME_UNITS 260  /* SymbologyName */
#define VEXA_DECODE_RAW_DATA_UNITS 3900       /* RawData: the longest decode */

/* Text encodings: how the decode's bytes become the delivered text (1.2.0 on). */
#define VEXA_TEXT_BYTES 0 /* each byte one unit (the default) */
#define VEXA_TEXT_UTF8 1  /* UTF-8 decoded strictly; a byte of no valid sequence stays one unit */

/* The longest port name Vexa_Decode_SetPortName keeps, in units (1.2.0 on). */
#define VEXA_PORT_NAME_UNITS 1023

/* Record of the last decode, 8856 bytes, little-endian, text in 16-bit units.
   A decode whose code type the library does not know keeps the symbology
   fields of the decode before it (before any known decode: an empty name,
   identifier 0 and letter 0); a symbology name overwrites only its own
   units and terminator, so the tail of an earlier, longer name stays after
   the terminator. */
typedef struct DECODE_RESULT {
    VEXA_WCHAR Data[VEXA_DECODE_DATA_UNITS]; /* the first 259 decoded bytes as units, zero-terminated */
    VEXA_WCHAR SymbologyName[VEXA_DECODE_SYMBOLOGY_NAME_UNITS]; /* zero-terminated */
    VEXA_WCHAR CodeIdChar;                          /* code identifier letter */
    VEXA_WCHAR Alignment;                           /* always zero */
    VEXA_ULONG SymbologyId;                         /* 0 to 46 */
    VEXA_INT32 DataLength;                          /* decoded bytes plus one (below) */
    VEXA_WCHAR RawData[VEXA_DECODE_RAW_DATA_UNITS]; /* every decoded byte widened to a unit */
    VEXA_ULONG Reserved;                            /* always zero */
} DECODE_RESULT;

/* DataLength is one more than the decoded bytes, as it has always been
   counted (for a decode in one packet, the packet's bytes less six).
   VEXA_DECODE_DATA_BYTES(record) is the number of decoded bytes, the units
   of RawData to read: 0 before the first decode, never more than RawData
   holds. VEXA_DECODE_DATA_LENGTH(bytes) is the DataLength of a record of
   that many bytes. VEXA_DECODE_DATA_BYTES evaluates `record` more than once. */
#define VEXA_DECODE_DATA_BYTES(record)                                         \
    ((record).DataLength <= 1 ? 0                                              \
     : (record).DataLength - 1 > VEXA_DECODE_RAW_DATA_UNITS                    \
         ? VEXA_DECODE_RAW_DATA_UNITS                                          \
         : (record).DataLength - 1)
#define VEXA_DECODE_DATA_LENGTH(bytes) ((VEXA_INT32)(bytes) + 1)

#if defined(__cplusplus) && __cplusplus >= 201103L
#define VEXA_DECODE_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VEXA_DECODE_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define VEXA_DECODE_STATIC_ASSERT(condition, name) \
    typedef char vexa_decode_assert_##name[(condition) ? 1 : -1]
#endif

VEXA_DECODE_STATIC_ASSERT(sizeof(VEXA_WCHAR) == 2, text_unit_is_16_bits);
VEXA_DECODE_STATIC_ASSERT(sizeof(VEXA_ULONG) == 4, ulong_is_32_bits);
VEXA_DECODE_STATIC_ASSERT(sizeof(VEXA_INT32) == 4, int32_is_32_bits);
VEXA_DECODE_STATIC_ASSERT(sizeof(VEXA_HWND) == sizeof(void*), window_handle_is_pointer_sized);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, Data) == 0, offset_Data);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, SymbologyName) == 520, offset_SymbologyName);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, CodeIdChar) == 1040, offset_CodeIdChar);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, Alignment) == 1042, offset_Alignment);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, SymbologyId) == 1044, offset_SymbologyId);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, DataLength) == 1048, offset_DataLength);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, RawData) == 1052, offset_RawData);
VEXA_DECODE_STATIC_ASSERT(offsetof(DECODE_RESULT, Reserved) == 8852, offset_Reserved);
VEXA_DECODE_STATIC_ASSERT(sizeof(DECODE_RESULT) == 8856, size_DECODE_RESULT);

#ifdef __cplusplus
extern "C" {
#endif

/* Lifecycle ------------------------------------------------------------ */

/* mode 1: restore every default, open the port (the one SetPortName named,
   else serial port 3) at the speed SetBaudRate set (9600 unless set) and put
   the engine into packet mode; a port already open on another device or at
   another speed is closed first. 0 when the port cannot be opened or the
   engine does not acknowledge. Any other mode is only stored; returns 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_Init(int mode);

/* Close the serial port. 0 when the last Init was not mode 1 or the port is
   not open. Settings stay as they are. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_DeInit(void);

/* Engine commands (0 when the port is closed or the engine does not
   acknowledge within 100 ms) ---------------------------------------------- */

/* Reset the engine to its factory defaults; the library's settings stay. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetFactoryDefault(void);

/* Scan time-out, 100 to 9999 ms (0 and nothing stored outside that range).
   Stored, then sent to the engine in units of 100 ms. Before the first Init
   the value is stored and 0 returned. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetScanTimeout(VEXA_ULONG milliseconds);
/* Writes the stored scan time-out; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetScanTimeout(VEXA_ULONG* milliseconds);

/* Enable (non-zero) or disable (0) scanning on the engine; the value is
   stored as passed even if the engine does not answer. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetEnable(int enable);
/* Writes the value last passed to SetEnable (the engine is not asked); 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetEnable(int* enable);

/* Scan: start != 0 starts decoding and blocks until a decode is delivered
   (1), the scan time-out runs out, or the line sends something malformed (0).
   start == 0 does nothing and returns 0. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_Trigger(int start);

/* Delivery ------------------------------------------------------------- */

/* Window that receives DECODE_NOTIFY_MSG; null for none; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetResultTarget(VEXA_HWND window);
/* Writes the stored window; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetResultTarget(VEXA_HWND* window);
/* One of the RESULT_TYPE_ values; any other value delivers nothing. 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetResultType(VEXA_ULONG type);
/* Writes the stored result type; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetResultType(VEXA_ULONG* type);
/* Copies the record of the last decode (all zero before the first); 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetResult(DECODE_RESULT* result);

/* Texts. Setters take a zero-terminated text and keep at most the field's
   capacity less one unit (prefix and suffix 63, sound files 259), never
   splitting a surrogate pair; 1. Getters copy the stored units without a
   terminator to buffer, which must hold them, and write their number to
   *length; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetPrefix(const VEXA_WCHAR* text);
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetPrefix(VEXA_WCHAR* buffer, VEXA_ULONG* length);
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetSuffix(const VEXA_WCHAR* text);
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetSuffix(VEXA_WCHAR* buffer, VEXA_ULONG* length);

/* Sounds ---------------------------------------------------------------- */

/* Non-zero plays the sound files (if set) on success and time-out; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetBeepEnable(int enable);
/* Writes the stored value; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetBeepEnable(int* enable);
/* Sound file played after a delivered decode; text setter and getter. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetBeepSuccessFile(const VEXA_WCHAR* path);
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetBeepSuccessFile(VEXA_WCHAR* buffer,
                                                                     VEXA_ULONG* length);
/* Sound file played when a scan times out; text setter and getter. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetBeepFailFile(const VEXA_WCHAR* path);
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetBeepFailFile(VEXA_WCHAR* buffer,
                                                                  VEXA_ULONG* length);

/* Symbologies (need no Init) ---------------------------------------------- */

/* Has no effect; always 0. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SymSetEnable(VEXA_ULONG symbologyId, int enable);
/* Does not write *enable; always 0. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SymGetEnable(VEXA_ULONG symbologyId, int* enable);
/* Copies the zero-terminated name of symbology 0 to 46 (at most 35 units)
   to name; 0 and nothing written for any other identifier. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SymGetName(VEXA_ULONG symbologyId, VEXA_WCHAR* name);

/* Extension beyond the 26 functions (1.2.0 on) ---------------------------
   Exported by name at ordinals 27 and up, in the order declared here; a new
   function is only ever added at the end. A library older than 1.2.0 lacks
   them: an application that may meet one looks them up by name
   (GetProcAddress, dlsym) before calling them. */

/* The device the next Init(1) opens: a path on POSIX (the units taken as
   UTF-8), COM7 or \\.\COM12 on desktop Windows, COM7: on Windows CE; empty
   for port 3 as without it. A name that cannot be opened fails Init, with no
   fall-back to another. Kept by Init(1). 0, and the old name kept, for a name
   longer than VEXA_PORT_NAME_UNITS (ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE);
   otherwise 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetPortName(const VEXA_WCHAR* name);
/* Text getter of the stored port name (at most VEXA_PORT_NAME_UNITS); 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetPortName(VEXA_WCHAR* buffer, VEXA_ULONG* length);
/* The speed the next Init(1) opens the line at: 9600 (the default), 19200,
   38400, 57600 or 115200, which the engine must already be set to. Kept by
   Init(1). 0, and the old speed kept, for any other (EINVAL,
   ERROR_INVALID_PARAMETER); otherwise 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetBaudRate(VEXA_ULONG baudRate);
/* Writes the stored speed (9600 unless set); 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetBaudRate(VEXA_ULONG* baudRate);
/* How the decode's bytes become the delivered text (keys, clipboard):
   VEXA_TEXT_BYTES or VEXA_TEXT_UTF8. The record keeps every byte as one unit
   either way. Reset to VEXA_TEXT_BYTES by Init(1). 0, and nothing changed, for
   any other value (EINVAL, ERROR_INVALID_PARAMETER); otherwise 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_SetTextEncoding(VEXA_ULONG encoding);
/* Writes the stored text encoding; 1. */
VEXA_DECODE_API int VEXA_DECODE_CALL Vexa_Decode_GetTextEncoding(VEXA_ULONG* encoding);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_DECODE_API_H */
