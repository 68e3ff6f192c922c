// Decodes the input as a Netpbm file (PBM, PGM, PPM or PAM), as a caller decodes a block it keeps.
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/PnmLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::Data data(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    vitrel::PnmLoader loader;
    delete loader.load(data);
    return 0;
}
