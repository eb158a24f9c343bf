#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_audio_receive: byte 0 (bit 0: TCP, then
the read size), then the TCP stream or 16-bit length + datagram pairs."""
import os
import struct

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_audio_receive")


def audio(sequence, payload, claimed=None, tag=b"G7231"):
    length = len(payload) if claimed is None else claimed
    header = tag + bytes(6) + struct.pack("<II", length, sequence)
    header += struct.pack("<II", 1700000000, sequence * 30000 % 1000000) + bytes(32 - 27)
    assert len(header) == 32
    return header + payload


def reply(kind, volume=0):
    r = bytearray(32)
    r[0:6] = b"ACTRL" + bytes([kind])
    r[9:11] = struct.pack("<h", volume)
    return bytes(r)


messages = [audio(1, b"\x11" * 256), audio(2, b"\x22" * 32), audio(6, b"\x33" * 64),
            reply(1, -5), audio(3, b"\x44" * 40), audio(4, b"\x55" * 64, claimed=300),
            reply(ord("M")), audio(1000000, b"\x66" * 96), reply(ord("A"))]
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "udp"), "wb") as f:
    f.write(b"\x00" + b"".join(struct.pack("<H", len(m)) + m for m in messages))
with open(os.path.join(folder, "tcp"), "wb") as f:
    f.write(b"\x0b" + b"noise" + b"".join(messages))
