#include "math/Matrix3D.h"

namespace vitrel {

Matrix3D::Matrix3D()
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            m[i][j] = i == j ? 1.0f : 0.0f;
    }
}

Matrix3D::Matrix3D(const float values[9])
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            m[i][j] = values[i * 3 + j];
    }
}

} // namespace vitrel
