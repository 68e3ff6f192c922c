"""Writes pack.zip, the files the browser's demonstration reads: the shader pair under its own
name, as it lies in the run directory, and each face of the environment under the name the
program asks for ("../../Textures/Cubemaps/cm_left.tga"), the faces' place seen from there.

Usage: make_pack.py OUTPUT FILE... (files ending in .tga are faces, the rest shaders)
"""
import os
import sys
import zipfile


def member_name(path):
    base = os.path.basename(path)
    return "../../Textures/Cubemaps/" + base if base.endswith(".tga") else base


def main(argv):
    output, files = argv[1], argv[2:]
    temporary = output + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as pack:
        for path in files:
            info = zipfile.ZipInfo(member_name(path), date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                pack.writestr(info, source.read())
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
