#pragma once

namespace vitrel {

// A two-component float vector. The components are contiguous, so the vector converts to
// the address of a float array of 2.
class Vector2D {
public:
    float x, y;

    static const Vector2D zero;  // (0, 0)
    static const Vector2D one;   // (1, 1)

    // Leaves the components unset.
    Vector2D() {}
    Vector2D(float x, float y) : x(x), y(y) {}

    operator const float*() const { return &x; }

    // Returns the square root, taken in double precision, of x² + y².
    float length() const;
    float lengthSq() const { return x * x + y * y; }

    Vector2D& operator*=(float f);

    // Returns a vector of length |len| pointing in a direction spread evenly over the square
    // from -1 to 1, drawn from the C library's rand().
    static Vector2D getRandomVector(float len);
};

} // namespace vitrel
