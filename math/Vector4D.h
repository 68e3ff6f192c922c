#pragma once

namespace vitrel {

// A four-component float vector. The components are contiguous, so the vector converts to
// the address of a float array of 4, the form in which the GL takes and returns 4-float
// uniforms and vertex attributes.
class Vector4D {
public:
    float x, y, z, w;

    static const Vector4D zero;  // (0, 0, 0, 0)

    // Leaves the components unset.
    Vector4D() {}
    Vector4D(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    operator const float*() const { return &x; }
};

} // namespace vitrel
