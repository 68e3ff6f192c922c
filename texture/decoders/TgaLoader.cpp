#include "texture/decoders/TgaLoader.h"

namespace vitrel {

Texture* TgaLoader::load(Data&)
{
    return nullptr;
}

} // namespace vitrel
