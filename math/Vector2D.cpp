#include "math/Vector2D.h"

#include "math/RandomUnit.h"

#include <cmath>

namespace vitrel {

const Vector2D Vector2D::zero(0, 0);
const Vector2D Vector2D::one(1, 1);

float Vector2D::length() const
{
    return static_cast<float>(std::sqrt(static_cast<double>(lengthSq())));
}

Vector2D& Vector2D::operator*=(float f)
{
    x *= f;
    y *= f;
    return *this;
}

Vector2D Vector2D::getRandomVector(float len)
{
    Vector2D v;
    do {
        v.x = randomUnit();
        v.y = randomUnit();
    } while (v.lengthSq() < 0.0001f);
    v *= len / v.length();
    return v;
}

} // namespace vitrel
