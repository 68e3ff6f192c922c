#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "texture/Texture.h"

namespace vitrel {

// Channels are ChannelType::u8, u16 (machine byte order) or f32 (as stored, not clamped).
using Channel = ChannelType;

// A decoded picture being made, as the decoders of HDR, PFM, PNM, GIF and PSD fill it: layers
// of height rows of width * components channels, packed, row 0 the bottom of the picture (as
// in Texture), layer after layer. A picture shaped once (shapeRaster) is the image itself,
// filled where it lies; one grown layer by layer (appendLayer) is held in its own bytes until
// the image is made. Owns what it holds.
struct Raster {
    int width = 0;
    int height = 0;
    int components = 0;
    int layers = 0;
    Channel channel = Channel::u8;
    std::unique_ptr<Texture> image;   // the image being filled, after shapeRaster
    std::vector<unsigned char> grown; // the layers, after appendLayer

    // The first byte of the picture.
    unsigned char* data() { return image ? image->getData() : grown.data(); }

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
        return data() + layerBytes() * static_cast<size_t>(layer) +
               rowBytes() * static_cast<size_t>(y);
    }
};

// Sets the picture's shape after checking it against the limits in force (at most
// getLimits().maxImagePixels pixels over all layers, a byte count that fits in 32 signed
// bits) and, for one or more layers, allocates the image, its contents undefined: the decoder
// writes every channel. Returns false, with the reason in lastError() ("FORMAT: image of
// W x H exceeds ..."), when it does not fit or cannot be allocated; format names the file
// format in the reason. Layers 0 leaves the picture to appendLayer.
bool shapeRaster(Raster& raster, const char* format, long long width, long long height,
                 int components, Channel channel, int layers = 1);

// Adds one layer to the picture, a copy of source's bytes (layerBytes() of them; all zero
// for a null source, for the caller to fill), after checking the limits as shapeRaster does;
// false, with the reason, when it does not fit.
bool appendLayer(Raster& raster, const char* format, const unsigned char* source);

// Returns the picture as a new image owned by the caller, described by description; null,
// with the reason in lastError(), when it cannot be allocated. One 8-bit layer makes
// the plain image of the first constructors; wider channels or several layers (an array)
// make an image of that shape. One-component pictures are grey (GL_LUMINANCE).
Texture* rasterToTexture(Raster& raster, const char* format, const std::string& description);

} // namespace vitrel
