#!/usr/bin/env python3
"""Writes the PNG fixtures of this directory with ImageMagick's convert.

Every picture is 13 x 7 and follows a formula of (x, y), x from the left and y from the
top, that PngLoaderTest.cpp repeats to know each pixel exactly. The sources go to convert
as PAM files; tRNS chunks are added afterwards, since convert chooses its own transparency
encoding. Each result's IHDR is checked to have the intended depth, colour type and
interlace method. Run from this directory: ./make-fixtures.py
"""
import struct
import subprocess
import sys
import zlib

W, H = 13, 7


def grey(depth, x, y):
    if depth == 8:
        return (x * 19 + y * 41) & 255
    if depth == 16:
        return (x * 4099 + y * 9173 + 255) & 0xFFFF
    levels = 1 << depth
    return (x + 2 * y) % levels * 255 // (levels - 1)


def rgb(depth, x, y):
    if depth == 8:
        return ((x * 19 + y) & 255, (y * 36 + x) & 255, (x * y * 7) & 255)
    return ((x * 4099 + y * 301 + 17) & 0xFFFF, (y * 9173 + x * 77) & 0xFFFF,
            (x * y * 1031 + 40000) & 0xFFFF)


def alpha(depth, x, y):
    if depth == 8:
        return (x * y * 11 + 40) & 255
    return (x * y * 2113 + 3000) & 0xFFFF


def palette_colour(k):
    return ((k * 37) & 255, (k * 91) & 255, (k * 53 + 11) & 255)


def palette_index(depth, x, y):
    if depth == 8:
        return (x * 19 + y * 41) & 255
    return (x + 2 * y) % (1 << depth)


def pam(tuple_type, depth, pixels):
    channels = len(pixels[0])
    maxval = 65535 if depth == 16 else 255
    header = ("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
              % (W, H, channels, maxval, tuple_type)).encode()
    fmt = ">H" if depth == 16 else "B"
    body = b"".join(struct.pack(fmt, v) for p in pixels for v in p)
    return header + body


def picture(kind, depth):
    out = []
    for y in range(H):
        for x in range(W):
            if kind == "grey":
                out.append((grey(depth, x, y),))
            elif kind == "greyalpha":
                out.append((grey(depth, x, y), alpha(depth, x, y)))
            elif kind == "rgb":
                out.append(rgb(depth, x, y))
            elif kind == "rgba":
                out.append(rgb(depth, x, y) + (alpha(depth, x, y),))
            elif kind == "palette":
                out.append(palette_colour(palette_index(depth, x, y)))
    return out


TUPLE_TYPES = {"grey": "GRAYSCALE", "greyalpha": "GRAYSCALE_ALPHA", "rgb": "RGB",
               "rgba": "RGB_ALPHA", "palette": "RGB"}
COLOUR_TYPES = {"grey": 0, "rgb": 2, "palette": 3, "greyalpha": 4, "rgba": 6}


def chunks(png):
    pos = 8
    while pos < len(png):
        length, = struct.unpack(">I", png[pos:pos + 4])
        yield png[pos + 4:pos + 8], pos, pos + 12 + length
        pos += 12 + length


def insert_before_idat(png, name, body):
    chunk = struct.pack(">I", len(body)) + name + body
    chunk += struct.pack(">I", zlib.crc32(name + body) & 0xFFFFFFFF)
    for chunk_name, start, _ in chunks(png):
        if chunk_name == b"IDAT":
            return png[:start] + chunk + png[start:]
    sys.exit("no IDAT")


def make(name, kind, depth, interlaced=False, trns=None):
    # Palette sources carry their colours; convert numbers the palette itself.
    source_depth = 8 if kind == "palette" else depth
    source = pam(TUPLE_TYPES[kind], source_depth, picture(kind, depth))
    args = ["convert", "pam:-", "-strip",
            "-define", "png:color-type=%d" % COLOUR_TYPES[kind],
            "-define", "png:bit-depth=%d" % depth,
            "-define", "png:exclude-chunks=all",
            "-interlace", "PNG" if interlaced else "None", "png:-"]
    png = subprocess.run(args, input=source, stdout=subprocess.PIPE, check=True).stdout
    if trns is not None:
        png = insert_before_idat(png, b"tRNS", trns(png))
    ihdr = png[16:29]
    got = (ihdr[8], ihdr[9], ihdr[12])
    want = (depth, COLOUR_TYPES[kind], 1 if interlaced else 0)
    if struct.unpack(">II", ihdr[:8]) != (W, H) or got != want:
        sys.exit("%s: IHDR depth, type, interlace %s, wanted %s" % (name, got, want))
    names = [n for n, _, _ in chunks(png)]
    if (trns is not None) != (b"tRNS" in names):
        sys.exit("%s: tRNS presence is wrong (%s)" % (name, names))
    with open(name, "wb") as f:
        f.write(png)


def palette_alphas(png):
    # Every entry opaque but the first two, whatever order convert chose for them.
    for chunk_name, start, end in chunks(png):
        if chunk_name == b"PLTE":
            entries = (end - start - 12) // 3
            return bytes([128, 0] + [255] * (entries - 2))
    sys.exit("no PLTE")


for depth in (1, 2, 4, 8, 16):
    make("grey%d.png" % depth, "grey", depth)
for depth in (1, 2, 4, 8):
    make("palette%d.png" % depth, "palette", depth)
for depth in (8, 16):
    make("rgb%d.png" % depth, "rgb", depth)
    make("rgba%d.png" % depth, "rgba", depth)
    make("greyalpha%d.png" % depth, "greyalpha", depth)

make("grey1-interlaced.png", "grey", 1, interlaced=True)
make("grey16-interlaced.png", "grey", 16, interlaced=True)
make("palette2-interlaced.png", "palette", 2, interlaced=True)
make("rgb8-interlaced.png", "rgb", 8, interlaced=True)
make("rgba8-interlaced.png", "rgba", 8, interlaced=True)
make("greyalpha16-interlaced.png", "greyalpha", 16, interlaced=True)

# tRNS: a transparent grey value (that of pixel (1, 0)), a transparent colour (pixel (0, 0)),
# and alphas for palette entries.
make("grey8-trns.png", "grey", 8, trns=lambda png: struct.pack(">H", grey(8, 1, 0)))
make("rgb8-trns.png", "rgb", 8, trns=lambda png: struct.pack(">HHH", *rgb(8, 0, 0)))
make("palette4-trns.png", "palette", 4, trns=palette_alphas)
make("palette1-trns.png", "palette", 1, trns=palette_alphas)
