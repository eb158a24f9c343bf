#!/usr/bin/env python3
"""Writes the seed inputs of the motion-JPEG fuzz targets:
fuzz_mjpeg_stream (byte 0: channel and read size, then the TCP stream),
fuzz_mjpeg_datagrams (16-bit length + datagram, repeated) and
fuzz_camera_login ("USER\\nPASSWORD")."""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def jpeg(payload=b"\xff\xd8" + b"\x42" * 60 + b"\xff\xd9", code=1, channel=1, quality=60,
         events=0, status=0, form=b"I", valid=1):
    header = b"JPEG" + form + struct.pack("<hhhI", code, quality, channel, len(payload))
    header += bytes([128, 128, 0, 0]) + struct.pack("<II", 1700000000, 0)
    header += bytes([status, events]) + struct.pack("<H", 0) + bytes([valid])
    assert len(header) == 32
    return header + payload


def ctrl(kind, name=b""):
    reply = bytearray(202)
    reply[0:4] = b"CTRL"
    reply[4] = kind
    at = 10 if kind == 3 else 134
    reply[at:at + len(name)] = name[:32]
    return bytes(reply)


def prop(kind, data):
    message = bytearray(23) + data
    message[0:4] = b"PROP"
    struct.pack_into("<H", message, 4, len(message))
    message[10] = kind
    return bytes(message)


def index(entries):
    return prop(1, struct.pack("<H", len(entries)) + b"".join(struct.pack("<HH", i, a) for i, a in entries))


def record(kind, control, items):
    data = struct.pack("<HB", control, len(items))
    for item in items:
        if isinstance(item, bytes):
            data += b"\x00" + bytes([len(item)]) + item + b"\x00"
        elif item is None:
            data += b"\xff"
        else:
            width, value = item
            data += bytes([width]) + value.to_bytes(width, "little")
    return prop(kind, data)


messages = [
    ctrl(3, b"Gate"), ctrl(4, b"Hall"), ctrl(2, b"none"), ctrl(ord("B")),
    index([(0x101, 1), (0x102, 2)]),
    record(2, 0x101, [b"Brightness", (1, 0), (1, 255)]),
    record(3, 0x102, [b"Title", None, (4, 7)]),
    jpeg(), jpeg(events=0x82), jpeg(code=3), jpeg(channel=2), jpeg(status=0x80),
    jpeg(form=b"B"), jpeg(quality=30, valid=1),
]
stream = b"".join(messages)
write("fuzz_mjpeg_stream", "session", b"\x00" + stream)
write("fuzz_mjpeg_stream", "small_reads_channel2", b"\x81" + stream)
write("fuzz_mjpeg_stream", "noise", b"\x00xyJCP\x00\x00\x00CATS\x00\x00PROP\x05\x00" + jpeg())


def chunks(number, message, size=8000):
    out = b""
    for offset in range(0, len(message), size):
        part = message[offset:offset + size]
        datagram = struct.pack("<IIII", number, len(message), offset, len(part)) + part
        out += struct.pack("<H", len(datagram)) + datagram
    return out


big = jpeg(payload=b"\xff\xd8" + bytes(range(256)) * 80 + b"\xff\xd9")
write("fuzz_mjpeg_datagrams", "session",
      b"".join(chunks(n + 1, m) for n, m in enumerate(messages)) + chunks(99, big))
write("fuzz_mjpeg_datagrams", "small_chunks", chunks(7, big, 1000))

write("fuzz_camera_login", "guest", b"guest\nguest")
write("fuzz_camera_login", "admin", b"admin\nqzvb")
write("fuzz_camera_login", "hex", b"admin\nED0112CC716F60C6" + b"0" * 28)
write("fuzz_camera_login", "long", b"admin\n" + b"x" * 31)
