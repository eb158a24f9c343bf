#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_lumo_answer: byte 0 picks the family the
answer arrived over (bit 0: IPv6), the rest is the answer datagram, built the
way a device builds it (and the way the simulator's discovery answers do)."""
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_lumo_answer")
os.makedirs(out, exist_ok=True)


def answer(name=b"cam1", second=b"unit-cam1", model=4, version=2, flags=0, extra=b"",
           address=12, after=b"", options=b"\x01\x02\xaa\xbb\x02\x01\x01", delta=0):
    body = bytes([model]) + b"\x01\x02\x03\x04\x05\x06\x85" + bytes([flags])
    body += bytes([len(name)]) + name + bytes([len(second)]) + second
    if flags & 1:
        body += bytes([len(extra)]) + extra
    body += bytes(address) + after + options
    length = 8 + len(body) + delta
    return b"LUMO" + bytes([version]) + struct.pack("<H", length & 0xFFFF) + b"\x05" + body


ipv4, ipv6 = b"\x00", b"\x01"
seeds = {
    "search_ipv4": ipv4 + answer(),
    "search_ipv6": ipv6 + answer(address=76),
    "streamer_r24c": ipv4 + answer(b"R24C", b"unit-R24C", model=7, options=b"\x02\x01\x00"),
    "extra_blocks": ipv4 + answer(flags=0x13, extra=b"xyz", address=16,
                                  after=b"\x01a\x01b\x01c" + bytes(9) + b"\x00"),
    "extra_ipv6": ipv6 + answer(flags=0x11, extra=b"xyz", address=76, after=b"\x00"),
    "length_one_less": ipv4 + answer(delta=-1),
    "long_name": ipv4 + answer(name=b"N" * 40, second=b"S" * 200),
    "version1_options": ipv4 + answer(version=1),
    "past_the_end": ipv4 + answer(options=b"\x02\x01\x01\x09\x05\x00"),
    "many_options": ipv4 + answer(options=b"\x09\x01\x00" * 999 + b"\x02\x01\x01"),
    "empty_audio_option": ipv6 + answer(address=76, options=b"\x02\x00"),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(f"wrote {len(seeds)} seeds to {out}", file=sys.stderr)
