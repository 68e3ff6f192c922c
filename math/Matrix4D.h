#pragma once

namespace vitrel {

// A 4-by-4 float matrix held as sixteen contiguous floats in four groups of four. The GL
// reads group i as column i of a GLSL mat4, so m[i][j] is row j of column i.
class Matrix4D {
public:
    float m[4][4];

    // The identity matrix.
    Matrix4D();

    // Takes sixteen floats, group 0 first (column by column for the GL).
    explicit Matrix4D(const float values[16]);

    // Returns the address of group i (0 to 3); the groups follow one another in memory, so
    // [0] is the address of all sixteen floats.
    float* operator[](int i) { return m[i]; }
    const float* operator[](int i) const { return m[i]; }
};

} // namespace vitrel
