#include "mesh/Mesh.h"

namespace vitrel {

unsigned int Mesh::addVertex(const Vector3D& position, const Vector3D& normal)
{
    positions.push_back(position);
    normals.push_back(normal);
    return static_cast<unsigned int>(positions.size() - 1);
}

void Mesh::addTriangle(unsigned int a, unsigned int b, unsigned int c)
{
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

} // namespace vitrel
