#include "texture/decoders/PnmLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/decoders/ByteCursor.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads "P1" to "P7": P1 and P4 bitmaps (1 is black; grey 0 or 255), P2 and P5 grey maps, P3
// and P6 colour maps, P7 arbitrary maps (PAM). The header's numbers are decimal, separated by
// white space, with comments from '#' to the end of the line; one white-space byte ends the
// header of a raw file. Samples of a maximum value up to 255 become 8-bit channels, scaled to
// 0 to 255 (rounded); above 255, they are stored in two big-endian bytes (raw forms) and
// become 16-bit channels scaled to 0 to 65535. Samples above the maximum are taken as the
// maximum. Raw bitmap rows are padded to whole bytes; plain bitmap digits need no separation.
// PAM: the header lines WIDTH, HEIGHT, DEPTH, MAXVAL and TUPLTYPE up to ENDHDR; the tuple types
// BLACKANDWHITE (0 is black), GRAYSCALE and RGB with their _ALPHA forms; without a TUPLTYPE,
// the depth says which (1 grey to 4 colour with alpha). Refused, with the reason: other
// signatures, a header that ends early or holds something that is not a number, a size or
// maximum of 0, a maximum above 65535, other tuple types or depths that disagree with theirs,
// over the pixel limit, and data shorter than the samples (checked, for the fewest bytes a
// sample can take, before the picture is allocated). Bytes after the last sample are not read.

namespace vitrel {

namespace {

// Tells whether c is white space in a header.
bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the header's tokens: skips white space and comments, so that the next byte starts
// a token (or the data ends).
void skipSpace(ByteCursor& in)
{
    for (;;) {
        const unsigned char* p = in.peek();
        if (!p || in.remaining() == 0)
            return;
        if (*p == '#') {
            while (in.remaining() > 0 && *in.peek() != '\n')
                in.take(1);
        } else if (isSpace(*p)) {
            in.take(1);
        } else {
            return;
        }
    }
}

// Reads a decimal number of the header up to 2^31 - 1 after white space and comments; -1
// when there is none or it is larger.
long long readNumber(ByteCursor& in)
{
    skipSpace(in);
    long long value = -1;
    while (in.remaining() > 0 && *in.peek() >= '0' && *in.peek() <= '9') {
        value = (value < 0 ? 0 : value) * 10 + (*in.peek() - '0');
        in.take(1);
        if (value > INT32_MAX)
            return -1;
    }
    return value;
}

// What a header says.
struct Header {
    int kind = 0;              // 1 to 7, from "Pn"
    long long width = -1;
    long long height = -1;
    long long maxval = 1;
    int depth = 0;             // samples a pixel
    bool raw = false;
    bool bitmap = false;       // 1 is black (P1, P4)
    bool blackAndWhite = false;// PAM: 0 is black, 1 white
    std::string tupleType;
};

// The tuple types read: name, depth, and whether it is black and white.
struct TupleType {
    const char* name;
    int depth;
    bool blackAndWhite;
};
const TupleType tupleTypes[] = {
    {"BLACKANDWHITE", 1, true},  {"GRAYSCALE", 1, false},       {"RGB", 3, false},
    {"BLACKANDWHITE_ALPHA", 2, true}, {"GRAYSCALE_ALPHA", 2, false}, {"RGB_ALPHA", 4, false},
};

// Reads the rest of a line of a PAM header (after its keyword) into text, trimmed.
std::string restOfLine(ByteCursor& in)
{
    std::string text;
    while (in.remaining() > 0 && *in.peek() != '\n') {
        if (text.size() < 64)
            text += static_cast<char>(*in.peek());
        in.take(1);
    }
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && isSpace(static_cast<unsigned char>(text[start])))
        start++;
    return text.substr(start);
}

// Reads a PAM header's lines up to ENDHDR and its newline; false with the reason.
bool readPamHeader(ByteCursor& in, Header& h)
{
    h.maxval = -1;
    long long depth = -1;
    for (;;) {
        skipSpace(in);
        std::string word;
        while (in.remaining() > 0 && !isSpace(*in.peek()) && word.size() < 16) {
            word += static_cast<char>(*in.peek());
            in.take(1);
        }
        if (word.empty()) {
            setError("PAM: the header ends before ENDHDR");
            return false;
        }
        if (word == "ENDHDR") {
            restOfLine(in);
            if (in.remaining() == 0) {
                setError("PAM: the header ends before ENDHDR");
                return false;
            }
            in.take(1);
            break;
        }
        long long* number = word == "WIDTH" ? &h.width : word == "HEIGHT" ? &h.height
                          : word == "DEPTH" ? &depth : word == "MAXVAL" ? &h.maxval : nullptr;
        if (number) {
            *number = readNumber(in);
            if (*number < 0) {
                setError("PAM: %s is not a number", word.c_str());
                return false;
            }
        } else if (word == "TUPLTYPE") {
            h.tupleType = restOfLine(in);
        } else {
            setError("PAM: header line \"%.16s\" is not read", word.c_str());
            return false;
        }
    }
    if (h.width < 0 || h.height < 0 || depth < 0 || h.maxval < 0) {
        setError("PAM: the header lacks one of WIDTH, HEIGHT, DEPTH and MAXVAL");
        return false;
    }
    if (h.tupleType.empty()) {
        if (depth < 1 || depth > 4) {
            setError("PAM: depth %lld without a tuple type is not read", depth);
            return false;
        }
        h.depth = static_cast<int>(depth);
        return true;
    }
    for (const TupleType& type : tupleTypes) {
        if (h.tupleType == type.name) {
            if (depth != type.depth) {
                setError("PAM: tuple type %s has depth %d, not %lld", type.name, type.depth,
                         depth);
                return false;
            }
            h.depth = type.depth;
            h.blackAndWhite = type.blackAndWhite;
            return true;
        }
    }
    setError("PAM: tuple type \"%.40s\" is not read", h.tupleType.c_str());
    return false;
}

// Reads a PBM, PGM or PPM header up to the byte that ends it; false with the reason.
bool readPnmHeader(ByteCursor& in, Header& h, const char* name)
{
    h.width = readNumber(in);
    h.height = h.width < 0 ? -1 : readNumber(in);
    if (!h.bitmap)
        h.maxval = h.height < 0 ? -1 : readNumber(in);
    if (h.width < 0 || h.height < 0 || h.maxval < 0) {
        setError("%s: the header ends early or holds something that is not a number", name);
        return false;
    }
    // One white-space byte ends the header; a plain file's samples may follow more.
    if (in.remaining() == 0 || !isSpace(*in.peek())) {
        setError("%s: no white space after the header", name);
        return false;
    }
    in.take(1);
    return true;
}

// The format's name for reasons and descriptions.
const char* formatName(int kind)
{
    static const char* const names[] = {"PBM", "PGM", "PPM", "PBM", "PGM", "PPM", "PAM"};
    return names[(kind - 1) % 7];
}

// Reads the signature and the header; false with the reason.
bool readHeader(ByteCursor& in, Header& h)
{
    const unsigned char* magic = in.take(2);
    if (!magic || magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') {
        setError("PNM: the file does not start with \"P1\" to \"P7\"");
        return false;
    }
    h.kind = magic[1] - '0';
    h.raw = h.kind >= 4;
    h.bitmap = h.kind == 1 || h.kind == 4;
    h.depth = h.kind == 3 || h.kind == 6 ? 3 : 1;
    const char* name = formatName(h.kind);
    if (in.remaining() == 0 || !isSpace(*in.peek())) {
        setError("%s: no white space after the signature", name);
        return false;
    }
    if (!(h.kind == 7 ? readPamHeader(in, h) : readPnmHeader(in, h, name)))
        return false;
    if (h.maxval == 0 || h.maxval > 65535) {
        setError("%s: maximum value %lld is not within 1 to 65535", name, h.maxval);
        return false;
    }
    if (h.width == 0 || h.height == 0) {
        setError("%s: image of %lld x %lld has no pixels", name, h.width, h.height);
        return false;
    }
    return true;
}

// Scales samples from 0 to maxval to the channel's range.
struct Scale {
    unsigned maxval;
    unsigned top;   // 255 or 65535

    unsigned operator()(unsigned value) const
    {
        if (value >= maxval)
            return top;
        return maxval == top ? value : (value * top + maxval / 2) / maxval;
    }
};

// Stores sample i of the picture's first layer, scaled.
inline void putSample(Raster& picture, size_t i, unsigned value)
{
    if (picture.channel == Channel::u8) {
        picture.data()[i] = static_cast<unsigned char>(value);
    } else {
        std::uint16_t wide = static_cast<std::uint16_t>(value);
        std::memcpy(&picture.data()[i * 2], &wide, 2);
    }
}

// Writes count big-endian 16-bit samples as machine-order (little-endian) ones: four at a
// time by swapping the bytes of each 16-bit lane of a 64-bit word, then one by one.
void storeBigEndian16(unsigned char* dest, const unsigned char* source, long long count)
{
    const std::uint64_t low = 0x00FF00FF00FF00FFull;
    long long s = 0;
    for (; s + 4 <= count; s += 4) {
        std::uint64_t word;
        std::memcpy(&word, source + 2 * s, 8);
        word = (word >> 8 & low) | (word & low) << 8;
        std::memcpy(dest + 2 * s, &word, 8);
    }
    for (; s < count; s++) {
        std::uint16_t value = static_cast<std::uint16_t>(source[2 * s] << 8 | source[2 * s + 1]);
        std::memcpy(dest + 2 * s, &value, 2);
    }
}

// Returns the index of sample c of pixel x in stored row k, rows stored top first.
size_t sampleIndex(const Raster& picture, long long k, long long x, int c)
{
    size_t row = static_cast<size_t>(picture.height - 1 - k);
    return (row * picture.width + static_cast<size_t>(x)) * picture.components + c;
}

// Reads raw bitmap rows, eight pixels a byte, the first in the high bit.
bool readRawBits(ByteCursor& in, Raster& picture, unsigned black, unsigned white)
{
    const long long rowBytes = (picture.width + 7) / 8;
    for (long long k = 0; k < picture.height; k++) {
        const unsigned char* row = in.take(rowBytes);
        if (!row) {
            setError("PBM: data ends in row %lld of %d", k + 1, picture.height);
            return false;
        }
        size_t i = sampleIndex(picture, k, 0, 0);
        for (long long x = 0; x < picture.width; x++)
            picture.data()[i + x] = static_cast<unsigned char>(row[x >> 3] >> (7 - (x & 7)) & 1 ? black : white);
    }
    return true;
}

// Reads raw samples of one or two bytes, rows stored top first.
bool readRawSamples(ByteCursor& in, Raster& picture, const Header& h, const Scale& scale)
{
    const int bytes = h.maxval > 255 ? 2 : 1;
    const long long samples = static_cast<long long>(picture.width) * picture.components;
    for (long long k = 0; k < picture.height; k++) {
        const unsigned char* row = in.take(samples * bytes);
        if (!row) {
            setError("%s: data ends in row %lld of %d", formatName(h.kind), k + 1,
                     picture.height);
            return false;
        }
        size_t i = sampleIndex(picture, k, 0, 0);
        if (bytes == 1 && h.maxval == 255) {
            std::memcpy(&picture.data()[i], row, static_cast<size_t>(samples));
        } else if (bytes == 1) {
            for (long long s = 0; s < samples; s++)
                picture.data()[i + s] = static_cast<unsigned char>(scale(row[s]));
        } else if (h.maxval == 65535) {
            storeBigEndian16(&picture.data()[2 * i], row, samples);
        } else {
            for (long long s = 0; s < samples; s++)
                putSample(picture, i + s, scale(static_cast<unsigned>(row[2 * s] << 8 | row[2 * s + 1])));
        }    }
    return true;
}

// Reads plain samples: decimal numbers, or single digits for a bitmap.
bool readPlainSamples(ByteCursor& in, Raster& picture, const Header& h, const Scale& scale)
{
    const long long samples = static_cast<long long>(picture.width) * picture.components;
    for (long long k = 0; k < picture.height; k++) {
        for (long long s = 0; s < samples; s++) {
            long long value;
            if (h.bitmap) {
                skipSpace(in);
                int digit = in.remaining() > 0 ? *in.peek() : -1;
                value = digit == '0' || digit == '1' ? digit - '0' : -1;
                if (value >= 0)
                    in.take(1);
            } else {
                value = readNumber(in);
            }
            if (value < 0) {
                setError("%s: data ends, or holds something that is not a sample, in row %lld of %d",
                         formatName(h.kind), k + 1, picture.height);
                return false;
            }
            unsigned sample = h.bitmap ? (value ? 0u : 255u)
                                       : scale(static_cast<unsigned>(value > 65535 ? 65535 : value));
            putSample(picture, sampleIndex(picture, k, 0, 0) + static_cast<size_t>(s), sample);
        }
    }
    return true;
}

} // namespace

bool decodePnm(Data& data, Raster& picture, std::string& description)
{
    ByteCursor in(data);
    Header h;
    if (!readHeader(in, h))
        return in.fail();
    const char* name = formatName(h.kind);
    const long long samples = h.width * h.height * h.depth;
    const int sampleBytes = h.maxval > 255 ? 2 : 1;
    long long fewest = h.kind == 4 ? (h.width + 7) / 8 * h.height
                     : h.raw ? samples * sampleBytes
                     : h.bitmap ? samples : samples * 2 - 1;
    if (fewest > in.remaining()) {
        setError("%s: %d bytes of data cannot hold %lld samples", name, in.remaining(), samples);
        return in.fail();
    }
    const bool wide = h.maxval > 255 && !h.bitmap;
    if (!shapeRaster(picture, name, h.width, h.height, h.depth, wide ? Channel::u16 : Channel::u8))
        return in.fail();
    Scale scale{static_cast<unsigned>(h.maxval), wide ? 65535u : 255u};
    // PAM's black and white samples are 0 black and 1 white: scaled as any other.
    bool ok = h.kind == 4 ? readRawBits(in, picture, 0, 255)
            : h.raw ? readRawSamples(in, picture, h, scale)
            : readPlainSamples(in, picture, h, scale);
    if (!ok)
        return in.fail();
    description = std::string(name) + (h.kind == 7 ? "" : h.raw ? ", raw" : ", plain");
    if (h.kind == 7)
        description += ", " + (h.tupleType.empty() ? std::to_string(h.depth) + " samples" : h.tupleType);
    if (!h.bitmap)
        description += ", maxval " + std::to_string(h.maxval);
    return in.finish();
}

Texture* PnmLoader::load(Data& data)
{
    Raster picture;
    std::string description;
    if (!decodePnm(data, picture, description))
        return nullptr;
    return rasterToTexture(picture, "PNM", description);
}

} // namespace vitrel
