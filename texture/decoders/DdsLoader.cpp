#include "texture/decoders/DdsLoader.h"

namespace vitrel {

Texture* DdsLoader::load(Data&)
{
    return nullptr;
}

} // namespace vitrel
