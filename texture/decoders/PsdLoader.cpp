#include "texture/decoders/PsdLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/decoders/ByteCursor.h"
#include "texture/decoders/PixelRows.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads version 1 files: the 26-byte header, then the colour mode data, image resources and
// layer and mask sections passed over by their lengths, then the image data section, the
// merged picture: a compression word (0 raw, 1 PackBits run-length), for PackBits a table of
// every row's byte count, then each channel's rows top first, one channel after another.
// Modes: greyscale (channel 0; alpha from channel 1 when there is one), RGB (channels 0 to 2;
// alpha from channel 3) and CMYK (channels 0 to 3, stored inverted as the format does, 255 no
// ink, made RGB as red = C * K / 255 and so on; alpha from channel 4). Depths 8 and 16 (big-
// endian), giving 8 or 16-bit channels. Further channels are not read, and neither is the
// colour of a matte the merged picture may carry. Refused, with the reason: other signatures,
// version 2 (PSB), a channel count outside 1 to 56 or below what the mode needs, a size of
// 0 or over the pixel limit, other depths and modes, sections that run past the end of the
// file, other compression methods, rows of PackBits whose byte counts run past the data or
// that do not make a whole row, and raw data shorter than the channels.

namespace vitrel {

namespace {

const int headerBytes = 26;
const int versionAt = 4;     // 1; 2 is the large document format
const int channelsAt = 12;   // 1 to 56
const int heightAt = 14;     // 32 bits
const int widthAt = 18;      // 32 bits
const int depthAt = 22;      // bits a channel: 1, 8, 16 or 32
const int modeAt = 24;       // 1 greyscale, 3 RGB, 4 CMYK, others not read

const int greyMode = 1;
const int rgbMode = 3;
const int cmykMode = 4;

unsigned read16(const unsigned char* p)
{
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}

unsigned long read32(const unsigned char* p)
{
    return static_cast<unsigned long>(p[0]) << 24 | static_cast<unsigned long>(p[1]) << 16 |
           static_cast<unsigned long>(p[2]) << 8 | p[3];
}

// Passes over a section stored as a 32-bit length and its bytes; false with the reason.
bool skipSection(ByteCursor& in, const char* name)
{
    const unsigned char* length = in.take(4);
    if (!length || !in.take(static_cast<long long>(read32(length)))) {
        setError("PSD: the %s section runs past the end of the file", name);
        return false;
    }
    return true;
}

// Expands one PackBits row from source (size bytes) into out (rowBytes bytes); false when
// it does not make exactly the row.
bool unpackRow(const unsigned char* source, size_t size, unsigned char* out, size_t rowBytes)
{
    size_t i = 0;
    size_t n = 0;
    while (i < size && n < rowBytes) {
        int header = static_cast<signed char>(source[i++]);
        if (header >= 0) {
            size_t count = static_cast<size_t>(header) + 1;
            if (count > size - i || count > rowBytes - n)
                return false;
            std::memcpy(out + n, source + i, count);
            i += count;
            n += count;
        } else if (header != -128) {
            size_t count = static_cast<size_t>(1 - header);
            if (i == size || count > rowBytes - n)
                return false;
            std::memset(out + n, source[i++], count);
            n += count;
        }
    }
    return n == rowBytes;
}

// The channels read, their rows top first: plane c holds rows of rowBytes bytes.
struct Planes {
    int count;
    size_t rowBytes;
    long long height;
    std::vector<unsigned char> bytes;

    unsigned char* row(int c, long long y)
    {
        return bytes.data() + (static_cast<size_t>(c) * height + y) * rowBytes;
    }
};

// Reads the channels' PackBits rows; false with the reason.
bool readPackBits(ByteCursor& in, int channels, Planes& planes)
{
    const long long rows = static_cast<long long>(channels) * planes.height;
    const unsigned char* counts = in.take(rows * 2);
    if (!counts) {
        setError("PSD: the table of %lld row byte counts runs past the end of the file", rows);
        return false;
    }
    long long total = 0;
    for (long long r = 0; r < rows; r++)
        total += read16(counts + 2 * r);
    if (total > in.remaining()) {
        setError("PSD: the rows' %lld bytes run past the end of the file", total);
        return false;
    }
    // The minimum a row of PackBits takes: two bytes for each run of up to 128.
    planes.bytes.assign(static_cast<size_t>(planes.count) * planes.height * planes.rowBytes, 0);
    for (long long r = 0; r < rows; r++) {
        size_t size = read16(counts + 2 * r);
        const unsigned char* source = in.take(static_cast<long long>(size));
        int c = static_cast<int>(r / planes.height);
        if (c >= planes.count)
            continue;
        if (!unpackRow(source, size, planes.row(c, r % planes.height), planes.rowBytes)) {
            setError("PSD: PackBits row %lld of channel %d does not make a row of %zu bytes",
                     r % planes.height + 1, c + 1, planes.rowBytes);
            return false;
        }
    }
    return true;
}

// Reads the channels' raw rows; false with the reason.
bool readRaw(ByteCursor& in, Planes& planes)
{
    size_t size = static_cast<size_t>(planes.count) * planes.height * planes.rowBytes;
    const unsigned char* source = in.take(static_cast<long long>(size));
    if (!source) {
        setError("PSD: raw data of %d bytes is shorter than the %zu bytes of the channels",
                 in.remaining(), size);
        return false;
    }
    planes.bytes.assign(source, source + size);
    return true;
}

// Returns sample x of a plane row, 8 or 16-bit.
inline unsigned sampleAt(const unsigned char* row, long long x, bool wide)
{
    return wide ? read16(row + 2 * x) : row[x];
}

// Stores a value at component c of pixel i of the picture's channels.
inline void putValue(Raster& picture, size_t i, unsigned value)
{
    if (picture.channel == Channel::u8) {
        picture.data()[i] = static_cast<unsigned char>(value);
    } else {
        std::uint16_t wide = static_cast<std::uint16_t>(value);
        std::memcpy(&picture.data()[2 * i], &wide, 2);
    }
}

// Interleaves the planes into the picture, rows bottom first; CMYK made RGB.
void interleave(Planes& planes, Raster& picture, int mode, bool alpha)
{
    const bool wide = picture.channel == Channel::u16;
    const unsigned top = wide ? 65535 : 255;
    const int colours = mode == cmykMode ? 4 : picture.components - (alpha ? 1 : 0);
    for (long long y = 0; y < planes.height; y++) {
        const unsigned char* rows[5];
        for (int c = 0; c < planes.count; c++)
            rows[c] = planes.row(c, y);
        size_t base = static_cast<size_t>(picture.height - 1 - y) * picture.width;
        for (long long x = 0; x < picture.width; x++) {
            size_t i = (base + static_cast<size_t>(x)) * picture.components;
            if (mode == cmykMode) {
                unsigned k = sampleAt(rows[3], x, wide);
                for (int c = 0; c < 3; c++)
                    putValue(picture, i + c, (sampleAt(rows[c], x, wide) * k + top / 2) / top);
            } else {
                for (int c = 0; c < colours; c++)
                    putValue(picture, i + c, sampleAt(rows[c], x, wide));
            }
            if (alpha)
                putValue(picture, i + picture.components - 1,
                         sampleAt(rows[planes.count - 1], x, wide));
        }
    }
}

// The colour channels a mode needs; 0 for a mode not read.
int coloursOf(int mode)
{
    return mode == greyMode ? 1 : mode == rgbMode ? 3 : mode == cmykMode ? 4 : 0;
}

const char* modeName(int mode)
{
    return mode == greyMode ? "grey" : mode == rgbMode ? "RGB" : "CMYK";
}

// Checks the header's fields; false with the reason.
bool checkHeader(const unsigned char* h, int& channels, int& mode, int& depth)
{
    if (std::memcmp(h, "8BPS", 4) != 0) {
        setError("PSD: the file does not start with \"8BPS\"");
        return false;
    }
    if (read16(h + versionAt) != 1) {
        setError(read16(h + versionAt) == 2 ? "PSD: version 2 (PSB, the large document format) is not read"
                                             : "PSD: version %u is not read", read16(h + versionAt));
        return false;
    }
    channels = static_cast<int>(read16(h + channelsAt));
    mode = static_cast<int>(read16(h + modeAt));
    depth = static_cast<int>(read16(h + depthAt));
    if (coloursOf(mode) == 0) {
        setError("PSD: colour mode %d is not read (only greyscale, RGB and CMYK)", mode);
        return false;
    }
    if (channels < coloursOf(mode) || channels > 56) {
        setError("PSD: %d channels in %s mode", channels, modeName(mode));
        return false;
    }
    if (depth != 8 && depth != 16) {
        setError("PSD: depth of %d bits a channel is not read", depth);
        return false;
    }
    return true;
}

} // namespace

bool decodePsd(Data& data, Raster& picture, std::string& description)
{
    ByteCursor in(data);
    const unsigned char* h = in.take(headerBytes);
    if (!h) {
        setError("PSD: file of %d bytes is shorter than its %d-byte header", data.getLength(),
                 headerBytes);
        return in.fail();
    }
    int channels = 0, mode = 0, depth = 0;
    if (!checkHeader(h, channels, mode, depth))
        return in.fail();
    long long width = static_cast<long long>(read32(h + widthAt));
    long long height = static_cast<long long>(read32(h + heightAt));
    if (!skipSection(in, "colour mode data") || !skipSection(in, "image resources") ||
        !skipSection(in, "layer and mask information"))
        return in.fail();
    const unsigned char* method = in.take(2);
    if (!method || read16(method) > 1) {
        setError(method ? "PSD: compression method %u is not read"
                        : "PSD: the file ends before its image data", method ? read16(method) : 0);
        return in.fail();
    }
    const bool packBits = read16(method) == 1;
    const int colours = coloursOf(mode);
    const bool alpha = channels > colours;
    const int components = (mode == cmykMode ? 3 : colours) + (alpha ? 1 : 0);
    const bool wide = depth == 16;
    if (width == 0 || height == 0) {
        setError("PSD: image of %lld x %lld has no pixels", width, height);
        return in.fail();
    }
    // Sides past 2^30 are refused before any product of them is formed.
    if (width > 1 << 30 || height > 1 << 30) {
        setError("PSD: image of %lld x %lld exceeds the pixel limit", width, height);
        return in.fail();
    }
    // Sizes before the picture is allocated: raw data holds every channel; PackBits rows
    // take at least two bytes for each run of up to 128 bytes.
    if (!withinPixelLimit("PSD", width, height))
        return in.fail();
    long long rowBytes = width * (wide ? 2 : 1);
    long long fewest = packBits ? channels * height * (2 + 2 * ((rowBytes + 127) / 128))
                                : channels * height * rowBytes;
    if (fewest > in.remaining()) {
        setError("PSD: %d bytes of image data cannot hold %d channels of %lld x %lld",
                 in.remaining(), channels, width, height);
        return in.fail();
    }
    if (!shapeRaster(picture, "PSD", width, height, components, wide ? Channel::u16 : Channel::u8))
        return in.fail();
    Planes planes{colours + (alpha ? 1 : 0), static_cast<size_t>(rowBytes), height, {}};
    bool ok = packBits ? readPackBits(in, channels, planes) : readRaw(in, planes);
    if (!ok)
        return in.fail();
    // Raw data is planar with every channel: alpha comes right after the colours.
    interleave(planes, picture, mode, alpha);
    description = std::string("PSD, ") + modeName(mode) + (alpha ? " and alpha" : "") + ", " +
                  std::to_string(depth) + "-bit" + (packBits ? ", RLE" : "");
    return in.finish();
}

Texture* PsdLoader::load(Data& data)
{
    Raster picture;
    std::string description;
    if (!decodePsd(data, picture, description))
        return nullptr;
    return rasterToTexture(picture, "PSD", description);
}

} // namespace vitrel
