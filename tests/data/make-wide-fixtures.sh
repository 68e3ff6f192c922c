#!/bin/sh
# Writes the HDR, PFM, Netpbm, GIF and PSD fixtures from small pictures given here as PAM
# files (4 x 3 colour, 4 x 3 colour with alpha, 16 x 2 colour), with Debian's ImageMagick and netpbm.
# The tests compare each decode with the pictures' samples. Run from tests/data.
set -e
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
# Sample (x, y), y from the top: red 60 x + 15, green 100 y + 20, blue 255 - 50 x - 30 y;
# alpha 255 - 40 x - 60 y.
python3 - "$src" <<'PY'
import sys
d = sys.argv[1]
def px(x, y):
    return (60 * x + 15, 100 * y + 20, 255 - 50 * x - 30 * y, 255 - 40 * x - 60 * y)
rows = [[px(x, y) for x in range(4)] for y in range(3)]
with open(d + "/rgb.pam", "wb") as f:
    f.write(b"P7\nWIDTH 4\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n")
    f.write(bytes(c for row in rows for p in row for c in p[:3]))
with open(d + "/rgba.pam", "wb") as f:
    f.write(b"P7\nWIDTH 4\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
    f.write(bytes(c for row in rows for p in row for c in p))
# A 16 x 2 picture, wide enough for run-length scanlines: red 16 x, green 40 + 100 y, blue 200.
with open(d + "/wide.pam", "wb") as f:
    f.write(b"P7\nWIDTH 16\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n")
    f.write(bytes(c for y in range(2) for x in range(16) for c in (16 * x, 40 + 100 * y, 200)))
PY
im() { convert "$@"; }
im "$src/wide.pam" -compress RLE hdr/wide-rle.hdr
im "$src/rgb.pam" -compress None hdr/rgb-flat.hdr
im "$src/rgb.pam" -endian LSB pfm/rgb-lsb.pfm
im "$src/rgb.pam" -endian MSB pfm/rgb-msb.pfm
im "$src/rgb.pam" -colorspace Gray -endian LSB pfm/grey-lsb.pfm
im "$src/rgb.pam" -compress None ppm:pnm/rgb-plain.ppm
im "$src/rgb.pam" ppm:pnm/rgb-raw.ppm
im "$src/rgb.pam" -depth 16 ppm:pnm/rgb-raw16.ppm
im "$src/rgb.pam" -colorspace Gray pgm:pnm/grey-raw.pgm
im "$src/rgb.pam" -colorspace Gray -compress None pgm:pnm/grey-plain.pgm
pamdepth 1000 "$src/rgb.pam" | pamtopnm > pnm/rgb-max1000.ppm
pamtopnm -plain "$src/rgb.pam" | pnmtopnm -plain 2>/dev/null > pnm/rgb-netpbm-plain.ppm || pamtopnm -plain "$src/rgb.pam" > pnm/rgb-netpbm-plain.ppm
cp "$src/rgba.pam" pnm/rgba.pam
im "$src/rgb.pam" -colorspace Gray -threshold 50% pbm:pnm/bits-raw.pbm
im "$src/rgb.pam" -colorspace Gray -threshold 50% -compress None pbm:pnm/bits-plain.pbm
im "$src/rgb.pam" gif/rgb.gif
# Nine rows, so that every pass of the interlace has rows; the plain file is its reference.
im "$src/rgb.pam" -sample 4x9! gif/tall.gif
im "$src/rgb.pam" -sample 4x9! -interlace GIF gif/tall-interlaced.gif
im "$src/rgba.pam" -channel A -threshold 50% +channel gif/rgba.gif
im "$src/rgb.pam" -compress RLE psd/rgb-rle.psd
im "$src/rgb.pam" -compress None psd/rgb-raw.psd
im "$src/rgba.pam" -compress RLE psd/rgba-rle.psd
im "$src/rgb.pam" -depth 16 -compress RLE psd/rgb16-rle.psd
im "$src/rgb.pam" -colorspace Gray -compress RLE psd/grey-rle.psd
im "$src/rgb.pam" -colorspace CMYK -compress None psd/cmyk-raw.psd
