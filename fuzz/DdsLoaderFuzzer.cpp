// Decodes the input as a DDS file, and a compressed result's top level in software, as
// vitrel-image convert does.
#include "files/Data.h"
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
    return 0;
}
