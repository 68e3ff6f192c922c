// Decodes the input as a KTX 1.1 file, then makes what vitrel-image convert makes of it: the
// top level of blocks decoded in software, or an 8-bit copy of every level and layer.
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/KtxLoader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::Data data(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    vitrel::KtxLoader loader;
    std::unique_ptr<vitrel::Texture> image(loader.load(data));
    if (!image)
        return 0;
    if (image->isCompressed()) {
        delete vitrel::decompressTexture(*image);
        return 0;
    }
    for (int level = 0; level < image->getLevels(); level++) {
        for (int layer = 0; layer < image->levelLayers(level); layer++)
            delete vitrel::eightBitCopy(*image, level, layer);
    }
    return 0;
}
