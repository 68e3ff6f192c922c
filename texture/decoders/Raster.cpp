/*
 * Gives decoders a picture to fill and turns it into the finished Texture. shapeRaster must come
 * first, since the other two functions work from the shape it records. With one or more layers it
 * allocates the image, the decoder writes straight into it, and rasterToTexture just hands it
 * over. With 0 layers, appendLayer gathers bytes in grown, and rasterToTexture allocates the image
 * and copies them in.
 */
#include "texture/decoders/Raster.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "texture/Texture.h"
#include "texture/decoders/PixelRows.h"

#include <GL/gl.h>
#include <climits>
#include <cstring>
#include <memory>

namespace vitrel {

namespace {

// Tells whether layers of the picture's shape fit the limits; sets the reason when not.
bool withinLimits(const Raster& raster, const char* format, long long layers)
{
    // Widened before multiplying, so that the product of two int sides cannot overflow int.
    long long pixels = static_cast<long long>(raster.width) * raster.height;
    if (layers > 1 && pixels * layers > getLimits().maxImagePixels) {
        setError("%s: %lld layers of %d x %d exceed the limit of %lld pixels", format, layers,
                 raster.width, raster.height, getLimits().maxImagePixels);
        return false;
    }
    // For example, 16384 x 16384 with 4 components takes 2^30 bytes at 8 bits and passes; at 16
    // bits it takes 2^31, one more than INT_MAX, and is refused.
    long long bytes = pixels * layers * raster.components * channelBytes(raster.channel);
    if (bytes > INT_MAX) {
        setError("%s: image of %d x %d takes %lld bytes, more than an image holds", format,
                 raster.width, raster.height, bytes);
        return false;
    }
    return true;
}

} // namespace

namespace {

// Returns a new image of the picture's shape: the plain image for one 8-bit layer, else one
// of the grown shape (an array for several layers); grey for one component.
Texture* makeImage(const Raster& raster, int layers)
{
    Texture* image = nullptr;
    if (raster.channel == Channel::u8 && layers == 1) {
        image = new Texture(raster.width, raster.height, raster.components);
    } else {
        ImageShape shape;
        shape.width = raster.width;
        shape.height = raster.height;
        shape.numComponents = raster.components;
        shape.channel = raster.channel;
        shape.layers = layers;
        shape.kind = layers > 1 ? LayerKind::array : LayerKind::single;
        image = new Texture(shape);
    }
    if (raster.components == 1)
        image->setFormat(GL_LUMINANCE);
    return image;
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
    // A picture to be grown (layers 0) is checked as if it had one layer, so a shape that could
    // never take a layer is refused here.
    if (!withinLimits(raster, format, layers < 1 ? 1 : layers))
        return false;
    raster.grown.clear();
    raster.image.reset();
    // The null image is what sends data() and rasterToTexture to grown.
    if (layers == 0)
        return true;
    raster.image.reset(makeImage(raster, layers));
    if (!raster.image->getData()) {
        setError("%s: cannot allocate an image of %d x %d", format, raster.width, raster.height);
        raster.image.reset();
        return false;
    }
    raster.layers = layers;
    return true;
}

bool appendLayer(Raster& raster, const char* format, const unsigned char* source)
{
    // Counts the new layer before anything is added, so a refusal leaves the picture as it was.
    if (!withinLimits(raster, format, static_cast<long long>(raster.layers) + 1))
        return false;
    size_t size = raster.layerBytes();
    // Growing may move the bytes: pointers from data() or row() are stale afterwards, and source
    // must not point into grown.
    if (source)
        raster.grown.insert(raster.grown.end(), source, source + size);
    else
        raster.grown.resize(raster.grown.size() + size);
    raster.layers++;
    return true;
}

Texture* rasterToTexture(Raster& raster, const char* format, const std::string& description)
{
    if (!raster.image) {
        raster.image.reset(makeImage(raster, raster.layers));
        if (!raster.image->getData()) {
            setError("%s: cannot allocate an image of %d x %d", format, raster.width, raster.height);
            raster.image.reset();
            return nullptr;
        }
        // Until grown is cleared or destroyed, the pixels exist twice in memory.
        std::memcpy(raster.image->getData(), raster.grown.data(), raster.grown.size());
    }
    raster.image->setDescription(description);
    // Leaves raster.image null, so call this once per picture.
    return raster.image.release();
}

} // namespace vitrel
