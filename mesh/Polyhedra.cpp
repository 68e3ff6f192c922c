#include "mesh/Polyhedra.h"

#include <algorithm>
#include <cmath>

namespace vitrel {

namespace {

// Corners closer to a face's plane than this (relative to the solid's size) lie on it.
const double planeTolerance = 1e-5;

struct Vec {
    double x, y, z;
};

Vec of(const Vector3D& v) { return {v.x, v.y, v.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec scaled(Vec a, double f) { return {a.x * f, a.y * f, a.z * f}; }

// The unit normal of the plane through corners a, b, c, pointing away from every corner, or
// a zero vector when the plane cuts through the corners, holds them all, or the three are in
// one line.
Vec outerNormal(const std::vector<Vec>& corners, size_t a, size_t b, size_t c, double tolerance)
{
    Vec n = cross(corners[b] - corners[a], corners[c] - corners[a]);
    double length = std::sqrt(dot(n, n));
    if (length <= tolerance * tolerance)
        return {0, 0, 0};
    n = scaled(n, 1 / length);
    bool above = false, below = false;
    for (const Vec& p : corners) {
        double side = dot(n, p - corners[a]);
        above = above || side > tolerance;
        below = below || side < -tolerance;
    }
    // A plane with corners on both sides is no face; one with none off it, a flat set.
    if (above == below)
        return {0, 0, 0};
    return above ? scaled(n, -1) : n;
}

// Adds the face of outward unit normal n through the given corners: its corners ordered
// counter-clockwise about n, fanned from the first.
void addFace(Mesh& mesh, const std::vector<Vec>& onFace, Vec n)
{
    Vec centre{0, 0, 0};
    for (const Vec& p : onFace)
        centre = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
    centre = scaled(centre, 1.0 / onFace.size());
    Vec u = onFace[0] - centre;
    Vec w = cross(n, u);
    std::vector<std::pair<double, Vec>> around;
    for (const Vec& p : onFace)
        around.push_back({std::atan2(dot(p - centre, w), dot(p - centre, u)), p});
    std::sort(around.begin(), around.end(),
              [](const std::pair<double, Vec>& a, const std::pair<double, Vec>& b) {
                  return a.first < b.first;
              });
    Vector3D normal(float(n.x), float(n.y), float(n.z));
    unsigned int first = 0;
    for (size_t i = 0; i < around.size(); i++) {
        const Vec& p = around[i].second;
        unsigned int index = mesh.addVertex(Vector3D(float(p.x), float(p.y), float(p.z)), normal);
        if (i == 0)
            first = index;
        if (i >= 2)
            mesh.addTriangle(first, index - 1, index);
    }
}

} // namespace

Mesh makeConvexHull(const std::vector<Vector3D>& points)
{
    std::vector<Vec> corners;
    double size = 0;
    for (const Vector3D& p : points) {
        corners.push_back(of(p));
        size = std::max({size, std::fabs(double(p.x)), std::fabs(double(p.y)),
                         std::fabs(double(p.z))});
    }
    double tolerance = planeTolerance * (size > 0 ? size : 1);
    Mesh mesh;
    std::vector<Vec> faceNormals;
    for (size_t a = 0; a < corners.size(); a++) {
        for (size_t b = a + 1; b < corners.size(); b++) {
            for (size_t c = b + 1; c < corners.size(); c++) {
                Vec n = outerNormal(corners, a, b, c, tolerance);
                if (dot(n, n) == 0)
                    continue;
                bool known = std::any_of(faceNormals.begin(), faceNormals.end(),
                                         [&n](const Vec& m) { return dot(m, n) > 1 - 1e-9; });
                if (known)
                    continue;
                faceNormals.push_back(n);
                std::vector<Vec> onFace;
                for (const Vec& p : corners) {
                    if (std::fabs(dot(n, p - corners[a])) <= tolerance)
                        onFace.push_back(p);
                }
                addFace(mesh, onFace, n);
            }
        }
    }
    return mesh;
}

Mesh makeCube(float size)
{
    float h = size / 2;
    std::vector<Vector3D> corners;
    for (float x : {-h, h}) {
        for (float y : {-h, h}) {
            for (float z : {-h, h})
                corners.push_back(Vector3D(x, y, z));
        }
    }
    return makeConvexHull(corners);
}

Mesh makeDodecahedron()
{
    const float phi = float((1 + std::sqrt(5.0)) / 2), inverse = 1 / phi;
    std::vector<Vector3D> corners;
    for (float a : {-1.0f, 1.0f}) {
        for (float b : {-1.0f, 1.0f}) {
            for (float c : {-1.0f, 1.0f})
                corners.push_back(Vector3D(a, b, c));
            corners.push_back(Vector3D(0, a * phi, b * inverse));
            corners.push_back(Vector3D(a * inverse, 0, b * phi));
            corners.push_back(Vector3D(a * phi, b * inverse, 0));
        }
    }
    return makeConvexHull(corners);
}

Mesh makeOctahedron()
{
    return makeConvexHull({Vector3D(1, 0, 0), Vector3D(-1, 0, 0), Vector3D(0, 1, 0),
                           Vector3D(0, -1, 0), Vector3D(0, 0, 1), Vector3D(0, 0, -1)});
}

Mesh makeTetrahedron()
{
    const float third = 1.0f / 3, r2 = float(std::sqrt(2.0) / 3), r6 = float(std::sqrt(6.0) / 3);
    return makeConvexHull({Vector3D(1, 0, 0), Vector3D(-third, 2 * r2, 0),
                           Vector3D(-third, -r2, r6), Vector3D(-third, -r2, -r6)});
}

Mesh makeIcosahedron()
{
    // Two circles of five corners about the x axis at x = ±1/√5, of radius 2/√5, the one at
    // negative x turned half a step against the other.
    const double x = 1 / std::sqrt(5.0), r = 2 / std::sqrt(5.0), pi = 3.14159265358979323846;
    std::vector<Vector3D> corners = {Vector3D(1, 0, 0), Vector3D(-1, 0, 0)};
    for (int k = 0; k < 5; k++) {
        double angle = 2 * pi * k / 5;
        float y = float(r * std::cos(angle)), z = float(r * std::sin(angle));
        corners.push_back(Vector3D(float(x), y, z));
        corners.push_back(Vector3D(float(-x), -y, -z));
    }
    return makeConvexHull(corners);
}

} // namespace vitrel
