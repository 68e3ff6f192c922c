// Decodes the input as a Netpbm file with the framework's decoder and with stb_image; where
// both decode it, the samples must agree.
//
// Where the two read a file differently by design: stb_image reads only raw grey and colour
// maps (P5, P6) and does not scale their samples to the maximum value, so only files of
// maximum 255 and 65535 are compared; its 16-bit samples come in the file's big-endian order
// and are turned before comparing; samples above the maximum are the maximum here and as
// stored there, so files that hold one are not compared.
#include "support/StbWide.h"
#include "support/WideDiff.h"
#include "core/Limits.h"
#include "texture/decoders/PnmLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Returns the maximum value of a P5 or P6 file from its header, or -1 when the header does not
// say it plainly (comments, too short).
long headerMaxval(const uint8_t* bytes, size_t size)
{
    long fields[3] = {-1, -1, -1};
    size_t i = 2;
    for (long& field : fields) {
        while (i < size && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\t' || bytes[i] == '\r'))
            i++;
        if (i >= size || bytes[i] < '0' || bytes[i] > '9')
            return -1;
        field = 0;
        while (i < size && bytes[i] >= '0' && bytes[i] <= '9' && field < 1000000)
            field = field * 10 + (bytes[i++] - '0');
    }
    return fields[2];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace vitrel::fuzz;
    if (size < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return 0;
    long maxval = headerMaxval(bytes, size);
    if (maxval != 255 && maxval != 65535)
        return 0;
    vitrel::PnmLoader loader;
    WidePicture ours;
    if (!decodeOursWide(loader, bytes, size, ours))
        return 0;
    int width = 0, height = 0, components = 0;
    long long limit = vitrel::getLimits().maxImagePixels;
    WidePicture theirs;
    if (maxval == 65535) {
        unsigned short* pixels = stbiWideLoad16(bytes, static_cast<int>(size), limit, &width,
                                                &height, &components);
        if (!pixels)
            return 0;
        size_t count = static_cast<size_t>(width) * height * components;
        for (size_t i = 0; i < count; i++)
            pixels[i] = static_cast<unsigned short>(pixels[i] >> 8 | pixels[i] << 8);
        theirs = widePictureOf(pixels, 16, false, width, height, components);
        stbiWideFree(pixels);
    } else {
        unsigned char* pixels = stbiWideLoad8(bytes, static_cast<int>(size), limit, &width,
                                              &height, &components);
        if (!pixels)
            return 0;
        theirs = widePictureOf(pixels, 8, false, width, height, components);
        stbiWideFree(pixels);
    }
    requireWideAgreement("PNM", ours, theirs, 0);
    return 0;
}
