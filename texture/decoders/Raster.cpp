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

} // namespace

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
    std::unique_ptr<Texture> image;
    if (raster.channel == Channel::u8 && raster.layers == 1) {
        image.reset(new Texture(raster.width, raster.height, raster.components));
    } else {
        ImageShape shape;
        shape.width = raster.width;
        shape.height = raster.height;
        shape.numComponents = raster.components;
        shape.channel = raster.channel;
        shape.layers = raster.layers;
        shape.kind = raster.layers > 1 ? LayerKind::array : LayerKind::single;
        image.reset(new Texture(shape));
    }
    if (!image->getData()) {
        setError("%s: cannot allocate an image of %d x %d", format, raster.width, raster.height);
        return nullptr;
    }
    std::memcpy(image->getData(), raster.bytes.data(), raster.bytes.size());
    if (raster.components == 1)
        image->setFormat(GL_LUMINANCE);
    image->setDescription(description);
    return image.release();
}

} // namespace vitrel
