#pragma once

#include "../math/Vector3D.h"

#include <cstddef>
#include <vector>

namespace vitrel {

// A triangle mesh held in memory, ready to be copied into vertex buffers: one position and one
// unit normal per vertex, and three vertex indices per triangle, wound counter-clockwise as
// seen from the side the normals point to. The mesh owns its arrays; it makes no GL call.
class Mesh {
public:
    std::vector<Vector3D> positions;
    std::vector<Vector3D> normals;      // as many as positions
    std::vector<unsigned int> indices;  // three per triangle

    // Appends a vertex and returns its index.
    unsigned int addVertex(const Vector3D& position, const Vector3D& normal);

    // Appends the triangle a, b, c.
    void addTriangle(unsigned int a, unsigned int b, unsigned int c);

    std::size_t vertexCount() const { return positions.size(); }
    std::size_t triangleCount() const { return indices.size() / 3; }
};

} // namespace vitrel
