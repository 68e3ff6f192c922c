// Decodes the input as a TGA file, as a caller decodes a block it keeps, and as the lookup
// decodes a file whose block it gives up (converted in place where the layout allows).
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/TgaLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::Data data(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    vitrel::TgaLoader loader;
    delete loader.load(data);

    // An owned block of exactly the input's size, so that a read past it is seen.
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
    if (!block)
        return 0;
    if (size > 0)
        std::memcpy(block, bytes, size);
    vitrel::Data owned(block, static_cast<int>(size), true);
    delete loader.loadConsuming(owned);
    return 0;
}
