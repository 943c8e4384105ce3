"""The Python binding (bindings/python/vexa_decode.py) under pytest: its
UTF-8 rule against the table the library's own test reads, the record read
from its bytes, and scans through the shipped library against the virtual
engine on a pseudo-terminal; and a library of the 26 functions only, as
before 1.2.0. Run by ctest (tests/clients/CMakeLists.txt), which names the
files in the environment."""

import errno
import os
import signal
import struct
import subprocess

import pytest

import vexa_decode
from vexa_decode import DecodeResult, NotificationPipe, VexaDecode

LIBRARY = os.environ["VEXA_DECODE_LIBRARY"]
FIRST_RELEASE_LIBRARY = os.environ["VEXA_FIRST_RELEASE_LIBRARY"]
ENGINE = os.environ["VEXA_ENGINE"]
TEXT_CASES = os.environ["VEXA_TEXT_CASES"]
# Generous, for a loaded machine: only a hang reaches it.
PATIENCE_SECONDS = 10


def read_text_cases():
    cases = []
    with open(TEXT_CASES, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            legend, data, units = line.split("|")
            cases.append((legend.strip(), bytes.fromhex(data), [int(unit, 16) for unit in units.split()]))
    return cases


def utf16_units(text):
    encoded = text.encode("utf-16-le", "surrogatepass")
    return list(struct.unpack("<%dH" % (len(encoded) // 2), encoded))


@pytest.mark.parametrize("legend,data,units", read_text_cases(), ids=lambda value: str(value)[:40])
def test_the_utf8_rule_is_the_librarys(legend, data, units):
    assert utf16_units(vexa_decode.decode_utf8(data)) == units


def record(data, symbology_id=36, letter="P", name="QR Code", data_length=None):
    """A DECODE_RESULT as the library fills it."""
    raw = bytearray(DecodeResult.SIZE)
    for i, byte in enumerate(data[:259]):
        struct.pack_into("<H", raw, 2 * i, byte)
    encoded_name = name.encode("utf-16-le")
    raw[520:520 + len(encoded_name)] = encoded_name
    struct.pack_into("<HHIi", raw, 1040, ord(letter), 0, symbology_id,
                     len(data) + 1 if data_length is None else data_length)
    for i, byte in enumerate(data[:3900]):
        struct.pack_into("<H", raw, 1052 + 2 * i, byte)
    return bytes(raw)


def test_the_record_has_its_bytes_and_its_text():
    data = "Grüße €".encode("utf-8") + b"\x00\xff"
    result = DecodeResult(record(data))
    assert result.bytes == data  # DataLength - 1 bytes, the zero among them
    assert result.text == "Grüße €\x00\xff"
    assert result.data == "Grüße €".encode("utf-8").decode("latin-1")  # units up to the zero
    assert result.raw_data == data.decode("latin-1")
    assert (result.symbology_name, result.symbology_id, result.code_id_char) == ("QR Code", 36, "P")
    assert result.data_length == len(data) + 1
    # Before any decode: DataLength 0, no bytes.
    assert DecodeResult(bytes(DecodeResult.SIZE)).bytes == b""
    # A DataLength past the record's room is held to its 3900 units.
    assert len(DecodeResult(record(b"x" * 3900, data_length=5000)).bytes) == 3900
    with pytest.raises(ValueError):
        DecodeResult(b"short")


class Engine:
    """vexa-engine on a pseudo-terminal of its own, its path read from the
    first line it prints."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen([ENGINE, *arguments], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        assert line.startswith("VEXA_COM3="), line
        self.path = line.strip().split("=", 1)[1]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(PATIENCE_SECONDS)
        self.process.stdout.close()


@pytest.fixture
def scanner(monkeypatch):
    # Only the port the binding names may open: VEXA_COM3 leads nowhere.
    monkeypatch.setenv("VEXA_COM3", "/nonexistent/tty")
    library = VexaDecode(LIBRARY)
    yield library
    library.deinit()
    library.set_port_name(None)
    library.set_baud_rate(9600)


@pytest.fixture
def engine():
    engines = []

    def start(*arguments):
        engines.append(Engine(*arguments))
        return engines[-1]

    yield start
    for running in engines:
        running.stop()


def test_a_scan_through_the_binding_is_what_the_engine_sent(scanner, engine):
    # é € 😀 in UTF-8, a zero, and a byte of no valid sequence.
    line = engine("--barcode", r"QR Code:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x00\xFF", "--delay", "0")
    assert scanner.has_extension
    assert scanner.set_port_name(line.path)
    assert scanner.get_port_name() == line.path
    assert scanner.init(), os.strerror(scanner.last_error)
    with NotificationPipe() as pipe:
        assert scanner.set_result_type(vexa_decode.RESULT_TYPE_MESSAGE)
        assert scanner.set_result_target(pipe.handle)
        assert scanner.get_result_target() == pipe.handle
        assert scanner.trigger(), os.strerror(scanner.last_error)
        assert pipe.wait(PATIENCE_SECONDS)
        assert not pipe.wait(0)  # one notification, no more
    result = scanner.get_result()
    assert result.bytes == b"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x00\xff"
    assert result.text == "é€😀\x00\xff"
    assert result.data_length == 12
    assert (result.symbology_name, result.symbology_id, result.code_id_char) == ("QR Code", 36, "P")
    assert scanner.deinit()


def test_at_115200_baud_the_longest_decode_arrives_whole(scanner, engine):
    line = engine("--baud", "115200", "--barcode", "QR Code:" + "0123456789" * 390, "--delay", "0")
    assert scanner.set_port_name(line.path)
    assert scanner.set_baud_rate(115200)
    assert scanner.get_baud_rate() == 115200
    assert scanner.init(), os.strerror(scanner.last_error)
    assert scanner.set_result_type(7)  # kept in the record only
    assert scanner.trigger(), os.strerror(scanner.last_error)
    result = scanner.get_result()
    assert result.bytes == b"0123456789" * 390
    assert result.text == "0123456789" * 390


def test_settings_of_the_extension_and_their_reasons(scanner):
    assert scanner.get_baud_rate() == 9600
    assert not scanner.set_baud_rate(14400)
    assert scanner.last_error == errno.EINVAL
    assert not scanner.set_text_encoding(2)
    assert scanner.last_error == errno.EINVAL
    assert scanner.set_text_encoding(vexa_decode.TEXT_UTF8)
    assert scanner.get_text_encoding() == vexa_decode.TEXT_UTF8
    assert scanner.set_port_name("/dev/serial/by-id/usb-Vexa_Engine-if00")
    assert not scanner.set_port_name("/dev/" + "x" * (vexa_decode.PORT_NAME_UNITS - 4))
    assert scanner.last_error == errno.ENAMETOOLONG
    assert scanner.get_port_name() == "/dev/serial/by-id/usb-Vexa_Engine-if00"
    # A named device that is not there fails init with the open's reason.
    assert not scanner.init()
    assert scanner.last_error == errno.ENOENT


def test_none_is_empty_text_and_text_beyond_ascii_round_trips(scanner):
    for setter, getter in ((scanner.set_prefix, scanner.get_prefix), (scanner.set_suffix, scanner.get_suffix),
                           (scanner.set_beep_success_file, scanner.get_beep_success_file),
                           (scanner.set_beep_fail_file, scanner.get_beep_fail_file),
                           (scanner.set_port_name, scanner.get_port_name)):
        assert setter("<é😀")
        assert getter() == "<é😀"  # 16-bit units both ways, a pair whole
        assert setter(None)
        assert getter() == ""
    assert scanner.sym_get_name(36) == "QR Code"
    assert scanner.sym_get_name(47) is None


def test_a_library_without_the_extension_is_told_apart():
    old = VexaDecode(FIRST_RELEASE_LIBRARY)
    assert not old.has_extension
    with pytest.raises(vexa_decode.ExtensionMissing, match="1.2.0"):
        old.set_port_name("/dev/ttyUSB0")
    with pytest.raises(vexa_decode.ExtensionMissing):
        old.get_baud_rate()
    assert not old.trigger()  # the 26 are there


def test_a_library_that_is_not_vexadecodeapi_is_refused():
    with pytest.raises(OSError, match="not a VexaDecodeApi library"):
        VexaDecode("libc.so.6")
