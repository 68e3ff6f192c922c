#include "texture/decoders/BmpLoader.h"

namespace vitrel {

Texture* BmpLoader::load(Data&)
{
    return nullptr;
}

} // namespace vitrel
