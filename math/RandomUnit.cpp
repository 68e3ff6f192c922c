#include "math/RandomUnit.h"

#include <cstdlib>

namespace vitrel {

float randomUnit()
{
    static_assert(RAND_MAX >= 32767, "rand() reaches at least 32,767");
    int r = static_cast<int>(static_cast<unsigned>(std::rand()) /
                             ((static_cast<unsigned>(RAND_MAX) + 1u) / 32768u));
    return static_cast<float>(2.0 * r / 32767.0 - 1.0);
}

} // namespace vitrel
