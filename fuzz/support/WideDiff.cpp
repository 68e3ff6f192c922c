#include "support/WideDiff.h"

#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vitrel {
namespace fuzz {

bool decodeOursWide(TextureLoader& loader, const std::uint8_t* bytes, std::size_t size,
                    WidePicture& ours)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), bytes, size);
    Data data(copy.get(), static_cast<int>(size));
    std::unique_ptr<Texture> image(loader.load(data));
    if (!image || !image->getData())
        return false;
    ours.width = image->getWidth();
    ours.height = image->getHeight();
    ours.components = image->getNumComponents();
    ours.description = image->getDescription();
    const size_t rowCount = static_cast<size_t>(ours.width) * ours.components;
    const unsigned char* p = image->getData();
    const ChannelType type = image->getChannelType();
    ours.samples.resize(rowCount * ours.height);
    for (int y = 0; y < ours.height; y++) {
        // Row 0 of the image is the bottom.
        size_t from = static_cast<size_t>(ours.height - 1 - y) * rowCount;
        for (size_t i = 0; i < rowCount; i++) {
            size_t k = from + i;
            double v;
            if (type == ChannelType::f32) {
                float f;
                std::memcpy(&f, p + 4 * k, 4);
                v = f;
            } else if (type == ChannelType::u16) {
                unsigned short s;
                std::memcpy(&s, p + 2 * k, 2);
                v = s;
            } else {
                v = p[k];
            }
            ours.samples[static_cast<size_t>(y) * rowCount + i] = v;
        }
    }
    return true;
}

WidePicture widePictureOf(const void* pixels, int bitsPerChannel, bool floats, int width,
                          int height, int components)
{
    WidePicture picture;
    picture.width = width;
    picture.height = height;
    picture.components = components;
    size_t count = static_cast<size_t>(width) * height * components;
    picture.samples.resize(count);
    for (size_t i = 0; i < count; i++) {
        if (floats)
            picture.samples[i] = static_cast<const float*>(pixels)[i];
        else if (bitsPerChannel == 16)
            picture.samples[i] = static_cast<const unsigned short*>(pixels)[i];
        else
            picture.samples[i] = static_cast<const unsigned char*>(pixels)[i];
    }
    return picture;
}

void requireWideAgreement(const char* format, const WidePicture& ours, const WidePicture& theirs,
                          double tolerance)
{
    if (ours.width != theirs.width || ours.height != theirs.height ||
        ours.components != theirs.components) {
        std::fprintf(stderr, "%s: shapes differ: ours %d x %d x %d, stb_image's %d x %d x %d\n",
                     format, ours.width, ours.height, ours.components, theirs.width,
                     theirs.height, theirs.components);
        std::abort();
    }
    for (size_t i = 0; i < ours.samples.size(); i++) {
        if (std::fabs(ours.samples[i] - theirs.samples[i]) > tolerance) {
            std::fprintf(stderr, "%s: sample %zu differs: ours %g, stb_image's %g\n", format, i,
                         ours.samples[i], theirs.samples[i]);
            std::abort();
        }
    }
}

} // namespace fuzz
} // namespace vitrel
