#pragma once

#include "Mesh.h"

namespace vitrel {

// The teapot Martin Newell drew in 1975, from his 32 bicubic Bézier patches on 306 control
// points (with the bottom that later versions added), each patch evaluated on a grid of
// `grid` by `grid` points (at least 2) with normals from the patch's derivatives. It stands
// as GLUT's glutSolidTeapot(size) stands: y up, the spout towards +x, the handle towards -x,
// centred on the origin in height, 1.575 * size tall. Triangles that a patch collapses to
// nothing (at the knob and the bottom's centre) are left out. The patches do not meet
// everywhere (the lid sits loose in the rim, handle and spout end at the body), so the mesh is
// not closed.
Mesh makeTeapot(float size, int grid);

} // namespace vitrel
