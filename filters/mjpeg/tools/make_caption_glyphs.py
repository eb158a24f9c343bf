#!/usr/bin/env python3
"""Writes filters/mjpeg/caption_glyphs.cpp, the 8 x 16 caption glyph table,
from the 8 x 16 ISO-8859-1 bitmap font of Debian's xfonts-terminus package
(ter-u16n_iso-8859-1.pcf.gz). Run once when the table has to be made again:

    python3 filters/mjpeg/tools/make_caption_glyphs.py > filters/mjpeg/caption_glyphs.cpp

The font's copyright and licence go into the table's file with it.
"""
import gzip
import struct
import sys

FONT = "/usr/share/fonts/X11/misc/ter-u16n_iso-8859-1.pcf.gz"
COPYRIGHT = "/usr/share/doc/xfonts-terminus/copyright"

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_COMPRESSED_METRICS = 0x100


def tables(data):
    if data[:4] != b"\x01fcp":
        sys.exit("not a PCF font")
    (count,) = struct.unpack_from("<i", data, 4)
    found = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
        found[kind] = (fmt, offset)
    return found


def order(fmt):
    return ">" if fmt & 4 else "<"


def metrics(data, fmt, offset):
    e = order(fmt)
    out = []
    if fmt & PCF_COMPRESSED_METRICS:
        (n,) = struct.unpack_from(e + "h", data, offset + 4)
        for i in range(n):
            lb, rb, w, asc, desc = struct.unpack_from("5B", data, offset + 6 + 5 * i)
            out.append((lb - 0x80, rb - 0x80, w - 0x80, asc - 0x80, desc - 0x80))
    else:
        (n,) = struct.unpack_from(e + "i", data, offset + 4)
        for i in range(n):
            out.append(struct.unpack_from(e + "5h", data, offset + 8 + 12 * i))
    return out


def bitmaps(data, fmt, offset):
    e = order(fmt)
    (n,) = struct.unpack_from(e + "i", data, offset + 4)
    offsets = struct.unpack_from(e + "%di" % n, data, offset + 8)
    start = offset + 8 + 4 * n + 16
    pad = 1 << (fmt & 3)
    if not fmt & 8:
        sys.exit("bitmaps stored least significant bit first")
    return [start + o for o in offsets], pad


def encodings(data, fmt, offset):
    e = order(fmt)
    min2, max2, min1, max1, _default = struct.unpack_from(e + "5h", data, offset + 4)
    n = (max2 - min2 + 1) * (max1 - min1 + 1)
    indices = struct.unpack_from(e + "%dH" % n, data, offset + 14)
    glyph = {}
    for code in range(256):
        if min1 == 0 and max1 == 0 and min2 <= code <= max2:
            index = indices[code - min2]
            if index != 0xFFFF:
                glyph[code] = index
    return glyph


def main():
    data = gzip.open(FONT).read()
    t = tables(data)
    m = metrics(data, *t[PCF_METRICS])
    offsets, pad = bitmaps(data, *t[PCF_BITMAPS])
    codes = encodings(data, *t[PCF_BDF_ENCODINGS])
    rows = {}
    for code, index in codes.items():
        lb, rb, width, ascent, descent = m[index]
        if lb != 0 or rb != 8 or ascent + descent != 16:
            sys.exit("glyph %d is not an 8 x 16 cell" % code)
        at = offsets[index]
        rows[code] = [data[at + r * pad] for r in range(16)]

    licence = open(COPYRIGHT, encoding="utf-8").read()
    licence = licence[licence.index("Copyright (c)"):]
    out = sys.stdout
    out.write("// The caption glyphs: 256 characters of 8 x 16 pixels, one byte a row from\n")
    out.write("// the top, most significant bit leftmost, by ISO-8859-1 code. Made by\n")
    out.write("// tools/make_caption_glyphs.py from a bitmap font whose copyright and\n")
    out.write("// licence follow; codes the font leaves out are blank.\n//\n")
    for line in licence.rstrip().splitlines():
        out.write(("// " + line).rstrip() + "\n")
    out.write('\n#include "filters/mjpeg/caption_glyphs.h"\n\n')
    out.write("namespace vtl::mjpeg {\n\n")
    out.write("// clang-format off\n")
    out.write("const std::array<std::array<uint8_t, kGlyphHeight>, 256> kCaptionGlyphs = {{\n")
    for code in range(256):
        r = rows.get(code, [0] * 16)
        out.write("    {{" + ", ".join("0x%02X" % b for b in r) + "}},  // %d\n" % code)
    out.write("}};\n// clang-format on\n\n}  // namespace vtl::mjpeg\n")


main()
