#pragma once

namespace vitrel {

// A three-component float vector. The components are contiguous, so the vector converts to
// the address of a float array of 3.
class Vector3D {
public:
    float x, y, z;

    static const Vector3D zero;  // (0, 0, 0)
    static const Vector3D one;   // (1, 1, 1)

    // Leaves the components unset.
    Vector3D() {}
    Vector3D(float x, float y, float z) : x(x), y(y), z(z) {}

    operator const float*() const { return &x; }

    // Returns the square root, taken in double precision, of x² + y² + z².
    float length() const;
    float lengthSq() const { return x * x + y * y + z * z; }

    // Divides the vector by its length; a zero vector gives components that are not finite.
    Vector3D& normalize();

    Vector3D& operator*=(float f);
    Vector3D& operator/=(float f);

    // Limits each component to lo to hi; a component that is not a number becomes lo.
    Vector3D& clamp(float lo, float hi);

    // Returns a vector of length |len| pointing in a direction spread evenly over the cube
    // from -1 to 1, drawn from the C library's rand().
    static Vector3D getRandomVector(float len);
};

} // namespace vitrel
