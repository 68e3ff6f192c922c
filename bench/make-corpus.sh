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
make dxt1.dds -alpha off -define dds:compression=dxt1 -define dds:mipmaps=10 dxt1.dds
make dxt5.dds -define dds:compression=dxt5 -define dds:mipmaps=10 dxt5.dds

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
ls -l "$OUT"
