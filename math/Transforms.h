#pragma once

#include "Matrix3D.h"
#include "Matrix4D.h"
#include "Vector3D.h"

namespace vitrel {

// The matrices of the GL's fixed-function transformations, for programs that hand them to
// their shaders instead: each is the matrix the GL call of the same name multiplies onto the
// current one, computed in double precision and rounded to floats once. The arguments are
// those of the GL calls.

// Returns a * b: the transformation that applies b first, then a (as glMultMatrix(b) does
// with a current).
Matrix4D operator*(const Matrix4D& a, const Matrix4D& b);

// Returns the matrix of gluPerspective: vertical field of view in degrees, aspect ratio
// (width over height), distances of the near and far planes.
Matrix4D perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar);

// Returns the matrix of gluLookAt: the eye at eye, looking at centre, with up pointing up.
Matrix4D lookAtMatrix(const Vector3D& eye, const Vector3D& centre, const Vector3D& up);

// Returns the matrix of glTranslate.
Matrix4D translationMatrix(double x, double y, double z);

// Returns the matrix of glRotate: degrees counter-clockwise about the axis (x, y, z), which
// need not be of unit length; an axis of no length gives the identity.
Matrix4D rotationMatrix(double degrees, double x, double y, double z);

// Returns the matrix that turns normals as m turns positions: the inverse of m's upper-left
// 3 by 3, transposed (the GL's gl_NormalMatrix). A matrix that cannot be inverted gives the
// identity.
Matrix3D normalMatrix(const Matrix4D& m);

} // namespace vitrel
