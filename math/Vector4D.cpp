#include "math/Vector4D.h"

namespace vitrel {

const Vector4D Vector4D::zero(0, 0, 0, 0);

} // namespace vitrel
