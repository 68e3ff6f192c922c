// The PNG half of the image writer (texture/ImageWriter.h): grey, grey and alpha, RGB and RGBA
// of 8 or 16 bits a channel, through libpng.
#include "texture/ImageWriter.h"

#include "core/Error.h"

#include <png.h>

namespace vitrel {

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

// Keeps libpng's complaint as the failure's reason; the jump back follows.
void keepError(png_structp png, png_const_charp message)
{
    setError("PNG: %s", message);
    png_longjmp(png, 1);
}

// libpng's warnings are of no use to a caller that gets a good file.
void ignoreWarning(png_structp, png_const_charp) {}

// Returns the address of row y of the rows given, counted from the top.
const unsigned char* rowFromTop(const PixelRows& rows, int y)
{
    const size_t rowBytes = static_cast<size_t>(rows.width) *
                            static_cast<size_t>(rows.components) *
                            static_cast<size_t>(rows.bitsPerChannel / 8);
    const int index = rows.order == RowOrder::topFirst ? y : rows.height - 1 - y;
    return rows.pixels + rowBytes * static_cast<size_t>(index);
}

// Encodes the image through libpng; its errors jump back here. Nothing with a destructor
// lives in this frame, so the jump skips no clean-up.
bool writeRows(std::vector<unsigned char>* file, const PixelRows& rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, keepError,
                                              ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        setError("PNG: no memory for the encoder");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, appendBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width),
                 static_cast<png_uint_32>(rows.height), rows.bitsPerChannel,
                 colourType(rows.components), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples most significant byte first; the rows hold the machine's order.
    const unsigned short one = 1;
    if (rows.bitsPerChannel == 16 && *reinterpret_cast<const unsigned char*>(&one) == 1)
        png_set_swap(png);
    for (int y = 0; y < rows.height; y++)
        png_write_row(png, rowFromTop(rows, y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool encodePng(const PixelRows& rows, std::vector<unsigned char>& file)
{
    file.clear();
    if (!rows.pixels || rows.width < 1 || rows.height < 1 || colourType(rows.components) < 0) {
        setError("PNG: no image of %d x %d pixels of %d components can be written",
                 rows.width, rows.height, rows.components);
        return false;
    }
    if (rows.bitsPerChannel != 8 && rows.bitsPerChannel != 16) {
        setError("PNG: channels of %d bits cannot be written", rows.bitsPerChannel);
        return false;
    }
    if (!writeRows(&file, rows)) {
        file.clear();
        return false;
    }
    return true;
}

} // namespace vitrel
