#!/bin/sh
# Writes the archives of this directory with real tools: Info-ZIP's zip (Debian's zip
# package) and Python's zipfile. The tests expect exactly the contents written here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p Shaders Textures
printf 'void main()\n{\n    gl_FragColor = vec4(0.2, 0.4, 0.8, 0.5);\n}\n' > Shaders/Glass.fsh
printf 'void main()\n{\n    gl_FragColor = vec4(0.2, 0.4, 0.8, 0.5);\n}\n' >> Shaders/Glass.fsh
printf '\000\000\002\000\000\000\000\000\000\000\000\000\002\000\001\000\030\000\377\000\000\000\377\000' > Textures/Wall.TGA
: > empty.txt
touch -d '2020-01-02 03:04:05' Shaders/Glass.fsh Textures/Wall.TGA empty.txt Shaders Textures

# Deflated text, a stored picture (-n keeps .TGA uncompressed), an empty file, directory
# entries, extra fields of different lengths in local and central headers, an archive comment.
rm -f "$here/infozip.zip" "$here/infozip-encrypted.zip"
zip -q -X- -n .TGA -z "$here/infozip.zip" Shaders/ Shaders/Glass.fsh Textures/ Textures/Wall.TGA empty.txt <<'COMMENT'
A texture pack written by Info-ZIP.
COMMENT
zip -q -P secret "$here/infozip-encrypted.zip" Shaders/Glass.fsh

# Written to a stream that cannot seek, so every member has a data descriptor (flag bit 3)
# and its sizes only in the central header; a UTF-8 name, file comments, an archive comment.
python3 - "$here/python.zip" <<'PYTHON'
import sys, zipfile

class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()

stamp = (2020, 1, 2, 3, 4, 6)
with open(sys.argv[1], "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w") as archive:
        def add(name, data, method, comment=b""):
            info = zipfile.ZipInfo(name, stamp)
            info.compress_type = method
            info.comment = comment
            archive.writestr(info, data)
        add("Shaders/Glass.vsh", b"void main()\n{\n    gl_Position = ftransform();\n}\n" * 4,
            zipfile.ZIP_DEFLATED, b"the vertex shader")
        add("Textures/Caf\u00e9.txt", "Caf\u00e9 au lait\n".encode(), zipfile.ZIP_STORED)
        add("Empty.bin", b"", zipfile.ZIP_DEFLATED, b"nothing inside")
        archive.comment = b"Written by Python's zipfile."
PYTHON

# ZIP64 as zip writes it to a stream (zip - -): the local header's sizes sit in a ZIP64 extra
# field, and a ZIP64 end record and locator precede the end record, although every size is
# small. The member is named "-".
rm -f "$here/zip64-stream.zip"
printf 'read from standard input\n' | zip -q - - > "$here/zip64-stream.zip"

# ZIP64 forced (zip -fz): central headers keep the uncompressed size in a ZIP64 extra field,
# and the end record marks its directory offset as kept in the ZIP64 end record.
rm -f "$here/zip64-forced.zip"
seq 1 2000 > numbers.txt
touch -d '2020-01-02 03:04:05' numbers.txt
zip -q -X -fz "$here/zip64-forced.zip" Shaders/Glass.fsh numbers.txt

# Padding as aligning tools leave it: 100 zero bytes between two members' data and the next
# local header, local headers whose extra fields are zero bytes (zipalign's padding, of 3 and
# of 6 bytes), 64 zero bytes between the central directory and the end record; a directory
# entry, a directory that only a member's name passes through, and a Unix symbolic link.
rm -f "$here/padded.zip"
/usr/bin/python3 - "$here/padded.zip" <<'PYTHON'
import sys, zipfile
with open(sys.argv[1], "wb") as out:
    with zipfile.ZipFile(out, "w") as archive:
        first = zipfile.ZipInfo("Shaders/Glass.fsh", (2020, 1, 2, 3, 4, 6))
        first.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(first, "void main() {}\n" * 4)
        out.write(b"\0" * 100)
        aligned = zipfile.ZipInfo("Textures/Wall.TGA", (2020, 1, 2, 3, 4, 6))
        aligned.extra = b"\0" * 3
        archive.writestr(aligned, b"wall")
        archive.writestr(zipfile.ZipInfo("Empty/", (2020, 1, 2, 3, 4, 6)), b"")
        link = zipfile.ZipInfo("Textures/Link.TGA", (2020, 1, 2, 3, 4, 6))
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        link.extra = b"\0" * 6
        archive.writestr(link, b"Wall.TGA")
with open(sys.argv[1], "rb") as archive:
    data = archive.read()
end = data.rfind(b"PK\x05\x06")
with open(sys.argv[1], "wb") as archive:
    archive.write(data[:end] + b"\0" * 64 + data[end:])
PYTHON
