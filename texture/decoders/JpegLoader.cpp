// Reads JPEG files through libjpeg (the 6b interface) straight from the buffer in memory.
// Accepts every file the library decodes whose colour space is greyscale, YCbCr or RGB;
// refuses CMYK, YCCK and unknown colour spaces, pictures of more than 2^28 pixels, files of
// more than 500 scans, and files for which the library would need more than 400 MiB of its
// own memory. Only multi-scan (progressive) files come near that: they keep every coefficient
// of the picture, 2 bytes a sample, so a colour picture at full chroma resolution fits up to
// 8192 x 8192 and one with halved chroma (4:2:0) up to about 140 million pixels.
// Colour output is decoded straight into the image's rows; greyscale output goes through one
// library sample row and is widened to red = green = blue per row.
#include "texture/decoders/JpegLoader.h"
#include "core/Limits.h"

#include "files/Data.h"
#include "texture/Texture.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace vitrel {

namespace {

// The most scans a file may have. Real progressive files have about ten; every scan costs a
// pass over the whole picture, so a small file of thousands of tiny scans would keep the
// decoder busy for minutes.
const int maxScans = 500;

// The most memory the library may hold for one decode. A multi-scan file needs a buffer of
// every coefficient of the picture next to the image itself, which would otherwise let a
// small file of a big picture take gigabytes; past this the library refuses the file (it has
// no backing store to spill to).
const long maxLibraryMemory = 400L << 20;

// The standard error manager followed by the recovery point that error_exit jumps to.
struct ErrorRecord {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Everything one decode owns. It lives in the frame of load(), outside the function that
// sets the recovery point, so that its fields keep their values across the jump.
struct Decoder {
    jpeg_decompress_struct info;
    ErrorRecord error;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    Texture* texture;
};

// An end-of-image marker handed to the library once the buffer is used up.
const JOCTET fakeEndOfImage[2] = {0xFF, JPEG_EOI};

// Abandons the decode: jumps back to the recovery point without printing.
void errorExit(j_common_ptr info)
{
    ErrorRecord* error = reinterpret_cast<ErrorRecord*>(info->err);
    std::longjmp(error->jump, 1);
}

// Does nothing: the source is set up before the library asks for it.
void initSource(j_decompress_ptr)
{
}

// Supplies a fake end-of-image marker when the library wants bytes past the buffer, so that
// data which ends early finishes the picture (the library warns and fills the missing part)
// instead of reading past the buffer or waiting for bytes that never come.
boolean fillInputBuffer(j_decompress_ptr info)
{
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = fakeEndOfImage;
    info->src->bytes_in_buffer = sizeof(fakeEndOfImage);
    return TRUE;
}

// Skips count bytes, stopping at the end of what is left.
void skipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    size_t n = static_cast<size_t>(count);
    if (n > source->bytes_in_buffer)
        n = source->bytes_in_buffer;
    source->next_input_byte += n;
    source->bytes_in_buffer -= n;
}

// Does nothing: the buffer belongs to the caller.
void termSource(j_decompress_ptr)
{
}

// Abandons the decode once the file has gone past the most scans allowed. The library calls
// this while it reads the scans of a multi-scan file.
void checkScanCount(j_common_ptr info)
{
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > maxScans)
        (*info->err->error_exit)(info);
}

// Widens one row of grey samples into red = green = blue pixels.
void greyToRgb(const JSAMPLE* grey, unsigned char* rgb, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; x++, rgb += 3) {
        rgb[0] = grey[x];
        rgb[1] = grey[x];
        rgb[2] = grey[x];
    }
}

// Runs the decode from the header to the last scanline and returns the image, or null when
// the file is refused. A library error jumps back here and returns null; load() then
// releases what was begun. Holds nothing that needs destroying, since the jump skips
// destructors.
Texture* decode(Decoder& d, const unsigned char* bytes, size_t length)
{
    if (setjmp(d.error.jump))
        return nullptr;

    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = maxLibraryMemory;

    d.source.next_input_byte = bytes;
    d.source.bytes_in_buffer = length;
    d.source.init_source = initSource;
    d.source.fill_input_buffer = fillInputBuffer;
    d.source.skip_input_data = skipInputData;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = termSource;
    d.info.src = &d.source;

    jpeg_read_header(&d.info, TRUE);
    if (jpeg_has_multiple_scans(&d.info)) {
        d.progress.progress_monitor = checkScanCount;
        d.info.progress = &d.progress;
    }

    // Asked for RGB, the library can convert only these; refuse the rest before it starts.
    J_COLOR_SPACE space = d.info.jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
        return nullptr;
    if (space != JCS_GRAYSCALE)
        d.info.out_color_space = JCS_RGB;

    jpeg_calc_output_dimensions(&d.info);
    JDIMENSION width = d.info.output_width;
    JDIMENSION height = d.info.output_height;
    int components = d.info.output_components;
    // Progressive files make the library hold the whole picture's coefficients from
    // jpeg_start_decompress on, so the size is refused before that.
    if (width == 0 || height == 0
        || static_cast<long long>(width) * height > getLimits().maxImagePixels)
        return nullptr;
    if (components != 1 && components != 3)
        return nullptr;

    jpeg_start_decompress(&d.info);

    d.texture = new Texture(static_cast<int>(width), static_cast<int>(height), 3);
    unsigned char* pixels = d.texture->getData();
    if (!pixels)
        return nullptr;

    JSAMPARRAY greyRow = nullptr;
    if (components == 1)
        greyRow = (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info),
                                              JPOOL_IMAGE, width, 1);

    // The first scanline is the top of the picture and goes to the image's last row.
    size_t stride = static_cast<size_t>(width) * 3;
    while (d.info.output_scanline < height) {
        unsigned char* dest = pixels + (height - 1 - d.info.output_scanline) * stride;
        JSAMPROW row = greyRow ? greyRow[0] : dest;
        // The source never suspends, so a call without a line would only repeat forever.
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return nullptr;
        if (greyRow)
            greyToRgb(greyRow[0], dest, width);
    }

    jpeg_finish_decompress(&d.info);
    return d.texture;
}

} // namespace

Texture* JpegLoader::load(Data& data)
{
    if (!data.isOk())
        return nullptr;
    // The picture is read from the cursor (0 for a freshly read file) to the end.
    int offset = data.seekCur(0);
    int length = data.getLength() - offset;
    if (length < 0)
        return nullptr;

    Decoder d = {};
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = errorExit;

    Texture* texture = decode(d, data.getPtr(), static_cast<size_t>(length));
    if (!texture)
        delete d.texture;
    jpeg_destroy_decompress(&d.info);
    return texture;
}

} // namespace vitrel
