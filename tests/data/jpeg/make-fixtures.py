#!/usr/bin/env python3
"""Writes the JPEG fixtures of this directory with ImageMagick's convert.

bands*.jpg: 24 x 16, the top 8 rows one colour and the bottom 8 another, so that which row
comes first is plain despite the loss. picture*.jpg: 32 x 48 of varied content, for cutting
and damaging. odd.jpg: 21 x 13 with 4:2:0 sampling, a size that is not a whole number of
blocks. rgb.jpg: the bands stored in the RGB colour space rather than YCbCr. Restart markers
and the RGB colour space need libjpeg-turbo's own tools (Debian's libjpeg-turbo-progs).
Run from this directory: ./make-fixtures.py
"""
import subprocess

TOP, BOTTOM = (220, 40, 30), (30, 50, 210)
GREY_TOP, GREY_BOTTOM = 200, 60


def ppm(width, height, colour):
    body = bytes(v for y in range(height) for x in range(width) for v in colour(x, y))
    return b"P6\n%d %d\n255\n" % (width, height) + body


def convert(source, out, *options):
    subprocess.run(["convert", "ppm:-", "-strip", *options, out], input=source, check=True)


bands = ppm(24, 16, lambda x, y: TOP if y < 8 else BOTTOM)
grey_bands = ppm(24, 16, lambda x, y: (GREY_TOP,) * 3 if y < 8 else (GREY_BOTTOM,) * 3)
picture = ppm(32, 48, lambda x, y: ((x * 8 + y) & 255, (x * y * 3) & 255, (y * 5 + x * x) & 255))
odd = ppm(21, 13, lambda x, y: (x * 12, y * 19, 128))

convert(bands, "bands.jpg", "-quality", "95", "-sampling-factor", "1x1")
convert(bands, "bands-progressive.jpg", "-quality", "95", "-sampling-factor", "1x1",
        "-interlace", "Plane")
convert(grey_bands, "grey.jpg", "-quality", "95", "-colorspace", "Gray", "-type", "Grayscale")
convert(bands, "cmyk.jpg", "-quality", "95", "-colorspace", "CMYK")
convert(odd, "odd.jpg", "-quality", "90", "-sampling-factor", "2x2")
convert(picture, "picture.jpg", "-quality", "90", "-sampling-factor", "2x2")
convert(picture, "picture-progressive.jpg", "-quality", "90", "-sampling-factor", "2x2",
        "-interlace", "Plane")
with open("picture-restart.jpg", "wb") as out:
    subprocess.run(["jpegtran", "-restart", "1B", "picture.jpg"], stdout=out, check=True)
subprocess.run(["cjpeg", "-rgb", "-quality", "95", "-sample", "1x1", "-outfile", "rgb.jpg"],
               input=bands, check=True)

# cmyk-adobe.jpg: the bands as CMYK (black 0) through Python's PIL, which stores the inks
# inverted under an Adobe APP14 marker (transform 0), as Adobe's own programs do. Run with
# Debian's /usr/bin/python3 (python3-pil).
try:
    from PIL import Image
except ImportError:
    Image = None
if Image:
    image = Image.new("RGB", (24, 16))
    for y in range(16):
        for x in range(24):
            image.putpixel((x, y), TOP if y < 8 else BOTTOM)
    image.convert("CMYK").save("cmyk-adobe.jpg", quality=95, subsampling=0)
