#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_netlib_receive: byte 0 picks the session's
position (bit 0: logged in) and model (bits 1-2: R22C, R24C, other), the rest
is what the server sends."""
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_netlib_receive")
os.makedirs(out, exist_ok=True)


def prefix(tag, header, payload):
    return tag + struct.pack("<IIBHB", header, payload, 0, 0, 0)


def control(command, data=b""):
    return prefix(b"CTRL", 20, len(data)) + command + data


def info(model):
    block = bytearray(106)
    block[0:4] = model
    block[4] = 4
    return bytes(block)


def video(r24c, status=b"\x00\x00\x00\x00", frame=b"\x00\x00\x01\xb6" + b"\x55" * 40):
    header = 69 if r24c else 48
    h = bytearray(prefix(b"VIDE", header, len(frame)) + bytes(header - 16))
    h[16:20] = b"MP4S"
    struct.pack_into("<III", h, 20, 7, 100, 40000)
    h[32], h[33], h[34] = 2, ord("I"), 25
    struct.pack_into("<HHH", h, 36, 1000, 352, 288)
    h[44:48] = status
    return bytes(h) + frame


def audio(header_length=36):
    h = bytearray(prefix(b"AUDI", header_length, 256) + bytes(20))
    h[16:20] = b"IPCM"
    h[32], h[33] = 1, 4
    struct.pack_into("<H", h, 34, 8)
    return bytes(h) + b"\x11" * 256


seeds = {
    "login_r22c": b"\x00" + control(b"LSUC", info(b"R22C")) + video(False),
    "login_refused": b"\x00" + control(b"LFAI", b"OVMX"),
    "stream_r22c": b"\x01" + video(False, b"\x4f\x00\x00\x00") + audio() + control(b"EVNT", b"\x10"),
    "stream_r24c": b"\x03" + video(True, b"\x08\x48\x10\x40") + control(b"EVNT", b"\x08\x00\x40\x00"),
    "controls": b"\x01" + control(b"STYP", b"\x03") + control(b"ACK_") + control(b"EVBE")
    + control(b"EVEN") + control(b"SERI", b"P232" + struct.pack("<II", 3, 1) + b"abc"),
    "odd_lengths": b"\x01" + audio(40) + prefix(b"VIDE", 16, 10) + bytes(10)
    + prefix(b"JUNK", 16, 4) + b"zzzz",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(f"wrote {len(seeds)} seeds to {out}", file=sys.stderr)
