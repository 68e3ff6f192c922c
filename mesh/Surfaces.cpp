#include "mesh/Surfaces.h"

#include <algorithm>
#include <cmath>

namespace vitrel {

namespace {

const double pi = 3.14159265358979323846;

// Adds the triangles of a grid of (rows + 1) by (columns + 1) vertices laid out row after row
// from index first, two per cell, wound so that the row direction crossed with the column
// direction points out; a triangle with two corners on a collapsed row (a pole, an apex) is
// left out.
void addGrid(Mesh& mesh, unsigned int first, int rows, int columns, bool firstRowCollapsed,
             bool lastRowCollapsed)
{
    unsigned int width = static_cast<unsigned int>(columns) + 1;
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < columns; j++) {
            unsigned int a = first + i * width + j, b = a + width, c = b + 1, d = a + 1;
            if (!(lastRowCollapsed && i == rows - 1))
                mesh.addTriangle(a, b, c);
            if (!(firstRowCollapsed && i == 0))
                mesh.addTriangle(a, c, d);
        }
    }
}

} // namespace

Mesh makeSphere(float radius, int slices, int stacks)
{
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 1);
    Mesh mesh;
    for (int i = 0; i <= stacks; i++) {
        double theta = pi * i / stacks;
        for (int j = 0; j <= slices; j++) {
            double phi = 2 * pi * (j % slices) / slices;
            Vector3D n(float(std::sin(theta) * std::cos(phi)),
                       float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
            mesh.addVertex(Vector3D(n.x * radius, n.y * radius, n.z * radius), n);
        }
    }
    addGrid(mesh, 0, stacks, slices, true, true);
    return mesh;
}

Mesh makeCone(float baseRadius, float height, int slices, int stacks)
{
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 1);
    Mesh mesh;
    // The side, from the rim of the base up to the apex; rows run up, columns about z.
    double slant = std::sqrt(double(height) * height + double(baseRadius) * baseRadius);
    for (int i = 0; i <= stacks; i++) {
        double r = baseRadius * double(stacks - i) / stacks;
        for (int j = 0; j <= slices; j++) {
            double phi = 2 * pi * (j % slices) / slices;
            double c = std::cos(phi), s = std::sin(phi);
            mesh.addVertex(Vector3D(float(r * c), float(r * s), float(height * double(i) / stacks)),
                           Vector3D(float(height * c / slant), float(height * s / slant),
                                    float(baseRadius / slant)));
        }
    }
    // Rows up crossed with columns about z point inwards here, so the grid is laid with the
    // two directions swapped: each triangle is turned over.
    size_t sideStart = mesh.indices.size();
    addGrid(mesh, 0, stacks, slices, false, true);
    for (size_t t = sideStart; t < mesh.indices.size(); t += 3)
        std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    // The base disc, facing -z.
    const Vector3D down(0, 0, -1);
    unsigned int centre = mesh.addVertex(Vector3D(0, 0, 0), down);
    for (int j = 0; j <= slices; j++) {
        double phi = 2 * pi * (j % slices) / slices;
        mesh.addVertex(Vector3D(float(baseRadius * std::cos(phi)),
                                float(baseRadius * std::sin(phi)), 0),
                       down);
    }
    for (int j = 0; j < slices; j++)
        mesh.addTriangle(centre, centre + j + 2, centre + j + 1);
    return mesh;
}

Mesh makeTorus(float innerRadius, float outerRadius, int sides, int rings)
{
    sides = std::max(sides, 3);
    rings = std::max(rings, 3);
    Mesh mesh;
    for (int i = 0; i <= rings; i++) {
        double phi = 2 * pi * (i % rings) / rings;
        for (int j = 0; j <= sides; j++) {
            double psi = 2 * pi * (j % sides) / sides;
            double along = outerRadius + innerRadius * std::cos(psi);
            Vector3D n(float(std::cos(psi) * std::cos(phi)), float(std::cos(psi) * std::sin(phi)),
                       float(std::sin(psi)));
            mesh.addVertex(Vector3D(float(along * std::cos(phi)), float(along * std::sin(phi)),
                                    float(innerRadius * std::sin(psi))),
                           n);
        }
    }
    addGrid(mesh, 0, rings, sides, false, false);
    return mesh;
}

} // namespace vitrel
