"""VexaDecodeApi for Python: drive a bar-code scan engine over a serial line.

One module on ctypes, with no dependency. The library's functions are
methods of `VexaDecode`, with Python types: `True`/`False` for 1/0, `str`
for text, `DecodeResult` for the record of a decode. After a call that
returned `False`, `last_error` says why (errno on POSIX, GetLastError() on
Windows; docs/reference.md, "Why a call failed")::

    from vexa_decode import VexaDecode, NotificationPipe, RESULT_TYPE_MESSAGE

    scanner = VexaDecode()                      # libVexaDecodeApi.so.1, or a path
    scanner.set_port_name("/dev/ttyUSB0")       # 1.2.0 on; else $VEXA_COM3
    if not scanner.init():
        raise OSError(scanner.last_error, "no engine")
    with NotificationPipe() as pipe:            # Linux: a pipe stands in for the window
        scanner.set_result_type(RESULT_TYPE_MESSAGE)
        scanner.set_result_target(pipe.handle)
        if scanner.trigger() and pipe.wait(1.0):
            result = scanner.get_result()
            print(result.text, result.symbology_name)
    scanner.deinit()

Text crosses the interface as 16-bit units (UTF-16), not as ctypes'
`c_wchar`, which is 32 bits on Linux. The record's `DataLength` is one more
than the number of decoded bytes; `DecodeResult.bytes` has exactly those.
The library keeps one global state: one `VexaDecode` per process, and no
calls from two threads at once.
"""

import ctypes
import errno
import os
import select
import struct
import sys

__all__ = [
    "DECODE_NOTIFY_MSG", "RESULT_TYPE_MESSAGE", "RESULT_TYPE_KEYBOARD", "RESULT_TYPE_CLIPBOARD",
    "TEXT_BYTES", "TEXT_UTF8", "PORT_NAME_UNITS", "BAUD_RATES",
    "DecodeResult", "VexaDecode", "NotificationPipe", "ExtensionMissing", "decode_utf8",
]

# Window message posted to the result target after a decode.
DECODE_NOTIFY_MSG = 0x7B77

RESULT_TYPE_MESSAGE = 0    # post DECODE_NOTIFY_MSG to the result target
RESULT_TYPE_KEYBOARD = 1   # type the text as key strokes (the default)
RESULT_TYPE_CLIPBOARD = 2  # put the text on the clipboard

# The extension (1.2.0 on).
TEXT_BYTES = 0  # each byte one unit (the default)
TEXT_UTF8 = 1   # UTF-8 decoded strictly; a byte of no valid sequence stays one unit
PORT_NAME_UNITS = 1023
BAUD_RATES = (9600, 19200, 38400, 57600, 115200)

AFFIX_UNITS = 63
SOUND_FILE_UNITS = 259
SYMBOLOGY_NAME_UNITS = 35  # terminator included

_EXTENSION = (
    "Vexa_Decode_SetPortName", "Vexa_Decode_GetPortName", "Vexa_Decode_SetBaudRate",
    "Vexa_Decode_GetBaudRate", "Vexa_Decode_SetTextEncoding", "Vexa_Decode_GetTextEncoding",
)


class ExtensionMissing(NotImplementedError):
    """The loaded library is older than 1.2.0 and lacks the function asked for."""


# --- The UTF-8 rule ---------------------------------------------------------

# The first byte of a sequence of more than one: its range, the length it
# starts, the bits of the code point it carries, and the smallest code point
# of that length (a smaller one is an overlong form).
_LEAD_BYTES = (
    (0xC0, 0xDF, 2, 0x1F, 0x80),
    (0xE0, 0xEF, 3, 0x0F, 0x800),
    (0xF0, 0xF7, 4, 0x07, 0x10000),
)


def _sequence_at(data, at):
    """The length and code point of the valid sequence at data[at]; (0, None) for none."""
    first = data[at]
    if first < 0x80:
        return 1, first
    for low, high, length, bits, smallest in _LEAD_BYTES:
        if not low <= first <= high:
            continue
        if len(data) - at < length:
            return 0, None
        point = first & bits
        for following in data[at + 1:at + length]:
            if not 0x80 <= following <= 0xBF:
                return 0, None
            point = point << 6 | (following & 0x3F)
        if point < smallest or point > 0x10FFFF or 0xD800 <= point <= 0xDFFF:
            return 0, None
        return length, point
    return 0, None


def decode_utf8(data):
    """The library's own UTF-8 rule, what TEXT_UTF8 delivers: every valid
    sequence becomes its character; every byte that is not part of one (a
    stray continuation byte, a sequence cut short, an overlong form, a
    surrogate, above U+10FFFF) stays the character of its own value, and the
    next byte is read afresh. Unlike bytes.decode("utf-8", "replace"), no byte
    is lost or replaced."""
    data = bytes(data)
    characters = []
    at = 0
    while at < len(data):
        length, point = _sequence_at(data, at)
        if length == 0:
            characters.append(chr(data[at]))
            at += 1
        else:
            characters.append(chr(point))
            at += length
    return "".join(characters)


# --- Text as 16-bit units ------------------------------------------------------

def _units(text):
    """`text` (None: empty) as a zero-terminated array of 16-bit units."""
    encoded = (text or "").encode("utf-16-le", "surrogatepass")
    units = (ctypes.c_uint16 * (len(encoded) // 2 + 1))()
    ctypes.memmove(units, encoded, len(encoded))
    return units


def _text(units, count):
    return bytes(memoryview(units).cast("B")[:2 * count]).decode("utf-16-le", "surrogatepass")


# --- The record -----------------------------------------------------------------

class DecodeResult:
    """DECODE_RESULT: the 8856-byte record of a decode, little-endian, text in
    16-bit units, read field by field at the header's offsets."""

    SIZE = 8856
    _DATA, _DATA_UNITS = 0, 260
    _NAME, _NAME_UNITS = 520, 260
    _CODE_ID_CHAR = 1040
    _SYMBOLOGY_ID = 1044
    _DATA_LENGTH = 1048
    _RAW_DATA, _RAW_DATA_UNITS = 1052, 3900
    _RESERVED = 8852

    def __init__(self, record):
        record = bytes(record)
        if len(record) < self.SIZE:
            raise ValueError("a decode record is %d bytes, not %d" % (self.SIZE, len(record)))
        self.data = self._zero_terminated(record, self._DATA, self._DATA_UNITS)
        self.symbology_name = self._zero_terminated(record, self._NAME, self._NAME_UNITS)
        self.code_id_char = chr(struct.unpack_from("<H", record, self._CODE_ID_CHAR)[0])
        self.symbology_id, self.data_length = struct.unpack_from("<Ii", record, self._SYMBOLOGY_ID)
        count = min(max(self.data_length - 1, 0), self._RAW_DATA_UNITS)
        raw = struct.unpack_from("<%dH" % count, record, self._RAW_DATA)
        # Every decoded byte, one unit each, zeros included.
        self.raw_data = "".join(map(chr, raw))
        # The decoded bytes themselves: DataLength - 1 of them.
        self.bytes = bytes(unit & 0xFF for unit in raw)
        self.reserved = struct.unpack_from("<I", record, self._RESERVED)[0]

    @property
    def text(self):
        """The decoded bytes as text, by the library's UTF-8 rule (decode_utf8)."""
        return decode_utf8(self.bytes)

    @staticmethod
    def _zero_terminated(record, offset, capacity):
        units = struct.unpack_from("<%dH" % capacity, record, offset)
        end = units.index(0) if 0 in units else capacity
        return bytes(record[offset:offset + 2 * end]).decode("utf-16-le", "surrogatepass")

    def __repr__(self):
        return "DecodeResult(text=%r, symbology_name=%r, bytes=%d)" % (self.text, self.symbology_name,
                                                                       len(self.bytes))


# --- The library ------------------------------------------------------------------

def _default_library():
    if sys.platform == "win32":
        return "VexaDecodeApi.dll"
    return "libVexaDecodeApi.so.1"


class VexaDecode:
    """The library's functions. `path` names the library (default: the
    system's, libVexaDecodeApi.so.1 or VexaDecodeApi.dll on the search path)."""

    def __init__(self, path=None):
        windows = sys.platform == "win32"
        self._windows = windows
        # The C calling convention on every platform, as the header declares.
        self._library = ctypes.CDLL(path or _default_library(), use_errno=not windows,
                                    use_last_error=windows)
        u32, integer, units, handle = ctypes.c_uint32, ctypes.c_int, ctypes.POINTER(ctypes.c_uint16), ctypes.c_void_p
        out_u32, out_int = ctypes.POINTER(u32), ctypes.POINTER(integer)
        signatures = {
            "Init": [integer], "DeInit": [], "SetFactoryDefault": [],
            "SetScanTimeout": [u32], "GetScanTimeout": [out_u32],
            "SetEnable": [integer], "GetEnable": [out_int], "Trigger": [integer],
            "SetResultTarget": [handle], "GetResultTarget": [ctypes.POINTER(handle)],
            "SetResultType": [u32], "GetResultType": [out_u32],
            "GetResult": [ctypes.c_char_p],
            "SetPrefix": [units], "GetPrefix": [units, out_u32],
            "SetSuffix": [units], "GetSuffix": [units, out_u32],
            "SetBeepEnable": [integer], "GetBeepEnable": [out_int],
            "SetBeepSuccessFile": [units], "GetBeepSuccessFile": [units, out_u32],
            "SetBeepFailFile": [units], "GetBeepFailFile": [units, out_u32],
            "SymSetEnable": [u32, integer], "SymGetEnable": [u32, out_int],
            "SymGetName": [u32, units],
            # The extension
            "SetPortName": [units], "GetPortName": [units, out_u32],
            "SetBaudRate": [u32], "GetBaudRate": [out_u32],
            "SetTextEncoding": [u32], "GetTextEncoding": [out_u32],
        }
        self._functions = {}
        for name, arguments in signatures.items():
            full = "Vexa_Decode_" + name
            try:
                function = getattr(self._library, full)
            except AttributeError:
                if full in _EXTENSION:
                    continue
                raise OSError("%s has no %s: not a VexaDecodeApi library" % (path or _default_library(), full))
            function.argtypes = arguments
            function.restype = integer
            self._functions[name] = function

    # Errors and the extension's presence

    @property
    def last_error(self):
        """Why the last call that returned False failed: errno on POSIX,
        GetLastError() on Windows. Read it right after the call."""
        return ctypes.get_last_error() if self._windows else ctypes.get_errno()

    @property
    def has_extension(self):
        """Whether the loaded library has the extension's functions (1.2.0 on)."""
        return all(name[len("Vexa_Decode_"):] in self._functions for name in _EXTENSION)

    def _call(self, name, *arguments):
        function = self._functions.get(name)
        if function is None:
            raise ExtensionMissing("Vexa_Decode_%s needs VexaDecodeApi 1.2.0 or later; the loaded "
                                   "library is older" % name)
        return function(*arguments)

    def _get_value(self, name, kind=ctypes.c_uint32):
        value = kind()
        self._call(name, ctypes.byref(value))
        return value.value

    def _get_text(self, name, capacity):
        buffer = (ctypes.c_uint16 * (capacity + 1))()
        length = ctypes.c_uint32()
        self._call(name, buffer, ctypes.byref(length))
        return _text(buffer, min(length.value, capacity))

    # Lifecycle

    def init(self, mode=1):
        """Mode 1: restores every default, opens the port (set_port_name's,
        else port 3) and puts the engine into packet mode."""
        return self._call("Init", mode) == 1

    def deinit(self):
        return self._call("DeInit") == 1

    # Engine commands

    def set_factory_default(self):
        return self._call("SetFactoryDefault") == 1

    def set_scan_timeout(self, milliseconds):
        return self._call("SetScanTimeout", milliseconds) == 1

    def get_scan_timeout(self):
        return self._get_value("GetScanTimeout")

    def set_enable(self, enable):
        return self._call("SetEnable", 1 if enable else 0) == 1

    def get_enable(self):
        return self._get_value("GetEnable", ctypes.c_int) != 0

    def trigger(self):
        """Scans; blocks until a decode was delivered (True) or the scan failed."""
        return self._call("Trigger", 1) == 1

    # Result and delivery

    def set_result_target(self, handle):
        """The window (on Linux a file descriptor, see NotificationPipe) that
        receives DECODE_NOTIFY_MSG; None for none."""
        return self._call("SetResultTarget", handle) == 1

    def get_result_target(self):
        return self._get_value("GetResultTarget", ctypes.c_void_p)

    def set_result_type(self, result_type):
        return self._call("SetResultType", result_type) == 1

    def get_result_type(self):
        return self._get_value("GetResultType")

    def get_result(self):
        """The record of the last decode (all empty before the first)."""
        record = ctypes.create_string_buffer(DecodeResult.SIZE)
        self._call("GetResult", record)
        return DecodeResult(record.raw)

    def set_prefix(self, text):
        """None is stored as empty text."""
        return self._call("SetPrefix", _units(text)) == 1

    def get_prefix(self):
        return self._get_text("GetPrefix", AFFIX_UNITS)

    def set_suffix(self, text):
        return self._call("SetSuffix", _units(text)) == 1

    def get_suffix(self):
        return self._get_text("GetSuffix", AFFIX_UNITS)

    # Sounds

    def set_beep_enable(self, enable):
        return self._call("SetBeepEnable", 1 if enable else 0) == 1

    def get_beep_enable(self):
        return self._get_value("GetBeepEnable", ctypes.c_int) != 0

    def set_beep_success_file(self, path):
        return self._call("SetBeepSuccessFile", _units(path)) == 1

    def get_beep_success_file(self):
        return self._get_text("GetBeepSuccessFile", SOUND_FILE_UNITS)

    def set_beep_fail_file(self, path):
        return self._call("SetBeepFailFile", _units(path)) == 1

    def get_beep_fail_file(self):
        return self._get_text("GetBeepFailFile", SOUND_FILE_UNITS)

    # Symbologies (need no init)

    def sym_get_name(self, symbology_id):
        """The name of symbology 0 to 46; None for any other identifier."""
        name = (ctypes.c_uint16 * SYMBOLOGY_NAME_UNITS)()
        if self._call("SymGetName", symbology_id, name) != 1:
            return None
        units = list(name)
        return _text(name, units.index(0) if 0 in units else len(units))

    # The extension (1.2.0 on): ExtensionMissing from an older library

    def set_port_name(self, name):
        """The device the next init opens: a path on POSIX, COM7 on Windows;
        None or empty for port 3. False for a name longer than
        PORT_NAME_UNITS units (ENAMETOOLONG)."""
        return self._call("SetPortName", _units(name)) == 1

    def get_port_name(self):
        return self._get_text("GetPortName", PORT_NAME_UNITS)

    def set_baud_rate(self, baud_rate):
        """One of BAUD_RATES, which the engine must be set to; False (EINVAL) for another."""
        return self._call("SetBaudRate", baud_rate) == 1

    def get_baud_rate(self):
        return self._get_value("GetBaudRate")

    def set_text_encoding(self, encoding):
        """TEXT_BYTES or TEXT_UTF8: how the decode's bytes become the typed or
        copied text; False (EINVAL) for another value."""
        return self._call("SetTextEncoding", encoding) == 1

    def get_text_encoding(self):
        return self._get_value("GetTextEncoding")


class NotificationPipe:
    """Linux and other POSIX systems: a pipe that stands in for the window.
    Give `handle` to set_result_target; the library writes each notification
    to it as 4 bytes, DECODE_NOTIFY_MSG little-endian, without blocking."""

    def __init__(self):
        self._read, self._write = os.pipe()
        os.set_blocking(self._read, False)

    @property
    def handle(self):
        """The write end, as the library takes it for a window handle."""
        return self._write

    def wait(self, timeout=None):
        """True when a notification arrives within `timeout` seconds (None:
        however long it takes); False when none does."""
        pending = b""
        while len(pending) < 4:
            ready, _, _ = select.select([self._read], [], [], timeout)
            if not ready:
                return False
            try:
                chunk = os.read(self._read, 4 - len(pending))
            except OSError as error:
                if error.errno in (errno.EAGAIN, errno.EINTR):
                    continue
                raise
            if not chunk:
                return False
            pending += chunk
        return struct.unpack("<I", pending)[0] == DECODE_NOTIFY_MSG

    def close(self):
        for descriptor in (self._read, self._write):
            if descriptor >= 0:
                os.close(descriptor)
        self._read = self._write = -1

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
