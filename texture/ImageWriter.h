#pragma once

#include <vector>

namespace vitrel {

// Which row of the pixels given comes first: the top one (as files and people read images)
// or the bottom one (as the GL reads a framebuffer and as Texture holds most images).
enum class RowOrder { topFirst, bottomFirst };

// Pixels to be written, borrowed from the caller: height rows of width * components samples,
// tightly packed, in the order of `order`. A sample is one byte when bitsPerChannel is 8, and
// two bytes in the machine's byte order when it is 16 (which only PNG takes). One component is
// grey, two grey and alpha, three red, green and blue, four the same with alpha.
struct PixelRows {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int components = 0;
    RowOrder order = RowOrder::topFirst;
    int bitsPerChannel = 8;
};

// The file formats the framework writes.
enum class ImageFileFormat { png, tga };

// Returns the format a file name asks for: PNG when it ends in ".png" in any case, else TGA.
ImageFileFormat imageFileFormatFor(const char* fileName);

// Tells whether an uncompressed TGA file can hold an image of this size (at most 65535
// pixels a side).
bool fitsTga(int width, int height);

// Encodes a non-interlaced PNG file of 8 or 16 bits a channel (as the rows have them) into
// file (replacing what it held): colour type 0 for 1 component, 4 for 2, 2 for 3 and 6 for 4. Returns false, file empty and the reason in
// lastError(), when the rows are not a shape PNG holds or libpng refuses them.
bool encodePng(const PixelRows& rows, std::vector<unsigned char>& file);

// Encodes an uncompressed TGA file into file (replacing what it held): greyscale (type 3) of
// 8 bits for 1 component and of 16 bits (grey, then 8 alpha bits) for 2, true colour (type 2)
// of 24 bits for 3 and 32 bits with 8 alpha bits for 4, stored bottom row first. Returns
// false, file empty and the reason in lastError(), when the rows are not a shape TGA holds
// (16-bit channels among them).
bool encodeTga(const PixelRows& rows, std::vector<unsigned char>& file);

// Encodes the rows in the format given and writes them as fileName, used as given without the
// framework's path handling; an existing file of that name is replaced. Returns true when the
// whole file was written and closed; false with the reason in lastError() ("NAME: PNG: ...",
// "NAME: the file cannot be created") otherwise, touching no file when encoding fails.
bool writeImageFile(const char* fileName, const PixelRows& rows, ImageFileFormat format);

} // namespace vitrel
