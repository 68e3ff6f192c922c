// Decodes the input as a GIF file, its first frame and then every frame as layers.
#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/decoders/GifLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vitrel::Data data(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    vitrel::GifLoader first;
    delete first.load(data);
    data.seekAbs(0);
    vitrel::GifLoader all(vitrel::GifLoader::Frames::all);
    delete all.load(data);
    return 0;
}
