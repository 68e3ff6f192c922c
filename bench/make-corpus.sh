#!/usr/bin/env bash
# Makes the benchmark's corpus in the given folder: one 1024 x 1024 picture with alpha from
# ImageMagick's plasma:fractal with fixed seeds, written in every format and variant the
# benchmark decodes, and two ZIP archives. Files already made are kept; delete the folder to
# make them again. Every file is the same on every run (no time stamps are written).
set -euo pipefail
OUT=${1:?usage: make-corpus.sh FOLDER}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
cd "$OUT"

# The picture: colour from one plasma, alpha from another, both seeded.
if [ ! -f source.png ]; then
  convert -size 1024x1024 -seed 4242 plasma:fractal \
    \( -size 1024x1024 -seed 1717 plasma:fractal -colorspace Gray \) \
    -alpha off -compose CopyOpacity -composite -depth 8 -define png:exclude-chunks=date,time \
    PNG32:source.png
fi

make() {  # make FILE CONVERT-ARGUMENTS...
  local file=$1
  shift
  [ -f "$file" ] || convert source.png "$@"
}
make tga24.tga -alpha off -type TrueColor -compress None tga24.tga
make tga32.tga -type TrueColorAlpha -compress None tga32.tga
make tga24-rle.tga -alpha off -type TrueColor -compress RLE tga24-rle.tga
make tga32-rle.tga -type TrueColorAlpha -compress RLE tga32-rle.tga
make bmp24.bmp -alpha off -type TrueColor -compress None BMP3:bmp24.bmp
make bmp8.bmp -alpha off +dither -colors 256 -type Palette -compress None BMP3:bmp8.bmp
make bmp8-rle.bmp -alpha off +dither -colors 256 -type Palette -compress RLE BMP3:bmp8-rle.bmp
make rgb.png -alpha off -define png:exclude-chunks=date,time PNG24:rgb.png
make rgba.png -define png:exclude-chunks=date,time PNG32:rgba.png
make q90-420.jpg -alpha off -quality 90 -sampling-factor 2x2 q90-420.jpg
make q90-444.jpg -alpha off -quality 90 -sampling-factor 1x1 q90-444.jpg
make rgbe.hdr -alpha off rgbe.hdr
make rgb.ppm -alpha off ppm:rgb.ppm
make rgb16.ppm -alpha off -depth 16 ppm:rgb16.ppm
make grey.pgm -alpha off -colorspace Gray pgm:grey.pgm
make rgb.gif -alpha off +dither -colors 256 rgb.gif
make rgb-rle.psd -alpha off -compress RLE rgb-rle.psd
make rgb16.psd -alpha off -depth 16 -compress None rgb16.psd
make dxt1.dds -alpha off -define dds:compression=dxt1 -define dds:mipmaps=10 dxt1.dds
make dxt5.dds -define dds:compression=dxt5 -define dds:mipmaps=10 dxt5.dds

# Block-compressed pictures of one level for the block decoder: BC1 and BC3 from ImageMagick,
# BC2, BC4 and BC5 from NVIDIA Texture Tools (ImageMagick 6 writes DXT5 when asked for DXT3);
# BC6H and BC7 are seeded random blocks spread evenly over every mode (no Debian tool writes
# them).
make bc1.dds -alpha off -define dds:compression=dxt1 -define dds:mipmaps=0 bc1.dds
make bc3.dds -define dds:compression=dxt5 -define dds:mipmaps=0 bc3.dds
for format in bc2 bc4 bc5; do
  [ -f $format.dds ] || nvcompress -alpha -nomips -nocuda -$format source.png $format.dds >/dev/null
done
if [ ! -f bc6h.dds ] || [ ! -f bc7.dds ]; then
  python3 - <<'PY'
import random
import struct


def dds(name, size, blocks, dxgi):
    """Writes one level of size x size texels of blocks with the DX10 header."""
    pixel_format = struct.pack("<II4s5I", 32, 0x4, b"DX10", 0, 0, 0, 0, 0)
    header = struct.pack("<7I44x", 124, 0x81007, size, size, len(blocks), 0, 0)
    header += pixel_format + struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    extra = struct.pack("<5I", dxgi, 3, 0, 1, 0)
    with open(name, "wb") as out:
        out.write(b"DDS " + header + extra + blocks)


def random_blocks(count, modes, low_bits):
    """count blocks of seeded random bytes, block i of mode modes[i % len(modes)]."""
    blocks = bytearray(random.getrandbits(8) for _ in range(16 * count))
    for i in range(count):
        mode, mask = modes[i % len(modes)], low_bits(modes[i % len(modes)])
        blocks[16 * i] = (blocks[16 * i] & ~mask & 0xFF) | mode
    return bytes(blocks)


size = 1024
count = (size // 4) ** 2
random.seed(1616)
bc7_modes = [1 << mode for mode in range(8)]
dds("bc7.dds", size, random_blocks(count, bc7_modes, lambda bits: 2 * bits - 1), 98)
bc6_modes = [0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15]
dds("bc6h.dds", size, random_blocks(count, bc6_modes, lambda mode: 3 if mode < 2 else 31), 95)
PY
fi

# The archives: 1000 deflated members of 4 KiB each, cut from the picture's pixels, and one
# with a 16 MiB member deflated and a 16 MiB member stored (a 2048 x 2048 plasma, RGBA).
if [ ! -f members.zip ] || [ ! -f big.zip ]; then
  [ -f big.rgba ] || convert -size 2048x2048 -seed 9090 plasma:fractal -alpha on -depth 8 RGBA:big.rgba
  python3 - <<'PY'
import subprocess
import zipfile

raw = subprocess.run(["convert", "source.png", "-depth", "8", "RGBA:-"],
                     check=True, capture_output=True).stdout
stamp = (2020, 1, 1, 0, 0, 0)
with zipfile.ZipFile("members.zip", "w") as archive:
    for i in range(1000):
        info = zipfile.ZipInfo("m%04d.bin" % i, stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, raw[i * 4096:(i + 1) * 4096])
big = open("big.rgba", "rb").read()
assert len(big) == 16 << 20
with zipfile.ZipFile("big.zip", "w") as archive:
    for name, method in (("deflated.bin", zipfile.ZIP_DEFLATED), ("stored.bin", zipfile.ZIP_STORED)):
        info = zipfile.ZipInfo(name, stamp)
        info.compress_type = method
        archive.writestr(info, big)
PY
fi
# The whole-process cases (bench/processes.py): a 4096 x 4096 plasma as 24-bit TGA and BMP, and
# an archive of a 64 MiB member (4096 x 4096 RGBA) deflated and the same member stored.
if [ ! -f big24.tga ] || [ ! -f big24.bmp ]; then
  [ -f big4k.png ] || convert -size 4096x4096 -seed 5151 plasma:fractal -alpha off -depth 8 \
    -define png:exclude-chunks=date,time PNG24:big4k.png
  [ -f big24.tga ] || convert big4k.png -type TrueColor -compress None big24.tga
  [ -f big24.bmp ] || convert big4k.png -type TrueColor -compress None BMP3:big24.bmp
fi
if [ ! -f big64.zip ]; then
  [ -f big64.rgba ] || convert -size 4096x4096 -seed 6262 plasma:fractal -alpha on -depth 8 RGBA:big64.rgba
  python3 - <<'PY'
import zipfile

big = open("big64.rgba", "rb").read()
assert len(big) == 64 << 20
with zipfile.ZipFile("big64.zip", "w") as archive:
    for name, method in (("deflated.bin", zipfile.ZIP_DEFLATED), ("stored.bin", zipfile.ZIP_STORED)):
        info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
        info.compress_type = method
        archive.writestr(info, big)
PY
fi
# The small whole-process cases, where start-up is most of the cost: a 256 x 256 TGA 24 (the
# picture scaled down) and an archive of one 1 KiB deflated member cut from its pixels.
make small24.tga -alpha off -resize 256x256 -type TrueColor -compress None small24.tga
if [ ! -f small.zip ]; then
  python3 - <<'PY'
import subprocess
import zipfile

raw = subprocess.run(["convert", "source.png", "-depth", "8", "RGBA:-"],
                     check=True, capture_output=True).stdout
with zipfile.ZipFile("small.zip", "w") as archive:
    info = zipfile.ZipInfo("m1k.bin", (2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, raw[:1024])
PY
fi
# An archive of 1,000,000 members (stored, 16 bytes each, in 1,000 folders) for the cases of
# archives that scale: one member found among them, and the whole list.
if [ ! -f million.zip ]; then
  python3 - <<'PY'
import zipfile

with zipfile.ZipFile("million.zip", "w") as archive:
    for i in range(1000000):
        info = zipfile.ZipInfo("d%03d/m%07d.bin" % (i // 1000, i), (2020, 1, 1, 0, 0, 0))
        archive.writestr(info, b"member %07d...\n" % i)
PY
fi
# An archive of one 1 GiB member, deflated and stored (a 4096 x 4096 plasma, RGBA, 16 times
# over), for cat's bounded copy.
if [ ! -f big1g.zip ]; then
  [ -f big64.rgba ] || convert -size 4096x4096 -seed 6262 plasma:fractal -alpha on -depth 8 RGBA:big64.rgba
  python3 - <<'PY'
import zipfile

big = open("big64.rgba", "rb").read()
with zipfile.ZipFile("big1g.zip", "w", compresslevel=1) as archive:
    for name, method in (("deflated.bin", zipfile.ZIP_DEFLATED), ("stored.bin", zipfile.ZIP_STORED)):
        info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
        info.compress_type = method
        with archive.open(info, "w", force_zip64=True) as member:
            for _ in range(16):
                member.write(big)
PY
fi
ls -l "$OUT"
