// Reads PNG files through libpng's classic read interface straight from the buffer in memory.
// libpng's own transformations bring every colour type and depth to 8-bit or 16-bit samples of
// 1, 3 or 4 components, so every row is decoded straight into the image's storage:
//   greyscale 1, 2, 4 bits  -> expanded to 8 bits (0 to 255), 1 component
//   palette of any depth    -> the selected palette entry's red, green, blue
//   greyscale with alpha    -> grey, grey, grey, alpha
//   16-bit samples          -> kept: an image of 16-bit channels (ChannelType::u16) in the
//                              machine's byte order; one-component images are then grey
//                              (GL_LUMINANCE)
// A transparency chunk (tRNS) becomes alpha: palette and RGB images get a fourth component
// (the entry's alpha, or 0 where the colour is the transparent one, else 255), greyscale
// images a second (grey, alpha), as wide as the samples. A tRNS chunk that libpng finds
// damaged (a wrong CRC, a length that does not fit the colour type, none at all in a palette
// image) is dropped, as libpng drops every damaged ancillary chunk.
// Interlaced images come out as complete rows. Chunks other than IHDR, PLTE, tRNS, IDAT and
// IEND are skipped without being read into memory. After the last row the rest of the file
// is checked (the end of the compressed stream, the chunks' CRCs, IEND) for at most
// maxBytesAfterRows bytes; past that the picture is returned as it stands.
// libpng's errors and warnings become the calling thread's reason (lastError) rather than
// lines on standard error; an error jumps back to a recovery point set here.
#include "texture/decoders/PngLoader.h"
#include "core/Error.h"
#include "core/Limits.h"

#include "files/Data.h"
#include "texture/Texture.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <png.h>

namespace vitrel {

namespace {

// The most bytes read after the picture's last row (beyond that row's own share). libpng
// would otherwise inflate the whole rest of the compressed stream to check that it ends, and a tiny picture followed by
// megabytes of highly compressed data costs seconds (every kilobyte can inflate to a
// megabyte). A real file's stream ends within a few bytes of its last row.
const size_t maxBytesAfterRows = 16 << 10;

// The bytes libpng has not yet read. From the last row on, afterRows counts down what may
// still be read; cutShort tells that the reading stopped there.
struct Source {
    const unsigned char* next;
    size_t left;
    bool lastRowBegun;  // from the call that reads the last row on
    size_t afterRows;
    bool cutShort;
};

// Everything one decode owns. It lives in the frame of load(), outside the function that
// sets the recovery point, so that its fields keep their values across the jump.
struct Decoder {
    png_structp png;
    png_infop info;
    png_infop endInfo;
    Source source;
    Texture* texture;
    char warning[256];  // libpng's first warning, or empty
};

// Makes libpng's first warning of the decode the thread's reason and keeps its text for an
// error that may follow; the decode goes on.
void noteWarning(png_structp png, png_const_charp message)
{
    Decoder* d = static_cast<Decoder*>(png_get_error_ptr(png));
    if (d->warning[0] != '\0')
        return;
    std::snprintf(d->warning, sizeof d->warning, "%s", message);
    setError("PNG: %s", message);
}

// Makes libpng's error the thread's reason, with the decode's first warning when there was
// one (libpng warns of each fault of a header, then gives up with a general message), and
// abandons the decode.
void raiseError(png_structp png, png_const_charp message)
{
    Decoder* d = static_cast<Decoder*>(png_get_error_ptr(png));
    if (d->source.cutShort)
        setError("PNG: more than %zu KiB follow the last row; the rest is not read",
                 maxBytesAfterRows >> 10);
    else if (d->warning[0] != '\0')
        setError("PNG: %s (%s)", message, d->warning);
    else
        setError("PNG: %s", message);
    png_longjmp(png, 1);
}

// Hands libpng the next count bytes, or raises an error when fewer are left or the reading
// after the last row has used up its allowance.
void readBytes(png_structp png, png_bytep out, size_t count)
{
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->lastRowBegun) {
        if (count > source->afterRows) {
            source->cutShort = true;
            png_error(png, "stopped reading after the last row");
        }
        source->afterRows -= count;
    }
    if (count > source->left)
        png_error(png, "the file ends early");
    std::memcpy(out, source->next, count);
    source->next += count;
    source->left -= count;
}

// Asks libpng for 8-bit rows (16-bit ones for 16-bit samples, in the machine's byte order) of
// the image's components; returns that count, or 0 for a
// colour type that does not exist. With transparency, palette and RGB rows gain alpha as a
// fourth component and grey rows as a second.
int requestTransforms(png_structp png, int colorType, int bitDepth, bool transparency)
{
    int components = 0;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        components = transparency ? 2 : 1;
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        components = transparency ? 4 : 3;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        components = transparency ? 4 : 3;
        png_set_palette_to_rgb(png);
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
    if (transparency)
        png_set_tRNS_to_alpha(png);
    // PNG stores 16-bit samples most significant byte first.
    const unsigned short one = 1;
    if (bitDepth == 16 && *reinterpret_cast<const unsigned char*>(&one) == 1)
        png_set_swap(png);
    return components;
}

// Tells whether libpng has stored the picture's last row: it then counts past the last row
// (or, interlaced, past the last pass) before it checks the end of the compressed stream. A
// stop inside the last row's own data leaves the picture incomplete.
bool lastRowDone(const Decoder& d)
{
    if (png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE)
        return png_get_current_pass_number(d.png) >= 7;
    return png_get_current_row_number(d.png) >= png_get_image_height(d.png, d.info);
}

// Returns what the file holds, for people: "PNG, 8-bit RGBA, interlaced".
std::string describe(int colorType, int bitDepth, bool interlaced, bool transparency)
{
    const char* kind = "RGB";
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: kind = "greyscale"; break;
    case PNG_COLOR_TYPE_PALETTE: kind = "palette"; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: kind = "greyscale with alpha"; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: kind = "RGBA"; break;
    default: break;
    }
    return "PNG, " + std::to_string(bitDepth) + "-bit " + kind +
           (transparency ? ", transparency" : "") + (interlaced ? ", interlaced" : "");
}

// Reads the picture from the signature to the end chunk and returns the image, or null when
// it is refused. A libpng error jumps back here: when only the allowance of the last row ran
// out and that row is stored, the picture is returned; otherwise null, and load() then
// releases what was begun. Holds nothing that needs destroying, since the jump skips
// destructors.
Texture* decode(Decoder& d)
{
    if (setjmp(png_jmpbuf(d.png))) {
        if (!d.source.cutShort)
            return nullptr;
        if (lastRowDone(d))
            return d.texture;
        setError("PNG: the last row's data runs on for more than %zu KiB", maxBytesAfterRows >> 10);
        return nullptr;
    }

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
    bool interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
    long long limit = getLimits().maxImagePixels;
    if (width == 0 || height == 0 || static_cast<long long>(width) * height > limit) {
        setError("PNG: image of %u x %u exceeds the limit of %lld pixels",
                 static_cast<unsigned>(width), static_cast<unsigned>(height), limit);
        return nullptr;
    }

    // A tRNS chunk of an image that has an alpha channel already means nothing.
    bool transparency = colorType != PNG_COLOR_TYPE_GRAY_ALPHA &&
                        colorType != PNG_COLOR_TYPE_RGB_ALPHA &&
                        png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    int components = requestTransforms(d.png, colorType, bitDepth, transparency);
    if (components == 0) {
        setError("PNG: colour type %d is not read", colorType);
        return nullptr;
    }
    int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);

    // The rows go straight into the image, so they must have exactly its layout.
    const int sampleBits = bitDepth == 16 ? 16 : 8;
    size_t stride = static_cast<size_t>(width) * components * (sampleBits / 8);
    if (png_get_rowbytes(d.png, d.info) != stride ||
        png_get_bit_depth(d.png, d.info) != sampleBits) {
        setError("PNG: %d-bit colour type %d does not become %d-bit rows", bitDepth, colorType,
                 sampleBits);
        return nullptr;
    }

    if (sampleBits == 16) {
        ImageShape shape;
        shape.width = static_cast<int>(width);
        shape.height = static_cast<int>(height);
        shape.numComponents = components;
        shape.channel = ChannelType::u16;
        d.texture = new Texture(shape);
    } else {
        d.texture = new Texture(static_cast<int>(width), static_cast<int>(height), components);
    }
    unsigned char* pixels = d.texture->getData();
    if (!pixels) {
        setError("PNG: cannot allocate an image of %u x %u", static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
        return nullptr;
    }
    d.texture->setDescription(describe(colorType, bitDepth, interlaced, transparency));

    // The first row of the file is the top of the picture and goes to the image's last row.
    // Each pass of an interlaced file fills in its own pixels of every row.
    // libpng checks the end of the compressed stream within the call that reads the last
    // row, so the allowance starts there and holds that row's own data too: at worst a little
    // more than its bytes in the file, and the headers of the chunks they are spread over.
    size_t fileRowBytes = (static_cast<size_t>(width) * 64 + 7) / 8 + 1;
    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 i = 0; i < height; i++) {
            if (pass == passes - 1 && i == height - 1) {
                d.source.lastRowBegun = true;
                d.source.afterRows = maxBytesAfterRows + 2 * fileRowBytes;
            }
            png_read_row(d.png, pixels + (height - 1 - i) * stride, nullptr);
        }
    }
    png_read_end(d.png, d.endInfo);
    return d.texture;
}

} // namespace

Texture* PngLoader::load(Data& data)
{
    if (!data.isOk()) {
        setError("PNG: no data");
        return nullptr;
    }
    // The picture is read from the cursor (0 for a freshly read file) to the end.
    int offset = data.seekCur(0);
    int length = data.getLength() - offset;
    if (length < 0) {
        setError("PNG: no data");
        return nullptr;
    }
    png_const_bytep bytes = data.getPtr();

    if (length < 8) {
        setError("PNG: file of %d bytes is shorter than the signature", length);
        return nullptr;
    }
    if (png_sig_cmp(bytes, 0, 8) != 0) {
        setError("PNG: signature is wrong");
        return nullptr;
    }

    Decoder d = {};
    d.source.next = bytes;
    d.source.left = static_cast<size_t>(length);
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, raiseError, noteWarning);
    if (!d.png) {
        setError("PNG: cannot create libpng's read structure");
        return nullptr;
    }
    d.info = png_create_info_struct(d.png);
    if (d.info)
        d.endInfo = png_create_info_struct(d.png);

    Texture* texture = nullptr;
    if (d.info && d.endInfo)
        texture = decode(d);
    else
        setError("PNG: cannot create libpng's information structures");
    if (!texture)
        delete d.texture;
    png_destroy_read_struct(&d.png, &d.info, &d.endInfo);
    return texture;
}

} // namespace vitrel
