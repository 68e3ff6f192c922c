#include "math/Matrix4D.h"

namespace vitrel {

Matrix4D::Matrix4D()
{
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++)
            m[i][j] = i == j ? 1.0f : 0.0f;
    }
}

Matrix4D::Matrix4D(const float values[16])
{
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++)
            m[i][j] = values[i * 4 + j];
    }
}

} // namespace vitrel
