#include "texture/decoders/PngLoader.h"

namespace vitrel {

Texture* PngLoader::load(Data&)
{
    return nullptr;
}

} // namespace vitrel
