#pragma once

namespace vitrel {

// A 3-by-3 float matrix held as nine contiguous floats in three groups of three. The GL
// reads group i as column i of a GLSL mat3, so m[i][j] is row j of column i.
class Matrix3D {
public:
    float m[3][3];

    // The identity matrix.
    Matrix3D();

    // Takes nine floats, group 0 first (column by column for the GL).
    explicit Matrix3D(const float values[9]);

    // Returns the address of group i (0 to 2); the groups follow one another in memory, so
    // [0] is the address of all nine floats.
    float* operator[](int i) { return m[i]; }
    const float* operator[](int i) const { return m[i]; }
};

} // namespace vitrel
