// Reads PNG files through libpng's classic read interface straight from the buffer in memory.
// libpng's own transformations bring every colour type and depth to 8-bit samples of 1, 3 or
// 4 components, so every row is decoded straight into the image's storage:
//   greyscale 1, 2, 4 bits  -> expanded to 8 bits (0 to 255), 1 component
//   palette of any depth    -> the selected palette entry's red, green, blue (tRNS dropped)
//   greyscale with alpha    -> grey, grey, grey, alpha
//   16-bit samples          -> reduced to 8 bits, rounded to nearest
// Interlaced images come out as complete rows. Chunks other than IHDR, PLTE, tRNS, IDAT and
// IEND are skipped without being read into memory. libpng reports errors by jumping back to a
// recovery point set here; its default handlers print "libpng error: ..." and
// "libpng warning: ...".
#include "texture/decoders/PngLoader.h"
#include "core/Limits.h"

#include "files/Data.h"
#include "texture/Texture.h"

#include <csetjmp>
#include <cstddef>
#include <cstring>

#include <png.h>

namespace vitrel {

namespace {

// The bytes libpng has not yet read.
struct Source {
    const unsigned char* next;
    size_t left;
};

// Everything one decode owns. It lives in the frame of load(), outside the function that
// sets the recovery point, so that its fields keep their values across the jump.
struct Decoder {
    png_structp png;
    png_infop info;
    png_infop endInfo;
    Source source;
    Texture* texture;
};

// Hands libpng the next count bytes, or raises "Read error" when fewer are left.
void readBytes(png_structp png, png_bytep out, size_t count)
{
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->left)
        png_error(png, "Read error");
    std::memcpy(out, source->next, count);
    source->next += count;
    source->left -= count;
}

// Asks libpng for 8-bit rows of the image's components; returns that count, or 0 for a
// colour type that does not exist.
int requestTransforms(png_structp png, int colorType, int bitDepth)
{
    int components = 0;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        components = 1;
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        components = 3;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        components = 3;
        // Stripping the alpha also makes libpng ignore tRNS when expanding the palette.
        png_set_palette_to_rgb(png);
        png_set_strip_alpha(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        components = 4;
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        components = 4;
        break;
    default:
        return 0;
    }
    if (bitDepth == 16)
        png_set_scale_16(png);
    return components;
}

// Reads the picture from the signature to the end chunk and returns the image, or null when
// it is refused. A libpng error jumps back here and returns null; load() then releases what
// was begun. Holds nothing that needs destroying, since the jump skips destructors.
Texture* decode(Decoder& d)
{
    if (setjmp(png_jmpbuf(d.png)))
        return nullptr;

    png_set_read_fn(d.png, &d.source, readBytes);
    // Only IHDR, PLTE, tRNS, IDAT and IEND shape the picture; every other chunk is passed over
    // unread. libpng would otherwise allocate what an ancillary chunk's length field says
    // (gigabytes from a file of a few bytes: it only warns that the chunk is too large) or
    // inflate compressed text and colour profiles of any size.
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(d.png, d.info);

    png_uint_32 width = png_get_image_width(d.png, d.info);
    png_uint_32 height = png_get_image_height(d.png, d.info);
    int bitDepth = png_get_bit_depth(d.png, d.info);
    int colorType = png_get_color_type(d.png, d.info);
    if (width == 0 || height == 0
        || static_cast<long long>(width) * height > getLimits().maxImagePixels)
        return nullptr;

    int components = requestTransforms(d.png, colorType, bitDepth);
    if (components == 0)
        return nullptr;
    int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);

    // The rows go straight into the image, so they must have exactly its layout.
    size_t stride = static_cast<size_t>(width) * components;
    if (png_get_rowbytes(d.png, d.info) != stride || png_get_bit_depth(d.png, d.info) != 8)
        return nullptr;

    d.texture = new Texture(static_cast<int>(width), static_cast<int>(height), components);
    unsigned char* pixels = d.texture->getData();
    if (!pixels)
        return nullptr;

    // The first row of the file is the top of the picture and goes to the image's last row.
    // Each pass of an interlaced file fills in its own pixels of every row.
    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 i = 0; i < height; i++)
            png_read_row(d.png, pixels + (height - 1 - i) * stride, nullptr);
    }

    png_read_end(d.png, d.endInfo);
    return d.texture;
}

} // namespace

Texture* PngLoader::load(Data& data)
{
    if (!data.isOk())
        return nullptr;
    // The picture is read from the cursor (0 for a freshly read file) to the end.
    int offset = data.seekCur(0);
    int length = data.getLength() - offset;
    if (length < 0)
        return nullptr;
    png_const_bytep bytes = data.getPtr();

    size_t checked = length < 8 ? static_cast<size_t>(length) : 8;
    if (png_sig_cmp(bytes, 0, checked) != 0)
        return nullptr;

    Decoder d = {};
    d.source.next = bytes;
    d.source.left = static_cast<size_t>(length);
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!d.png)
        return nullptr;
    d.info = png_create_info_struct(d.png);
    if (d.info)
        d.endInfo = png_create_info_struct(d.png);

    Texture* texture = nullptr;
    if (d.info && d.endInfo)
        texture = decode(d);
    if (!texture)
        delete d.texture;
    png_destroy_read_struct(&d.png, &d.info, &d.endInfo);
    return texture;
}

} // namespace vitrel
