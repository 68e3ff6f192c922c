#include "texture/decoders/HdrLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/decoders/ByteCursor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads files that start "#?RADIANCE" or "#?RGBE": header lines up to an empty line (FORMAT
// must be 32-bit_rle_rgbe when given; other variables such as EXPOSURE are passed over), the
// resolution line in any of its eight forms ("-Y H +X W" is the usual one: rows top to
// bottom, each left to right; an X axis first makes each scanline a column), then one
// scanline after another, each either flat (four bytes a pixel: red, green, blue mantissas
// and a shared exponent) or run-length encoded by channel (a line 8 to 32767 pixels long that
// starts 2, 2 and its length in 15 bits; a file may mix the two). A pixel is mantissa * 2^(exponent - 136), 0 for
// exponent 0. Refused, with the reason: other signatures, a header or resolution line that
// does not end, the XYZE format, a size of 0, over the pixel limit, data shorter than the
// scanlines need (checked before the picture is allocated), a run-length line of another
// length than the picture's, and runs or literals past the end of a line. Old-style runs
// (pixels 1, 1, 1, n) are read as plain pixels, and anything after the last scanline is not
// read.

namespace vitrel {

namespace {

const int longestLine = 32767;   // the longest run-length encoded scanline

// One axis of the resolution line: which, in what order, and how many pixels.
struct Axis {
    char name;       // 'X' or 'Y'
    bool positive;   // '+': X runs left to right, Y bottom to top
    long long count;
};

// Reads one line of the header from the cursor, without its newline; false at the end of
// the data before a newline.
bool readLine(ByteCursor& in, std::string& line)
{
    const unsigned char* start = in.peek();
    int left = in.remaining();
    const void* end = start ? std::memchr(start, '\n', static_cast<size_t>(left)) : nullptr;
    if (!end)
        return false;
    size_t length = static_cast<size_t>(static_cast<const unsigned char*>(end) - start);
    line.assign(reinterpret_cast<const char*>(start), length);
    in.take(static_cast<long long>(length) + 1);
    return true;
}

// Parses "-Y 8 +X 16" into its two axes; false for anything else.
bool parseResolution(const std::string& line, Axis& major, Axis& minor)
{
    char sign1 = 0, axis1 = 0, sign2 = 0, axis2 = 0;
    long long n1 = 0, n2 = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), " %c%c %lld %c%c %lld %n", &sign1, &axis1, &n1, &sign2, &axis2,
                    &n2, &used) != 6 ||
        static_cast<size_t>(used) != line.size())
        return false;
    bool signs = (sign1 == '+' || sign1 == '-') && (sign2 == '+' || sign2 == '-');
    bool axes = (axis1 == 'X' && axis2 == 'Y') || (axis1 == 'Y' && axis2 == 'X');
    if (!signs || !axes || n1 < 0 || n2 < 0 || n1 > INT32_MAX || n2 > INT32_MAX)
        return false;
    major = {axis1, sign1 == '+', n1};
    minor = {axis2, sign2 == '+', n2};
    return true;
}

// Reads the header lines and the resolution line; false with the reason.
bool readHeader(ByteCursor& in, Axis& major, Axis& minor)
{
    std::string line;
    if (!readLine(in, line) || (line != "#?RADIANCE" && line != "#?RGBE")) {
        setError("HDR: the file does not start with \"#?RADIANCE\" or \"#?RGBE\"");
        return false;
    }
    for (;;) {
        if (!readLine(in, line)) {
            setError("HDR: the header does not end with an empty line");
            return false;
        }
        if (line.empty())
            break;
        if (line.compare(0, 7, "FORMAT=") == 0 && line != "FORMAT=32-bit_rle_rgbe") {
            setError("HDR: format \"%.40s\" is not read", line.c_str() + 7);
            return false;
        }
    }
    if (!readLine(in, line) || !parseResolution(line, major, minor)) {
        setError("HDR: no resolution line (\"-Y height +X width\") after the header");
        return false;
    }
    return true;
}

// The fewest bytes a scanline of this many pixels takes: flat, or run-length encoded with
// the longest runs.
long long fewestLineBytes(long long length)
{
    long long flat = length * 4;
    if (length < 8 || length > longestLine)
        return flat;
    long long rle = 4 + 4 * 2 * ((length + 126) / 127);
    return rle < flat ? rle : flat;
}

// Decodes one run-length encoded channel of a line into every fourth byte of rgbe.
bool readChannel(ByteCursor& in, unsigned char* rgbe, int length, int line)
{
    int x = 0;
    while (x < length) {
        int count = in.byte();
        if (count < 0) {
            setError("HDR: data ends in scanline %d", line + 1);
            return false;
        }
        bool run = count > 128;
        if (run)
            count -= 128;
        if (count == 0 || count > length - x) {
            setError("HDR: a %s of %d runs past the end of scanline %d", run ? "run" : "literal",
                     count, line + 1);
            return false;
        }
        const unsigned char* source = in.take(run ? 1 : count);
        if (!source) {
            setError("HDR: data ends in scanline %d", line + 1);
            return false;
        }
        for (int i = 0; i < count; i++, x++)
            rgbe[x * 4] = run ? source[0] : source[i];
    }
    return true;
}

// Reads scanline line, of length pixels, into rgbe (4 bytes a pixel); sets rle when the
// line was run-length encoded, flat when it was not.
bool readScanline(ByteCursor& in, unsigned char* rgbe, int length, int line, bool& rle, bool& flat)
{
    const unsigned char* start = in.peek();
    bool encoded = length >= 8 && length <= longestLine && in.remaining() >= 4 &&
                   start[0] == 2 && start[1] == 2 && (start[2] & 0x80) == 0;
    if (!encoded) {
        flat = true;
        const unsigned char* source = in.take(static_cast<long long>(length) * 4);
        if (!source) {
            setError("HDR: data ends in scanline %d", line + 1);
            return false;
        }
        std::memcpy(rgbe, source, static_cast<size_t>(length) * 4);
        return true;
    }
    int declared = start[2] << 8 | start[3];
    if (declared != length) {
        setError("HDR: scanline %d declares %d pixels where the image has %d", line + 1,
                 declared, length);
        return false;
    }
    in.take(4);
    rle = true;
    for (int c = 0; c < 4; c++) {
        if (!readChannel(in, rgbe + c, length, line))
            return false;
    }
    return true;
}

// Multipliers of the mantissas by exponent byte: 2^(e - 136), and 0 for exponent 0.
struct ExponentTable {
    float scale[256];
    ExponentTable()
    {
        scale[0] = 0.0f;
        for (int e = 1; e < 256; e++)
            scale[e] = std::ldexp(1.0f, e - 136);
    }
};

// Writes count RGBE pixels as float red, green and blue at dest, step floats apart.
void storeFloats(const unsigned char* rgbe, int count, float* dest, long long step)
{
    static const ExponentTable table;
    for (int i = 0; i < count; i++, rgbe += 4, dest += step) {
        float scale = table.scale[rgbe[3]];
        dest[0] = rgbe[0] * scale;
        dest[1] = rgbe[1] * scale;
        dest[2] = rgbe[2] * scale;
    }
}

// Returns the address of pixel (x, y), y counted from the top, in the picture's floats.
float* pixelAt(Raster& picture, long long x, long long y)
{
    unsigned char* row = picture.row(picture.height - 1 - static_cast<int>(y));
    return reinterpret_cast<float*>(row) + x * 3;
}

// Decodes every scanline into the picture, placing each by the two axes.
bool readScanlines(ByteCursor& in, Raster& picture, const Axis& major, const Axis& minor,
                   bool& rle, bool& flat)
{
    const int length = static_cast<int>(minor.count);
    std::vector<unsigned char> rgbe(static_cast<size_t>(length) * 4);
    const bool rows = major.name == 'Y';
    for (long long s = 0; s < major.count; s++) {
        if (!readScanline(in, rgbe.data(), length, static_cast<int>(s), rle, flat))
            return false;
        // Y positive runs bottom to top; X positive left to right.
        long long along = major.positive == rows ? major.count - 1 - s : s;
        long long first = minor.positive == rows ? 0 : minor.count - 1;
        long long x = rows ? first : along;
        long long y = rows ? along : first;
        long long step = rows ? 3 : -static_cast<long long>(picture.width) * 3;
        if (rows && !minor.positive)
            step = -3;
        if (!rows && minor.positive)
            step = static_cast<long long>(picture.width) * 3;
        storeFloats(rgbe.data(), length, pixelAt(picture, x, y), step);
    }
    return true;
}

} // namespace

bool decodeHdr(Data& data, Raster& picture, std::string& description)
{
    ByteCursor in(data);
    Axis major{}, minor{};
    if (!readHeader(in, major, minor))
        return in.fail();
    long long width = major.name == 'X' ? major.count : minor.count;
    long long height = major.name == 'Y' ? major.count : minor.count;
    if (width == 0 || height == 0) {
        setError("HDR: image of %lld x %lld has no pixels", width, height);
        return in.fail();
    }
    if (major.count * fewestLineBytes(minor.count) > in.remaining()) {
        setError("HDR: %d bytes of data cannot hold %lld scanlines of %lld pixels",
                 in.remaining(), major.count, minor.count);
        return in.fail();
    }
    if (!shapeRaster(picture, "HDR", width, height, 3, Channel::f32))
        return in.fail();
    bool rle = false;
    bool flat = false;
    if (!readScanlines(in, picture, major, minor, rle, flat))
        return in.fail();
    description = rle && flat ? "HDR, RLE and flat lines" : rle ? "HDR, RLE" : "HDR";
    if (major.name != 'Y' || major.positive || !minor.positive)
        description += std::string(", ") + (major.positive ? "+" : "-") + major.name + " " +
                       (minor.positive ? "+" : "-") + minor.name;
    return in.finish();
}

Texture* HdrLoader::load(Data& data)
{
    Raster picture;
    std::string description;
    if (!decodeHdr(data, picture, description))
        return nullptr;
    return rasterToTexture(picture, "HDR", description);
}

} // namespace vitrel
