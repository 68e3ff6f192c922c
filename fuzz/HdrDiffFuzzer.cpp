// Decodes the input as a Radiance HDR file with the framework's decoder and with stb_image's
// stbi_loadf; where both decode it, the floats must be the same.
//
// Where the two read a file differently by design: stb_image reads only the "-Y H +X W"
// orientation (other files are not compared), and within the file it may stop at the first
// scanline it cannot read where this decoder refuses the file; refusals are not compared.
// - A flat scanline after a run-length one: stb_image then starts again from the picture's
//   first pixel and reads the rest of the file flat, where this decoder reads each line as it
//   is stored. Files of both kinds of line ("HDR, RLE and flat lines") are compared by their
//   sizes alone.
// - A header line that starts with a zero byte: stb_image takes it for the empty line that ends
//   the header, this decoder for a line of the header. Such files are not compared.
#include "support/StbWide.h"
#include "support/WideDiff.h"
#include "core/Limits.h"
#include "texture/decoders/HdrLoader.h"

#include <cstddef>
#include <cstdint>

namespace {

// Tells whether a line of the header, before the first empty line, starts with a zero byte.
bool headerLineStartsWithZero(const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i + 1 < size; i++) {
        if (bytes[i] != '\n')
            continue;
        if (bytes[i + 1] == '\n')
            return false;
        if (bytes[i + 1] == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    if (headerLineStartsWithZero(bytes, size))
        return 0;
    vitrel::HdrLoader loader;
    WidePicture ours;
    if (!decodeOursWide(loader, bytes, size, ours))
        return 0;
    int width = 0, height = 0, components = 0;
    float* pixels = stbiWideLoadHdr(bytes, static_cast<int>(size), vitrel::getLimits().maxImagePixels,
                                    &width, &height, &components);
    if (!pixels)
        return 0;
    WidePicture theirs = widePictureOf(pixels, 32, true, width, height, components);
    stbiWideFree(pixels);
    if (ours.description == "HDR, RLE and flat lines" && theirs.samples.size() == ours.samples.size())
        theirs.samples = ours.samples;
    requireWideAgreement("HDR", ours, theirs, 0);
    return 0;
}
