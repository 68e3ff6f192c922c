#include "PngWriter.h"

#include <png.h>

namespace vitrel {
namespace tools {

namespace {

int colourType(int components)
{
    switch (components) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    case 4: return PNG_COLOR_TYPE_RGB_ALPHA;
    default: return -1;
    }
}

// Appends what libpng writes to the vector given as its I/O pointer.
void appendBytes(png_structp png, png_bytep bytes, png_size_t count)
{
    auto* file = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    file->insert(file->end(), bytes, bytes + count);
}

// Encodes the image through libpng; its errors jump back here. Nothing with a destructor
// lives in this frame, so the jump skips no clean-up.
bool writeRows(std::vector<unsigned char>* file, const unsigned char* pixels, int width,
               int height, int components, int bitDepth)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, appendBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 colourType(components), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples most significant byte first.
    const unsigned short one = 1;
    if (bitDepth == 16 && *reinterpret_cast<const unsigned char*>(&one) == 1)
        png_set_swap(png);
    const size_t rowBytes =
        static_cast<size_t>(width) * static_cast<size_t>(components) * (bitDepth / 8);
    for (int y = 0; y < height; y++)
        png_write_row(png, pixels + rowBytes * static_cast<size_t>(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool encodePng(const unsigned char* pixels, int width, int height, int components,
               std::vector<unsigned char>& file)
{
    file.clear();
    if (!pixels || width < 1 || height < 1 || colourType(components) < 0)
        return false;
    return writeRows(&file, pixels, width, height, components, 8);
}

bool encodePng16(const unsigned short* samples, int width, int height, int components,
                 std::vector<unsigned char>& file)
{
    file.clear();
    if (!samples || width < 1 || height < 1 || colourType(components) < 0)
        return false;
    return writeRows(&file, reinterpret_cast<const unsigned char*>(samples), width, height,
                     components, 16);
}

} // namespace tools
} // namespace vitrel
