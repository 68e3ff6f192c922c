// Reads the input as a DDS cube-map file.
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/DdsLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::Data data(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    vitrel::DdsLoader loader;
    vitrel::Texture* faces[6] = {};
    if (loader.loadCubemap(data, faces)) {
        for (vitrel::Texture* face : faces)
            delete face;
    }
    return 0;
}
