// Decodes the input as a TGA file, as a caller decodes a block it keeps, and as the lookup
// decodes a file whose block it gives up (converted in place where the layout allows).
#include "files/Data.h"
#include "support/OwnedCopy.h"
#include "texture/Texture.h"
#include "texture/decoders/TgaLoader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::Data data(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    vitrel::TgaLoader loader;
    delete loader.load(data);

    if (std::unique_ptr<vitrel::Data> owned = vitrel::fuzz::ownedCopy(bytes, size))
        delete loader.loadConsuming(*owned);
    return 0;
}
