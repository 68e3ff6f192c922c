// Decodes the input as a DDS file, and a compressed result's top level in software, or an 8-bit
// copy of every level and layer of a wide or layered one, as vitrel-image convert does; then again as the lookup decodes a file whose block it gives up
// (uncompressed pixels converted in place).
#include "files/Data.h"
#include "support/OwnedCopy.h"
#include "texture/Texture.h"
#include "texture/decoders/DdsLoader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::Data data(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    vitrel::DdsLoader loader;
    std::unique_ptr<vitrel::Texture> image(loader.load(data));
    if (image && image->isCompressed())
        delete vitrel::decompressTexture(*image);
    else if (image && (image->getLayers() > 1 || image->getLevels() > 1 ||
                       image->getChannelType() != vitrel::ChannelType::u8)) {
        for (int level = 0; level < image->getLevels(); level++) {
            for (int layer = 0; layer < image->levelLayers(level); layer++)
                delete vitrel::eightBitCopy(*image, level, layer);
        }
    }

    if (std::unique_ptr<vitrel::Data> owned = vitrel::fuzz::ownedCopy(bytes, size))
        delete loader.loadConsuming(*owned);
    return 0;
}
