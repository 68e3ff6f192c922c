#include "math/Vector3D.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace vitrel {

namespace {

// Returns rand() mapped onto -1 to 1, both ends included.
float rnd()
{
    int r = std::rand();
    return static_cast<float>(2.0 * r / 32767.0 - 1.0);
}

} // namespace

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
        v.x = rnd();
        v.y = rnd();
        v.z = rnd();
    } while (v.lengthSq() < 0.0001f);
    v *= len / v.length();
    return v;
}

} // namespace vitrel
