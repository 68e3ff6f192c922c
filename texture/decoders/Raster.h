#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "texture/Texture.h"

namespace vitrel {

// Channels are ChannelType::u8, u16 (machine byte order) or f32 (as stored, not clamped).
using Channel = ChannelType;

// A decoded picture in plain memory, as the decoders of HDR, PFM, PNM, GIF and PSD produce it
// before it becomes an image: layers of height rows of width * components channels, packed,
// row 0 the bottom of the picture (as in Texture), layer after layer. Owns its bytes.
struct Raster {
    int width = 0;
    int height = 0;
    int components = 0;
    int layers = 0;
    Channel channel = Channel::u8;
    std::vector<unsigned char> bytes;

    // The bytes of one row.
    size_t rowBytes() const
    {
        return static_cast<size_t>(width) * components * channelBytes(channel);
    }

    // The bytes of one layer.
    size_t layerBytes() const { return rowBytes() * static_cast<size_t>(height); }

    // Returns the start of row y (0 the bottom) of a layer.
    unsigned char* row(int y, int layer = 0)
    {
        return bytes.data() + layerBytes() * static_cast<size_t>(layer) +
               rowBytes() * static_cast<size_t>(y);
    }
};

// Sets the picture's shape and allocates its bytes, all zero, after checking it against the
// limits in force: at most getLimits().maxImagePixels pixels over all layers and a byte count
// that fits in 32 signed bits. Returns false, with the reason in lastError() ("FORMAT: image
// of W x H exceeds ..."), when it does not fit or cannot be allocated; format names the file
// format in the reason.
bool shapeRaster(Raster& raster, const char* format, long long width, long long height,
                 int components, Channel channel, int layers = 1);

// Adds one layer to the picture, a copy of source's bytes (layerBytes() of them), after
// checking the limits as shapeRaster does; false, with the reason, when it does not fit.
bool appendLayer(Raster& raster, const char* format, const unsigned char* source);

// Returns a new image owned by the caller holding the picture, described by description;
// null, with the reason in lastError(), when it cannot be allocated. One 8-bit layer makes
// the plain image of the first constructors; wider channels or several layers (an array)
// make an image of that shape. One-component pictures are grey (GL_LUMINANCE).
Texture* rasterToTexture(const Raster& raster, const char* format, const std::string& description);

} // namespace vitrel
