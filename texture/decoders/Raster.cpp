#include "texture/decoders/Raster.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "texture/Texture.h"
#include "texture/decoders/PixelRows.h"

#include <climits>
#include <cstring>
#include <memory>

namespace vitrel {

namespace {

// Tells whether layers of the picture's shape fit the limits; sets the reason when not.
bool withinLimits(const Raster& raster, const char* format, long long layers)
{
    long long pixels = static_cast<long long>(raster.width) * raster.height;
    if (layers > 1 && pixels * layers > getLimits().maxImagePixels) {
        setError("%s: %lld layers of %d x %d exceed the limit of %lld pixels", format, layers,
                 raster.width, raster.height, getLimits().maxImagePixels);
        return false;
    }
    long long bytes = pixels * layers * raster.components * channelBytes(raster.channel);
    if (bytes > INT_MAX) {
        setError("%s: image of %d x %d takes %lld bytes, more than an image holds", format,
                 raster.width, raster.height, bytes);
        return false;
    }
    return true;
}

// Returns the 8-bit value of a float channel: clamped to 0 to 1, scaled, rounded.
unsigned char floatToByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<unsigned char>(value * 255.0f + 0.5f);
}

} // namespace

int channelBytes(Channel channel)
{
    switch (channel) {
    case Channel::u16: return 2;
    case Channel::f32: return 4;
    default: return 1;
    }
}

bool shapeRaster(Raster& raster, const char* format, long long width, long long height,
                 int components, Channel channel, int layers)
{
    if (width <= 0 || height <= 0) {
        setError("%s: image of %lld x %lld has no pixels", format, width, height);
        return false;
    }
    if (!withinPixelLimit(format, width, height))
        return false;
    raster.width = static_cast<int>(width);
    raster.height = static_cast<int>(height);
    raster.components = components;
    raster.channel = channel;
    raster.layers = 0;
    if (!withinLimits(raster, format, layers < 1 ? 1 : layers))
        return false;
    raster.bytes.clear();
    raster.bytes.shrink_to_fit();
    size_t size = raster.layerBytes() * static_cast<size_t>(layers);
    raster.bytes.resize(size);
    raster.layers = layers;
    return true;
}

bool appendLayer(Raster& raster, const char* format, const unsigned char* source)
{
    if (!withinLimits(raster, format, static_cast<long long>(raster.layers) + 1))
        return false;
    size_t size = raster.layerBytes();
    raster.bytes.insert(raster.bytes.end(), source, source + size);
    raster.layers++;
    return true;
}

Texture* rasterToTexture(const Raster& raster, const char* format, const std::string& description)
{
    std::unique_ptr<Texture> image(new Texture(raster.width, raster.height, raster.components));
    if (!image->getData()) {
        setError("%s: cannot allocate an image of %d x %d", format, raster.width, raster.height);
        return nullptr;
    }
    size_t count = static_cast<size_t>(raster.width) * raster.height * raster.components;
    unsigned char* dest = image->getData();
    const unsigned char* source = raster.bytes.data();
    switch (raster.channel) {
    case Channel::u8:
        std::memcpy(dest, source, count);
        break;
    case Channel::u16:
        for (size_t i = 0; i < count; i++) {
            unsigned short value;
            std::memcpy(&value, source + 2 * i, 2);
            dest[i] = static_cast<unsigned char>(value >> 8);
        }
        break;
    case Channel::f32:
        for (size_t i = 0; i < count; i++) {
            float value;
            std::memcpy(&value, source + 4 * i, 4);
            dest[i] = floatToByte(value);
        }
        break;
    }
    image->setDescription(description);
    return image.release();
}

} // namespace vitrel
