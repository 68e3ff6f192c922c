#include "texture/decoders/JpegLoader.h"

namespace vitrel {

Texture* JpegLoader::load(Data&)
{
    return nullptr;
}

} // namespace vitrel
