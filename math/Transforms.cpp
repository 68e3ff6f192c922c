/*
 * Builds 4-by-4 transforms for column vectors, and the 3-by-3 matrix that carries normals through
 * one. Each builder fills a double-precision matrix, then rounds it to float once at the end, so
 * intermediate steps keep double precision. The results combine through the product operator,
 * which rounds again on every call. No state is kept between calls.
 */
#include "math/Transforms.h"

#include <cmath>

namespace vitrel {

namespace {

const double pi = 3.14159265358979323846;

// A matrix in double precision, column by column as Matrix4D: c[column][row].
struct Exact {
    // Starts as the identity, so a builder writes just the entries that differ from it.
    double c[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

Matrix4D rounded(const Exact& e)
{
    Matrix4D m;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++)
            m.m[i][j] = static_cast<float>(e.c[i][j]);
    }
    return m;
}

void normalize(double v[3])
{
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of being divided by zero.
    if (length > 0) {
        for (int i = 0; i < 3; i++)
            v[i] /= length;
    }
}

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

// The product applies b first, then a: translation * rotation turns a point before moving it.
Matrix4D operator*(const Matrix4D& a, const Matrix4D& b)
{
    Exact product;
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += double(a.m[k][row]) * b.m[column][k];
            product.c[column][row] = sum;
        }
    }
    return rounded(product);
}

Matrix4D perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar)
{
    // Dividing by 360 gives half the angle in radians: 90 degrees gives tan(45°) = 1, so f is 1.
    double f = 1 / std::tan(fovyDegrees * pi / 360);
    Exact e;
    e.c[0][0] = f / aspect;
    e.c[1][1] = f;
    // Maps the near plane to -1 and the far plane to 1 after the divide by w. With planes 1 and 3
    // the entries are -2 and -3: z = -3 gives 6 - 3 = 3, over w = 3, so 1.
    e.c[2][2] = (zFar + zNear) / (zNear - zFar);
    e.c[2][3] = -1;
    e.c[3][2] = 2 * zFar * zNear / (zNear - zFar);
    // Clears the identity's 1, so that w is exactly -z.
    e.c[3][3] = 0;
    return rounded(e);
}

Matrix4D lookAtMatrix(const Vector3D& eye, const Vector3D& centre, const Vector3D& up)
{
    double forward[3] = {double(centre.x) - eye.x, double(centre.y) - eye.y,
                         double(centre.z) - eye.z};
    double upward[3] = {up.x, up.y, up.z};
    normalize(forward);
    double side[3], trueUp[3];
    cross(forward, upward, side);
    normalize(side);
    // Already of unit length, since side and forward are perpendicular unit vectors.
    cross(side, forward, trueUp);
    Exact e;
    for (int i = 0; i < 3; i++) {
        // The axes go in as rows, the inverse of the camera's rotation; forward is negated because
        // the view looks down -z.
        e.c[i][0] = side[i];
        e.c[i][1] = trueUp[i];
        e.c[i][2] = -forward[i];
    }
    // Then the eye is moved to the origin.
    const double position[3] = {eye.x, eye.y, eye.z};
    for (int row = 0; row < 3; row++) {
        e.c[3][row] = -(e.c[0][row] * position[0] + e.c[1][row] * position[1] +
                        e.c[2][row] * position[2]);
    }
    return rounded(e);
}

Matrix4D translationMatrix(double x, double y, double z)
{
    Exact e;
    e.c[3][0] = x;
    e.c[3][1] = y;
    e.c[3][2] = z;
    return rounded(e);
}

Matrix4D rotationMatrix(double degrees, double x, double y, double z)
{
    double axis[3] = {x, y, z};
    // Without this exit a zero axis would leave cos(angle) on the diagonal, a scale.
    if (x == 0 && y == 0 && z == 0)
        return Matrix4D();
    normalize(axis);
    double angle = degrees * pi / 180, c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    x = axis[0];
    y = axis[1];
    z = axis[2];
    Exact e;
    e.c[0][0] = x * x * t + c;
    e.c[0][1] = y * x * t + z * s;
    e.c[0][2] = x * z * t - y * s;
    e.c[1][0] = x * y * t - z * s;
    e.c[1][1] = y * y * t + c;
    e.c[1][2] = y * z * t + x * s;
    e.c[2][0] = x * z * t + y * s;
    e.c[2][1] = y * z * t - x * s;
    e.c[2][2] = z * z * t + c;
    return rounded(e);
}

Matrix3D normalMatrix(const Matrix4D& m)
{
    // a[column][row] of the upper-left 3 by 3; the inverse transposed is the matrix of
    // cofactors divided by the determinant.
    double a[3][3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            a[i][j] = m.m[i][j];
    }
    double cofactor[3][3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // The cyclic indices already carry the cofactor's sign, so no alternating factor is
            // needed.
            cofactor[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    }
    double determinant =
        a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] + a[0][2] * cofactor[0][2];
    Matrix3D n;
    // A matrix without a usable inverse yields the identity.
    if (determinant == 0 || !std::isfinite(determinant))
        return n;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            n.m[i][j] = static_cast<float>(cofactor[i][j] / determinant);
    }
    return n;
}

} // namespace vitrel
