#pragma once

#include "Mesh.h"

namespace vitrel {

// Smooth solids of revolution, tessellated on a grid of their two angles, with exact normals.
// Each is placed as the GLUT solid of the same name and arguments is: centred on the origin,
// its axis along z. Counts below 3 (slices, sides, rings) or 1 (stacks) are taken as those.

// A sphere of this radius: stacks from the pole at +z to the pole at -z, slices about z
// starting on +x.
Mesh makeSphere(float radius, int slices, int stacks);

// A cone whose base disc of this radius lies in the plane z = 0 and whose apex is at
// z = height; the disc is part of the mesh, so the solid is closed.
Mesh makeCone(float baseRadius, float height, int slices, int stacks);

// A torus about the z axis: a tube of radius innerRadius whose centre line is a circle of
// radius outerRadius in the plane z = 0; sides around the tube, rings around the axis.
Mesh makeTorus(float innerRadius, float outerRadius, int sides, int rings);

} // namespace vitrel
