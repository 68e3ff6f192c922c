#pragma once

#include "Mesh.h"

#include <vector>

namespace vitrel {

// The cube and the regular polyhedra, flat-shaded (each face has vertices of its own, whose
// normal is the face's), placed as the GLUT solids are.

// The convex hull of these corners as a flat-shaded mesh: every face of the hull is fanned
// into triangles from its first corner, wound counter-clockwise seen from outside. Corners
// that are not on the hull are left out. Fewer than four corners not in one plane give an
// empty mesh. Meant for a few dozen corners: the cost grows with the cube of their number.
Mesh makeConvexHull(const std::vector<Vector3D>& corners);

// A cube of this edge length, its faces perpendicular to the axes.
Mesh makeCube(float size);

// The dodecahedron with the corners (±1, ±1, ±1), (0, ±φ, ±1/φ), (±1/φ, 0, ±φ) and
// (±φ, ±1/φ, 0), φ being the golden ratio: circumradius √3.
Mesh makeDodecahedron();

// The octahedron with the corners (±1, 0, 0), (0, ±1, 0), (0, 0, ±1).
Mesh makeOctahedron();

// The tetrahedron of circumradius 1 with a corner at (1, 0, 0) and one in the plane z = 0 at
// positive y.
Mesh makeTetrahedron();

// The icosahedron of circumradius 1 with corners at (±1, 0, 0); the other ten lie on two
// circles about the x axis, the one at positive x starting at +y.
Mesh makeIcosahedron();

} // namespace vitrel
