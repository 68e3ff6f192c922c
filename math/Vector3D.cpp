#include "math/Vector3D.h"

#include "math/RandomUnit.h"

#include <cmath>
#include <initializer_list>

namespace vitrel {

const Vector3D Vector3D::zero(0, 0, 0);
const Vector3D Vector3D::one(1, 1, 1);

float Vector3D::length() const
{
    return static_cast<float>(std::sqrt(static_cast<double>(lengthSq())));
}

Vector3D& Vector3D::normalize()
{
    return *this /= length();
}

Vector3D& Vector3D::operator*=(float f)
{
    x *= f;
    y *= f;
    z *= f;
    return *this;
}

Vector3D& Vector3D::operator/=(float f)
{
    x /= f;
    y /= f;
    z /= f;
    return *this;
}

Vector3D& Vector3D::clamp(float lo, float hi)
{
    for (float* c : {&x, &y, &z}) {
        if (!(*c >= lo))
            *c = lo;
        else if (*c > hi)
            *c = hi;
    }
    return *this;
}

Vector3D Vector3D::getRandomVector(float len)
{
    Vector3D v;
    do {
        v.x = randomUnit();
        v.y = randomUnit();
        v.z = randomUnit();
    } while (v.lengthSq() < 0.0001f);
    v *= len / v.length();
    return v;
}

} // namespace vitrel
