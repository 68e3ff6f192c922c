// Reads JPEG files through libjpeg (the 6b interface) straight from the buffer in memory.
// Accepts every file the library decodes whose colour space is greyscale, YCbCr, RGB, CMYK or
// YCCK (the last two become RGB: each channel times the black one; files with Adobe's APP14
// marker store their inks inverted, as Adobe writes them); refuses unknown colour spaces,
// pictures of more than the pixel limit (core/Limits.h), files whose data ends before their
// last scan does (libjpeg's "Premature end of JPEG file", and so the reason for a multi-scan
// file that ends before every component has been in a scan; a file missing only its end
// marker is read), files whose first scan holds no data at all, files of more than 500 scans
// or whose scans together would visit more than 2^32 samples, and files for which the
// library would need more than 400 MiB of its own memory. Only multi-scan (progressive)
// files come near that: they keep every coefficient of the picture, 2 bytes a sample, so a
// colour picture at full chroma resolution fits up to 8192 x 8192 and one with halved
// chroma (4:2:0) up to about 140 million pixels.
// Colour output is decoded straight into the image's rows; greyscale and CMYK output go
// through one library sample row and are widened or converted per row. The library's errors and
// its first warning become the calling thread's reason (lastError); it prints nothing.
#include "texture/decoders/JpegLoader.h"
#include "core/Error.h"
#include "core/Limits.h"

#include "files/Data.h"
#include "texture/Texture.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace vitrel {

namespace {

// The most scans a file may have. Real progressive files have about ten; every scan costs a
// pass over the blocks it holds, so a small file of thousands of tiny scans would keep the
// decoder busy for minutes.
const int maxScans = 500;

// The most samples the scans of a multi-scan file may visit together: each scan passes over
// every block of the components it holds, even when it carries no data, so a few bytes of
// empty scans of a large picture buy seconds. Real progressive files visit each sample about
// eight (4:2:0) to fourteen (4:4:4) times; the largest picture the memory bound lets through
// stays below a third of this.
const long long maxScanSamples = 1LL << 32;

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
    // The progress monitor first, so that the library's pointer to it is the record's.
    struct Progress {
        jpeg_progress_mgr monitor;
        int scansCounted;
        long long samplesVisited;
        unsigned componentsScanned;  // bit i for the component of index i, once in a scan
    } progress;
    Texture* texture;
    bool ranOut;     // the data ended: the library was handed a fake end marker
    bool cutShort;   // ... while a scan still needed data
};

// An end-of-image marker handed to the library once the buffer is used up.
const JOCTET fakeEndOfImage[2] = {0xFF, JPEG_EOI};

// Makes a message of the library the thread's reason ("JPEG: Premature end of JPEG file").
// The library's standard emit_message hands over only the first warning of a decode.
void outputMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    setError("JPEG: %s", text);
}

// Counts the library's warnings, making the first one the thread's reason as the standard
// manager would, and notes a scan that needed data the file no longer held. Trace messages
// are dropped.
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    // The library's structure is the decode record's first field.
    Decoder* d = reinterpret_cast<Decoder*>(info);
    if (info->err->msg_code == JWRN_HIT_MARKER && d->ranOut)
        d->cutShort = true;
    if (info->err->num_warnings++ == 0)
        outputMessage(info);
}

// Abandons the decode: keeps the library's reason and jumps back to the recovery point
// without printing.
void errorExit(j_common_ptr info)
{
    ErrorRecord* error = reinterpret_cast<ErrorRecord*>(info->err);
    if (info->err->msg_code == JERR_NO_BACKING_STORE)
        setError("JPEG: the picture's coefficients need more than %ld MiB", maxLibraryMemory >> 20);
    else
        outputMessage(info);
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
    reinterpret_cast<Decoder*>(info)->ranOut = true;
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

// Abandons the decode once the file has gone past the most scans, or its scans past the
// most samples, allowed. The library calls this often while it reads the scans of a
// multi-scan file; each new scan is counted once, with the blocks of its components.
void checkScans(j_common_ptr info)
{
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    Decoder::Progress* progress = reinterpret_cast<Decoder::Progress*>(info->progress);
    int scan = decompress->input_scan_number;
    if (scan <= progress->scansCounted)
        return;
    progress->scansCounted = scan;
    if (scan > maxScans) {
        setError("JPEG: more than %d scans", maxScans);
        std::longjmp(reinterpret_cast<ErrorRecord*>(info->err)->jump, 1);
    }
    for (int i = 0; i < decompress->comps_in_scan; i++) {
        const jpeg_component_info* component = decompress->cur_comp_info[i];
        progress->samplesVisited += static_cast<long long>(component->width_in_blocks) *
                                    component->height_in_blocks * DCTSIZE2;
        progress->componentsScanned |= 1u << component->component_index;
    }
    if (progress->samplesVisited > maxScanSamples) {
        setError("JPEG: scan %d of a %u x %u picture takes the scans past 2^32 samples", scan,
                 decompress->image_width, decompress->image_height);
        std::longjmp(reinterpret_cast<ErrorRecord*>(info->err)->jump, 1);
    }
}

// Tells whether entropy-coded data follows the first scan's header: at least one byte before
// the next marker (a 0xFF byte followed by anything but a stuffed 0; fill bytes of 0xFF
// before a marker do not count). A file without any decodes to a flat grey picture.
bool firstScanHasData(const JOCTET* next, size_t left)
{
    if (left == 0)
        return false;
    if (next[0] != 0xFF)
        return true;
    size_t i = 1;
    while (i < left && next[i] == 0xFF)
        i++;
    return i < left && next[i] == 0;
}

// Tells whether every coefficient of a progressive file has had its last refinement: a file
// whose data ended between two scans leaves some without.
bool progressionComplete(const jpeg_decompress_struct& info)
{
    if (!info.progressive_mode || !info.coef_bits)
        return true;
    for (int c = 0; c < info.num_components; c++)
        for (int k = 0; k < DCTSIZE2; k++)
            if (info.coef_bits[c][k] != 0)
                return false;
    return true;
}

// Tells whether every component of a multi-scan file was in a scan: a file of one scan a
// component whose data ended after the first scans leaves the others without. Files of one
// scan hold every component in it.
bool everyComponentScanned(const Decoder& d)
{
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&d.info)))
        return true;
    return d.progress.componentsScanned == (1u << d.info.num_components) - 1;
}

// Refuses a picture whose data ended before its last scan did, with the library's own words
// for it; returns false.
bool refuseCutShort(Decoder& d)
{
    char text[JMSG_LENGTH_MAX];
    d.info.err->msg_code = JWRN_JPEG_EOF;
    (*d.info.err->format_message)(reinterpret_cast<j_common_ptr>(&d.info), text);
    setError("JPEG: %s", text);
    return false;
}

// Converts one row of CMYK samples to red, green and blue: each ink's complement times the
// black's, or, inverted as Adobe stores them, the stored values' product.
void cmykToRgb(const JSAMPLE* cmyk, unsigned char* rgb, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; x++, cmyk += 4, rgb += 3) {
        unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int i = 0; i < 3; i++) {
            unsigned ink = inverted ? cmyk[i] : 255u - cmyk[i];
            rgb[i] = static_cast<unsigned char>((ink * k + 127) / 255);
        }
    }
}

// Returns what the file holds, for people: "JPEG, 4:2:0 YCbCr, progressive".
std::string describe(const jpeg_decompress_struct& info)
{
    std::string text = "JPEG, ";
    if (info.num_components == 1) {
        text += "greyscale";
    } else {
        const jpeg_component_info* c = info.comp_info;
        int h = c[0].h_samp_factor;
        int v = c[0].v_samp_factor;
        bool chromaAlike = info.num_components == 3 && c[1].h_samp_factor == c[2].h_samp_factor &&
                           c[1].v_samp_factor == c[2].v_samp_factor;
        if (chromaAlike && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1) {
            struct Name { int h, v; const char* name; };
            const Name names[] = {{1, 1, "4:4:4"}, {2, 1, "4:2:2"}, {2, 2, "4:2:0"},
                                  {1, 2, "4:4:0"}, {4, 1, "4:1:1"}, {4, 2, "4:1:0"}};
            const char* name = nullptr;
            for (const Name& n : names)
                if (n.h == h && n.v == v)
                    name = n.name;
            text += name ? name : std::to_string(h) + "x" + std::to_string(v);
        } else {
            for (int i = 0; i < info.num_components; i++)
                text += (i ? "," : "") + std::to_string(c[i].h_samp_factor) + "x" +
                        std::to_string(c[i].v_samp_factor);
        }
        switch (info.jpeg_color_space) {
        case JCS_RGB: text += " RGB"; break;
        case JCS_CMYK: text += " CMYK"; break;
        case JCS_YCCK: text += " YCCK"; break;
        default: text += " YCbCr"; break;
        }
    }
    text += info.progressive_mode ? ", progressive" : ", baseline";
    if (info.arith_code)
        text += ", arithmetic";
    return text;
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
    if (!firstScanHasData(d.source.next_input_byte, d.source.bytes_in_buffer)) {
        setError("JPEG: the first scan holds no data");
        return nullptr;
    }
    if (jpeg_has_multiple_scans(&d.info)) {
        d.progress.monitor.progress_monitor = checkScans;
        d.info.progress = &d.progress.monitor;
    }

    // Asked for RGB, the library converts these; CMYK and YCCK come out as CMYK and are
    // converted here. The rest is refused before it starts.
    J_COLOR_SPACE space = d.info.jpeg_color_space;
    bool inks = space == JCS_CMYK || space == JCS_YCCK;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB && !inks) {
        setError("JPEG: colour space %d of %d components is not read", space,
                 d.info.num_components);
        return nullptr;
    }
    if (inks)
        d.info.out_color_space = JCS_CMYK;
    else if (space != JCS_GRAYSCALE)
        d.info.out_color_space = JCS_RGB;

    jpeg_calc_output_dimensions(&d.info);
    JDIMENSION width = d.info.output_width;
    JDIMENSION height = d.info.output_height;
    int components = d.info.output_components;
    // Progressive files make the library hold the whole picture's coefficients from
    // jpeg_start_decompress on, so the size is refused before that.
    long long limit = getLimits().maxImagePixels;
    if (width == 0 || height == 0 || static_cast<long long>(width) * height > limit) {
        setError("JPEG: image of %u x %u exceeds the limit of %lld pixels", width, height, limit);
        return nullptr;
    }
    if (components != 1 && components != 3 && !(inks && components == 4)) {
        setError("JPEG: %d output components are not read", components);
        return nullptr;
    }

    jpeg_start_decompress(&d.info);

    d.texture = new Texture(static_cast<int>(width), static_cast<int>(height), 3);
    unsigned char* pixels = d.texture->getData();
    if (!pixels) {
        setError("JPEG: cannot allocate an image of %u x %u", width, height);
        return nullptr;
    }
    d.texture->setDescription(describe(d.info));

    JSAMPARRAY sampleRow = nullptr;
    if (components != 3)
        sampleRow = (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info),
                                                JPOOL_IMAGE, width * components, 1);
    if (!progressionComplete(d.info) || !everyComponentScanned(d) || d.cutShort) {
        refuseCutShort(d);
        return nullptr;
    }

    // The first scanline is the top of the picture and goes to the image's last row.
    size_t stride = static_cast<size_t>(width) * 3;
    while (d.info.output_scanline < height) {
        unsigned char* dest = pixels + (height - 1 - d.info.output_scanline) * stride;
        JSAMPROW row = sampleRow ? sampleRow[0] : dest;
        // The source never suspends, so a call without a line would only repeat forever.
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) {
            setError("JPEG: the library gives no scanline %u of %u", d.info.output_scanline + 1,
                     height);
            return nullptr;
        }
        if (components == 1)
            greyToRgb(sampleRow[0], dest, width);
        else if (components == 4)
            cmykToRgb(sampleRow[0], dest, width, d.info.saw_Adobe_marker != 0);
    }
    if (d.cutShort) {
        refuseCutShort(d);
        return nullptr;
    }

    jpeg_finish_decompress(&d.info);
    return d.texture;
}

} // namespace

Texture* JpegLoader::load(Data& data)
{
    // The picture is read from the cursor (0 for a freshly read file) to the end.
    int length = data.isOk() ? data.getLength() - data.seekCur(0) : -1;
    if (length < 0) {
        setError("JPEG: no data");
        return nullptr;
    }

    Decoder d = {};
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = errorExit;
    d.error.manager.output_message = outputMessage;
    d.error.manager.emit_message = emitMessage;

    Texture* texture = decode(d, data.getPtr(), static_cast<size_t>(length));
    if (!texture)
        delete d.texture;
    jpeg_destroy_decompress(&d.info);
    return texture;
}

} // namespace vitrel
