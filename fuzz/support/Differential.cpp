#include "Differential.h"

#include "core/Limits.h"
#include "files/Data.h"
#include "support/OwnedCopy.h"
#include "support/StbImage.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vitrel {
namespace fuzz {

namespace {

// Widens one pixel of components samples at from into red, green, blue and alpha at to.
void widen(const std::uint8_t* from, int components, std::uint8_t* to)
{
    switch (components) {
    case 1: to[0] = to[1] = to[2] = from[0]; to[3] = 255; break;
    case 2: to[0] = to[1] = to[2] = from[0]; to[3] = from[1]; break;
    case 3: std::memcpy(to, from, 3); to[3] = 255; break;
    default: std::memcpy(to, from, 4); break;
    }
}

// Tells whether the pixel at rgba is opaque black.
bool opaqueBlack(const std::uint8_t* rgba)
{
    return rgba[0] == 0 && rgba[1] == 0 && rgba[2] == 0 && rgba[3] == 255;
}

} // namespace

bool pictureOf(const Texture& texture, Picture& picture)
{
    // Wider channels (16-bit PNG samples) are compared as the 8-bit samples they round to.
    if (texture.getChannelType() != vitrel::ChannelType::u8) {
        std::unique_ptr<Texture> narrow(vitrel::eightBitCopy(texture));
        return narrow && narrow->getChannelType() == vitrel::ChannelType::u8 &&
               pictureOf(*narrow, picture);
    }
    const int components = texture.getNumComponents();
    const int width = texture.getWidth();
    const int height = texture.getHeight();
    if (texture.isCompressed() || components < 1 || components > 4 || width < 0 || height < 0 ||
        !texture.getData() ||
        texture.getDataSize() < static_cast<long long>(width) * height * components)
        return false;
    picture.width = width;
    picture.height = height;
    picture.components = components;
    picture.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * components;
    for (int y = 0; y < height; y++) {
        const std::uint8_t* row = texture.getData() + rowBytes * static_cast<std::size_t>(height - 1 - y);
        std::uint8_t* to = &picture.rgba[static_cast<std::size_t>(y) * width * 4];
        for (int x = 0; x < width; x++)
            widen(row + static_cast<std::size_t>(x) * components, components, to + 4 * x);
    }
    return true;
}

Picture pictureOf(const std::uint8_t* pixels, int width, int height, int components)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.components = components;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    picture.rgba.resize(count * 4);
    for (std::size_t i = 0; i < count; i++)
        widen(pixels + i * static_cast<std::size_t>(components), components, &picture.rgba[i * 4]);
    return picture;
}

bool componentsAgree(int ours, int theirs, bool ignoreAlpha, bool theirAlphaAdded)
{
    const bool ourAlpha = ours == 2 || ours == 4;
    const bool theirAlpha = theirs == 2 || theirs == 4;
    const bool ourGrey = ours <= 2;
    const bool theirGrey = theirs <= 2;
    // A grey picture may be widened to colour, never the other way.
    if (ourGrey && !theirGrey)
        return false;
    return ignoreAlpha || ourAlpha == theirAlpha || (theirAlphaAdded && theirAlpha);
}

const char* findDisagreement(const Picture& ours, const Picture& theirs,
                             const Agreement& agreement, long& pixel)
{
    pixel = -1;
    if (ours.width != theirs.width || ours.height != theirs.height)
        return "sizes";
    if (!componentsAgree(ours.components, theirs.components, agreement.ignoreAlpha,
                         agreement.theirAlphaAdded))
        return "component counts";
    if (agreement.sizesOnly)
        return nullptr;
    const int samples = agreement.ignoreAlpha ? 3 : 4;
    const long pixels = static_cast<long>(ours.width) * ours.height;
    double total = 0;
    long compared = 0;
    for (long i = 0; i < pixels; i++) {
        const std::uint8_t* a = &ours.rgba[static_cast<std::size_t>(i) * 4];
        const std::uint8_t* b = &theirs.rgba[static_cast<std::size_t>(i) * 4];
        if ((agreement.skipOurBlack && opaqueBlack(a)) || i % ours.width == agreement.skipColumn ||
            (!agreement.skipPixels.empty() && agreement.skipPixels[static_cast<std::size_t>(i)]))
            continue;
        for (int s = 0; s < samples; s++) {
            const int difference = std::abs(a[s] - b[s]);
            if (difference > agreement.tolerance) {
                pixel = i;
                return "pixels";
            }
            total += difference;
        }
        compared += samples;
    }
    if (agreement.meanTolerance >= 0 && compared > 0 && total / compared > agreement.meanTolerance)
        return "pixels: the mean difference is over its bound";
    return nullptr;
}

void reportDisagreement(const char* format, const Picture& ours, const Picture& theirs,
                        const char* what, long pixel)
{
    std::fprintf(stderr, "%s: the framework and stb_image disagree: %s\n", format, what);
    std::fprintf(stderr, "  framework: %dx%d, %d components; stb_image: %dx%d, %d components\n",
                 ours.width, ours.height, ours.components, theirs.width, theirs.height,
                 theirs.components);
    if (pixel >= 0) {
        const std::uint8_t* a = &ours.rgba[static_cast<std::size_t>(pixel) * 4];
        const std::uint8_t* b = &theirs.rgba[static_cast<std::size_t>(pixel) * 4];
        std::fprintf(stderr, "  pixel (%ld, %ld) from the top left: framework %u %u %u %u, "
                     "stb_image %u %u %u %u\n", pixel % ours.width, pixel / ours.width,
                     a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
    }
    std::abort();
}

Picture mirrored(const Picture& picture)
{
    Picture turned = picture;
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            const std::size_t from = (static_cast<std::size_t>(y) * picture.width + x) * 4;
            const std::size_t to =
                (static_cast<std::size_t>(y) * picture.width + (picture.width - 1 - x)) * 4;
            std::memcpy(&turned.rgba[to], &picture.rgba[from], 4);
        }
    }
    return turned;
}

bool decodeBoth(TextureLoader& loader, StbLoad stb, const std::uint8_t* bytes, std::size_t size,
                Picture& ours, Picture& theirs)
{
    return decodeOurs(loader, bytes, size, ours) && decodeTheirs(stb, bytes, size, theirs);
}

bool decodeOurs(TextureLoader& loader, const std::uint8_t* bytes, std::size_t size, Picture& ours)
{
    std::unique_ptr<Data> owned = ownedCopy(bytes, size);
    if (!owned)
        return false;
    std::unique_ptr<Texture> texture(loader.load(*owned));
    return texture && pictureOf(*texture, ours);
}

bool decodeTheirs(StbLoad stb, const std::uint8_t* bytes, std::size_t size, Picture& theirs)
{
    int width = 0;
    int height = 0;
    int components = 0;
    unsigned char* pixels = stb(bytes, static_cast<int>(size), getLimits().maxImagePixels, &width,
                                &height, &components);
    if (!pixels)
        return false;
    theirs = pictureOf(pixels, width, height, components);
    fuzzStbFree(pixels);
    return true;
}

void requireAgreement(const char* format, const Picture& ours, const Picture& theirs,
                      const Agreement& agreement)
{
    long pixel = -1;
    if (const char* what = findDisagreement(ours, theirs, agreement, pixel))
        reportDisagreement(format, ours, theirs, what, pixel);
}

std::uint32_t readLe(const std::uint8_t* bytes, std::size_t size, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = (value << 8) | (at + i < size ? bytes[at + i] : 0);
    return value;
}

std::uint32_t readBe(const std::uint8_t* bytes, std::size_t size, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; i++)
        value = (value << 8) | (at + i < size ? bytes[at + i] : 0);
    return value;
}

} // namespace fuzz
} // namespace vitrel
