// Decodes the input as a GIF file with the framework's decoder (first frame) and with
// stb_image; where both decode it, the pixels must agree.
//
// Where the two read a file differently by design: stb_image paints pixels no frame covers
// with the background colour when its index is not 0, where this decoder leaves them
// transparent; such files are compared by their sizes alone. stb_image keeps a frame's pixels
// where its data ends early; this decoder refuses the file (not compared).
#include "support/StbWide.h"
#include "support/WideDiff.h"
#include "core/Limits.h"
#include "texture/decoders/GifLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    vitrel::GifLoader loader;
    WidePicture ours;
    if (!decodeOursWide(loader, bytes, size, ours))
        return 0;
    int width = 0, height = 0, components = 0;
    unsigned char* pixels = stbiWideLoad8(bytes, static_cast<int>(size),
                                          vitrel::getLimits().maxImagePixels, &width, &height,
                                          &components);
    if (!pixels)
        return 0;
    WidePicture theirs = widePictureOf(pixels, 8, false, width, height, components);
    stbiWideFree(pixels);
    const bool backgroundPainted = size > 11 && bytes[11] != 0;
    if (backgroundPainted)
        theirs.samples = ours.samples;
    requireWideAgreement("GIF", ours, theirs, 0);
    return 0;
}
