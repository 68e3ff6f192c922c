#include "texture/decoders/PfmLoader.h"

#include "core/Error.h"
#include "files/Data.h"
#include "texture/decoders/ByteCursor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Reads "PF" (red, green, blue) and "Pf" (grey) files: the signature, the width, the height
// and the scale as text separated by white space, one white-space byte, then the floats, rows
// from the bottom up as the format stores them. A negative scale says the floats are
// little-endian, a positive one big-endian; its size is not applied. Refused, with the
// reason: other signatures, fields that are not numbers, a scale of 0 or that is not finite,
// a size of 0 or over the pixel limit, and data shorter than the floats. Bytes after the
// last row are not read.

namespace vitrel {

namespace {

// Tells whether c is white space between the header's fields.
bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the next field of the header, after any white space, into text (at most 63 bytes);
// false when there is none.
bool readField(ByteCursor& in, std::string& text)
{
    text.clear();
    int c = in.byte();
    while (c >= 0 && isSpace(c))
        c = in.byte();
    while (c >= 0 && !isSpace(c)) {
        if (text.size() == 63)
            return false;
        text += static_cast<char>(c);
        c = in.byte();
    }
    // The byte after the field, white space, is the one that ends it.
    return !text.empty() && c >= 0;
}

// Parses a positive decimal size up to 2^31 - 1; -1 for anything else.
long long parseSize(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= INT32_MAX ? value : -1;
}

// Reverses the bytes of each float in place.
void swapFloats(unsigned char* bytes, size_t count)
{
    for (size_t i = 0; i < count; i++, bytes += 4) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

// Tells whether the machine stores its numbers little-endian.
bool littleEndianMachine()
{
    const unsigned short one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

} // namespace

bool decodePfm(Data& data, Raster& picture, std::string& description)
{
    ByteCursor in(data);
    const unsigned char* magic = in.take(2);
    if (!magic || magic[0] != 'P' || (magic[1] != 'F' && magic[1] != 'f')) {
        setError("PFM: the file does not start with \"PF\" or \"Pf\"");
        return in.fail();
    }
    const int components = magic[1] == 'F' ? 3 : 1;
    std::string widthText, heightText, scaleText;
    if (!in.peek() || in.remaining() == 0 || !isSpace(*in.peek()) ||
        !readField(in, widthText) || !readField(in, heightText) || !readField(in, scaleText)) {
        setError("PFM: the header does not hold a width, a height and a scale");
        return in.fail();
    }
    long long width = parseSize(widthText);
    long long height = parseSize(heightText);
    char* end = nullptr;
    double scale = std::strtod(scaleText.c_str(), &end);
    if (width < 0 || height < 0 || *end != '\0') {
        setError("PFM: the header's fields \"%s %s %s\" are not numbers", widthText.c_str(),
                 heightText.c_str(), scaleText.c_str());
        return in.fail();
    }
    if (scale == 0.0 || !std::isfinite(scale)) {
        setError("PFM: a scale of %s gives no byte order", scaleText.c_str());
        return in.fail();
    }
    if (width == 0 || height == 0) {
        setError("PFM: image of %lld x %lld has no pixels", width, height);
        return in.fail();
    }
    long long count = width * height * components;
    if (count > in.remaining() / 4) {
        setError("PFM: %d bytes of data cannot hold %lld floats", in.remaining(), count);
        return in.fail();
    }
    if (!shapeRaster(picture, "PFM", width, height, components, Channel::f32))
        return in.fail();
    const unsigned char* source = in.take(count * 4);
    std::memcpy(picture.data(), source, static_cast<size_t>(count) * 4);
    const bool littleFile = scale < 0;
    if (littleFile != littleEndianMachine())
        swapFloats(picture.data(), static_cast<size_t>(count));
    description = std::string("PFM, ") + (components == 3 ? "colour" : "grey") +
                  (littleFile ? ", little-endian" : ", big-endian");
    return in.finish();
}

Texture* PfmLoader::load(Data& data)
{
    Raster picture;
    std::string description;
    if (!decodePfm(data, picture, description))
        return nullptr;
    return rasterToTexture(picture, "PFM", description);
}

} // namespace vitrel
