#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_frame, fuzz_receiver and fuzz_trigger: real engine
packets (decodes of every size, acknowledgements, events, denials) cut the
ways the line cuts them, and scripted engines that resend, corrupt and
interrupt them. Run from anywhere; rewrites fuzz/corpus/frame,
fuzz/corpus/receiver and fuzz/corpus/trigger. The input layouts are
described at the top of FrameFuzzer.cpp, ReceiverFuzzer.cpp (its items in
EngineScript.h) and TriggerFuzzer.cpp."""
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent


def checksum(body):
    value = ((sum(body) & 0xFFFF) ^ 0xFFFF) + 1
    return bytes([(value >> 8) & 0xFF, value & 0xFF])


def packet(opcode, payload=b"", status=0):
    body = bytes([4 + len(payload), opcode, 0x00, status]) + payload
    return body + checksum(body)


def decode(code_type, data, status=0):
    return packet(0xF3, bytes([code_type]) + data, status)


def resent(whole):
    """The packet sent again: the retransmit bit (0x01) set, its checksum anew."""
    body = bytearray(whole[:-2])
    body[3] |= 0x01
    return bytes(body) + checksum(body)


def decode_in_parts(code_type, data, part_size=250):
    """A decode too long for one packet: every part but the last carries
    "more parts follow" (0x02) in its status byte."""
    parts = [data[i:i + part_size] for i in range(0, len(data), part_size)] or [b""]
    return b"".join(decode(code_type, part, 0x02 if i + 1 < len(parts) else 0) for i, part in enumerate(parts))


ACK = packet(0xD0)  # 04 D0 00 00 FF 2C
NAK = packet(0xD1, b"\x06")
UPC_A = decode(0x08, b"012345")  # 0B F3 00 00 08 30 31 32 33 34 35 FD CB
LONGEST = decode(0x1C, bytes(0x20 + i % 95 for i in range(250)))
EMPTY = decode(0x03, b"")
EVENT = packet(0xF6, b"\xF3\xF3", status=0xF3)
LENGTH_F3 = packet(0x55, bytes([0xF3]) * (0xF3 - 4))  # its length byte is 0xF3
BAD = bytearray(UPC_A)
BAD[-1] ^= 0x01
BAD = bytes(BAD)
THOUSAND = bytes(0x20 + i % 95 for i in range(1000))
SHORT_DECODE = bytes([0x04, 0xF3, 0x00, 0x00]) + checksum(bytes([0x04, 0xF3, 0x00, 0x00]))
assert ACK == bytes.fromhex("04D00000FF2C")
assert UPC_A[-2:] == bytes.fromhex("FDCB")

# Lines, as the engine sends them after start decode.
LINES = {
    "upc-a": UPC_A,
    "longest": LONGEST,
    "empty-decode": EMPTY,
    "event-then-decode": EVENT + UPC_A,
    "length-byte-f3-then-decode": LENGTH_F3 + UPC_A,
    "bad-checksum": BAD,
    "decode-length-4": SHORT_DECODE,
    "length-below-4": b"\x03" + UPC_A,
    "denial-then-decode": NAK + UPC_A,
    "back-to-back": UPC_A + decode(0x03, b"SECOND"),
    "garbage-then-decode": bytes.fromhex("1BC2A7003E91FF20") + UPC_A,  # waits for 29 bytes
    "short-garbage-then-decode": bytes.fromhex("06C2A7003E91FF20") + UPC_A,  # a bad checksum
    "code-39-text": decode(0x01, b"12-34.5/X"),
    "zero-in-data": decode(0x03, b"AB\x00CD"),
    "unknown-code-type": decode(0x99, b"012345"),
    "parts-1000": decode_in_parts(0x1C, THOUSAND),
    "parts-small": decode_in_parts(0x1C, b"PART-ONE/PART-TWO/END", 9),
    "parts-other-code-type": decode(0x1C, b"FIRST", 0x02) + decode(0x03, b"SECOND"),
    "parts-event-between": decode(0x1C, b"FIRST", 0x02) + EVENT + decode(0x1C, b"LAST"),
}


def frame_seed(line, cuts, skip=0, drops=()):
    """Drops: the reads before which what is held is dropped; skip: bit n %
    8 passes over the n-th whole packet."""
    mask = sum(1 << read for read in drops)
    return bytes([len(cuts), skip]) + mask.to_bytes(4, "little") + bytes(cuts) + line


# The engine's script (EngineScript.h): items of kind, gap and param.
class K:
    PART, FINAL, RESEND, EVENT, ANSWER, CORRUPTED, NOISE, PIECE, TOO_SHORT, MANY_PARTS, RAW = range(11)
PART_SIZES = [250, 250, 40, 1, 250, 0, 100, 7]


def gap(ms):
    return ms if ms < 160 else 160 + round((ms - 160) / 40)


def item(kind, ms, param=0, cut=0):
    return bytes([kind | cut << 4, gap(ms), param])


def menu(decode=0, part=0):
    """The param of the menu's decode `decode`, part `part` (PART_SIZES)."""
    return decode | part << 2


# Corrupted decodes: which byte is flipped.
CHECKSUM, DATA, LENGTH, STATUS = (0x00, 0x40, 0x80, 0xC0)
BAUDS = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200]


def receiver_seed(items, reply=False, fails=False, waits_for_rest=False, paced=False, baud=9600, wraps=False,
                  timeout=1000, remembered=0, answer=0, answer_after=0, answer_gap=8, other_command=False,
                  reads_a_packet_at_most=False):
    """Answer: 0 acknowledgement, 1 none, 2 | cause index << 2 a refusal, 3 an acknowledgement cut short."""
    flags = (reply | fails << 1 | waits_for_rest << 2 | paced << 3 | BAUDS.index(baud) << 4 | wraps << 7)
    head = bytes([flags, min(255, (timeout - 100) // 39), remembered, answer | answer_after << 4, gap(answer_gap),
                  other_command | reads_a_packet_at_most << 1])
    return head + b"".join(items)


def receiver_seeds():
    three = [item(K.PART, 10, menu(0, 0)), item(K.PART, 40, menu(0, 1)), item(K.FINAL, 40, menu(0, 2))]
    upc = item(K.FINAL, 10, menu(2, 7))
    return {
        "decode-in-one-packet": receiver_seed([upc]),
        "nothing-comes": receiver_seed([]),
        "three-parts": receiver_seed(three),
        "part-resent-after-its-ack-was-lost": receiver_seed(
            three[:1] + [item(K.RESEND, 2000, 0)] + three[1:]),
        "corrupted-middle-part-then-its-resend": receiver_seed(
            [three[0], item(K.CORRUPTED, 40, menu(0, 1) | 0x20 | DATA), item(K.RESEND, 90, 0), three[2]]),
        "same-bytes-after-a-refusal": receiver_seed(
            [item(K.PART, 10, menu(0, 0)), item(K.CORRUPTED, 40, menu(0, 0) | 0x20 | CHECKSUM),
             item(K.RESEND, 90, 0), item(K.FINAL, 40, menu(0, 2))]),
        "noise-byte-then-decode": receiver_seed([item(K.RAW, 10, 0x01), item(K.FINAL, 90, menu(2, 7))]),
        "length-byte-noise-swallows-the-decode": receiver_seed([item(K.RAW, 10, 0x41), upc, item(K.RESEND, 200, 0)]),
        "bytes-stop-mid-packet": receiver_seed([item(K.PIECE, 10, menu(2, 7)), item(K.RESEND, 80, 0)]),
        "decode-without-its-code-type": receiver_seed([item(K.TOO_SHORT, 10), item(K.FINAL, 90, menu(2, 7))]),
        "three-unreadable-sendings": receiver_seed(
            [item(K.CORRUPTED, 10, menu(2, 7) | DATA)] + [item(K.CORRUPTED, 90, menu(2, 7) | DATA)] * 2),
        "no-resend-after-a-refusal": receiver_seed([item(K.NOISE, 10, 0)]),
        "event-then-decode": receiver_seed([item(K.EVENT, 10, 1), upc]),
        "engine-answers-are-not-answered": receiver_seed([item(K.ANSWER, 10, 0), item(K.ANSWER, 5, 13), upc]),
        "delivery-fails": receiver_seed([upc], fails=True),
        "last-scans-decode-resent": receiver_seed([item(K.RESEND, 10, 0)], remembered=menu(2, 7)),
        "last-scans-denied-decode-resent": receiver_seed([item(K.RESEND, 10, 0), upc], remembered=menu(2, 7) | 0x80),
        "decode-begun-past-the-time-out": receiver_seed([item(K.PART, 50, menu(0, 0))], timeout=100),
        "resend-after-the-time-out-taken": receiver_seed(
            [item(K.PART, 50, menu(0, 0)), item(K.RESEND, 2000, 0), item(K.PART, 50, menu(0, 1)),
             item(K.FINAL, 50, menu(0, 2))], timeout=100),
        "packet-in-flight-at-the-time-out": receiver_seed([item(K.FINAL, 90, menu(2, 7), cut=1)], timeout=100),
        "too-long": receiver_seed([item(K.MANY_PARTS, 10, 15)]),
        "part-of-another-code-type": receiver_seed([item(K.PART, 10, menu(0, 0)), item(K.FINAL, 40, menu(1, 2))]),
        "unreadable-line-never-quiet": receiver_seed([item(K.NOISE, 20, 5)] * 60, timeout=100),
        "reply-then-decode-behind-the-ack": receiver_seed([upc], reply=True, answer_after=0),
        "reply-decode-before-the-ack": receiver_seed([item(K.FINAL, 2, menu(2, 7))], reply=True, answer_after=1,
                                                     answer_gap=0),
        "reply-event-before-the-ack": receiver_seed([item(K.EVENT, 2, 9), upc], reply=True, answer_after=1),
        "reply-asks-again": receiver_seed([upc], reply=True, answer=2 | 0 << 2),
        "reply-asks-again-then-acknowledges": receiver_seed([item(K.ANSWER, 5, 0), upc], reply=True,
                                                            answer=2 | 0 << 2),
        "reply-asks-again-three-times": receiver_seed([item(K.ANSWER, 5, 3)] * 3, reply=True, answer=1),
        "reply-unknown": receiver_seed([upc], reply=True, answer=2 | 1 << 2),
        "reply-denied": receiver_seed([upc], reply=True, answer=2 | 2 << 2),
        "reply-no-answer": receiver_seed([item(K.EVENT, 20, 1)], reply=True, answer=1),
        "reply-answer-cut-short": receiver_seed([], reply=True, answer=3),
        "another-commands-reply-denies-a-decode": receiver_seed([item(K.FINAL, 2, menu(2, 7))], reply=True,
                                                                answer_after=1, answer_gap=0, other_command=True),
        "another-commands-reply-answers-a-resend-again": receiver_seed(
            [item(K.RESEND, 2, 0)], reply=True, answer_after=1, answer_gap=0, other_command=True,
            remembered=menu(2, 7)),
        "reply-of-many-parts-read-a-packet-at-a-time": receiver_seed(
            [item(K.MANY_PARTS, 2, 3)], reply=True, answer_after=0, answer_gap=2, reads_a_packet_at_most=True),
        "resend-of-an-answered-part-corrupted-then-asked-for-again": receiver_seed(
            [item(K.PART, 10, menu(0, 0)), item(K.CORRUPTED, 2000, menu(0, 0) | 0x20 | STATUS),
             item(K.RESEND, 60, 0), item(K.PART, 40, menu(0, 1)), item(K.FINAL, 40, menu(0, 2))]),
        # The engine's own answer is no resend: the refusal's wait goes on,
        # and the refusals for one packet are still counted.
        "engine-answer-after-a-refusal-then-the-resend": receiver_seed(
            [item(K.RAW, 10, 0x01), item(K.ANSWER, 90, 0), item(K.FINAL, 1400, menu(2, 7))]),
        "engine-answers-between-three-refusals": receiver_seed(
            [item(K.RAW, 10, 0x01), item(K.ANSWER, 90, 0), item(K.RAW, 10, 0x01), item(K.ANSWER, 90, 0),
             item(K.RAW, 10, 0x01), item(K.FINAL, 90, menu(2, 7))]),
        "reply-noise-then-ack": receiver_seed([item(K.NOISE, 2, 7), upc], reply=True, answer_after=1, answer_gap=0),
        "split-parts": receiver_seed([item(K.PART, 10, menu(0, 0), cut=3), item(K.PART, 40, menu(0, 1), cut=5),
                                      item(K.FINAL, 40, menu(0, 2), cut=7)]),
        "paced-at-1200-baud": receiver_seed(three, paced=True, baud=1200),
        "paced-at-115200-baud": receiver_seed(three, paced=True, baud=115200),
        "waits-for-the-rest": receiver_seed([item(K.PART, 10, menu(0, 0), cut=4), item(K.PIECE, 40, menu(2, 7)),
                                             item(K.RESEND, 120, 0)], waits_for_rest=True),
        "clock-wraps": receiver_seed([item(K.PART, 10, menu(0, 0)), item(K.FINAL, 3900, menu(0, 2))], wraps=True),
    }


def trigger_seed(items, settings=0x01, timeout=1000, prefix="", suffix="", remembered=0, answer=0,
                 answer_after=0, answer_gap=8):
    """Settings: bits 0-1 result type (0, 1, 2, 7), bit 2 no target window,
    bit 3 beep, bit 4 sound files, bit 5 the clipboard fails, bit 6 typing
    fails. The engine's items and start decode's answer as for the
    receiver."""
    prefix_units = prefix.encode("utf-16-le")
    suffix_units = suffix.encode("utf-16-le")
    head = bytes([settings, min(255, (timeout - 100) // 39), len(prefix_units) // 2, len(suffix_units) // 2,
                  remembered, answer | answer_after << 4, gap(answer_gap)])
    return head + prefix_units + suffix_units + b"".join(items)


def trigger_seeds():
    upc = item(K.FINAL, 10, menu(2, 7))
    three = [item(K.PART, 10, menu(0, 0)), item(K.PART, 40, menu(0, 1)), item(K.FINAL, 40, menu(0, 2))]
    beeps = 0x18
    return {
        "decode-typed": trigger_seed([upc], settings=0x01),
        "decode-by-message": trigger_seed([upc], settings=0x00),
        "decode-on-the-clipboard-with-affixes": trigger_seed([upc], settings=0x02, prefix="<", suffix="\r\n"),
        "clipboard-fails": trigger_seed([upc], settings=0x22 | beeps),
        "typing-fails": trigger_seed([upc], settings=0x41 | beeps),
        "result-type-7": trigger_seed([upc], settings=0x03),
        "message-without-target": trigger_seed([upc], settings=0x04),
        "longest-typed-long-affixes": trigger_seed([item(K.FINAL, 10, menu(0, 0))], settings=0x81 | beeps,
                                                   prefix="P" * 63, suffix="S\U0001F600" * 20),
        "three-parts-typed": trigger_seed(three),
        "part-resent-after-its-ack-was-lost": trigger_seed(three[:1] + [item(K.RESEND, 2000, 0)] + three[1:]),
        "corrupted-middle-part-then-its-resend": trigger_seed(
            [three[0], item(K.CORRUPTED, 40, menu(0, 1) | 0x20 | DATA), item(K.RESEND, 90, 0), three[2]]),
        "noise-byte-then-decode": trigger_seed([item(K.RAW, 10, 0x01), item(K.FINAL, 90, menu(2, 7))]),
        "piece-then-its-resend": trigger_seed([item(K.PIECE, 10, menu(2, 7)), item(K.RESEND, 80, 0)]),
        "three-unreadable-sendings": trigger_seed(
            [item(K.CORRUPTED, 10, menu(2, 7) | DATA)] + [item(K.CORRUPTED, 90, menu(2, 7) | DATA)] * 2,
            settings=0x01 | beeps),
        "event-then-decode": trigger_seed([item(K.EVENT, 10, 1), upc]),
        "last-scans-decode-resent-then-time-out": trigger_seed([item(K.RESEND, 10, 0)], settings=0x01 | beeps,
                                                                remembered=menu(2, 7)),
        "time-out-beeps": trigger_seed([], settings=0x01 | beeps, timeout=100),
        "decode-begun-past-the-time-out": trigger_seed([item(K.PART, 50, menu(0, 0))], timeout=100),
        "too-long": trigger_seed([item(K.MANY_PARTS, 10, 15)]),
        "part-of-another-code-type": trigger_seed([item(K.PART, 10, menu(0, 0)), item(K.FINAL, 40, menu(1, 2))]),
        "decode-before-the-ack": trigger_seed([item(K.FINAL, 2, menu(2, 7))], answer_after=1, answer_gap=0),
        "start-decode-unanswered": trigger_seed([upc], answer=1, settings=0x01 | beeps),
        "start-decode-asked-for-again": trigger_seed([upc], answer=2 | 0 << 2),
        "start-decode-denied": trigger_seed([upc], answer=2 | 2 << 2),
        "start-decode-asked-for-again-then-acknowledged": trigger_seed([item(K.ANSWER, 5, 0), upc],
                                                                       answer=2 | 0 << 2),
        "start-decode-answer-cut-short": trigger_seed([upc], answer=3),
        "decode-in-the-stop-decode-reply": trigger_seed([item(K.FINAL, 250, menu(2, 7))], answer=1),
    }


def write(folder, seeds):
    path = HERE / "corpus" / folder
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    for name, data in seeds.items():
        (path / name).write_bytes(data)


def main():
    frame = {}
    for name, line in LINES.items():
        frame[name] = frame_seed(line, [])
        frame[name + "-byte-by-byte"] = frame_seed(line[:31], [1] * 30) if len(line) > 31 else \
            frame_seed(line, [1] * (len(line) - 1))
    frame["upc-a-three-polls"] = frame_seed(UPC_A, [5, 7])
    frame["upc-a-cut-in-checksum"] = frame_seed(UPC_A, [12])
    frame["longest-two-polls"] = frame_seed(LONGEST, [100])
    frame["ack-and-decode"] = frame_seed(ACK + UPC_A, [6])
    frame["parts-1000-by-part"] = frame_seed(LINES["parts-1000"], [255] * 3 + [3])
    frame["parts-3900"] = frame_seed(decode_in_parts(0x1B, bytes(range(256)) * 15 + bytes(60)), [])
    parts = [decode(0x1C, THOUSAND[i:i + 250], 0x02 if i < 750 else 0) for i in range(0, 1000, 250)]
    frame["corrupted-part-dropped-then-resent"] = frame_seed(
        parts[0] + BAD + resent(parts[1]) + parts[2] + parts[3],
        [255, len(parts[0]) - 255, len(BAD)], drops=[3])
    frame["noise-dropped-then-decode"] = frame_seed(b"\x01\x02" + UPC_A, [2], drops=[1])
    frame["short-decode-dropped-then-decode"] = frame_seed(SHORT_DECODE + UPC_A, [6], drops=[1])
    frame["cut-mid-packet-dropped"] = frame_seed(UPC_A[:7] + UPC_A, [7], drops=[1])
    frame["resend-skipped"] = frame_seed(parts[0] + resent(parts[0]) + parts[1], [], skip=0x02)
    frame["short-decode-skipped"] = frame_seed(SHORT_DECODE + UPC_A, [], skip=0x01)
    write("frame", frame)

    write("trigger", trigger_seeds())
    write("receiver", receiver_seeds())


if __name__ == "__main__":
    main()
