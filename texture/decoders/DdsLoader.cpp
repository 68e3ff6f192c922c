#include "texture/decoders/DdsLoader.h"

namespace vitrel {

Texture* DdsLoader::load(Data&)
{
    return nullptr;
}

bool DdsLoader::loadCubemap(Data&, Texture*[6])
{
    return false;
}

} // namespace vitrel
