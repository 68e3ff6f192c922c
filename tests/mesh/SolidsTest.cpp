// The demonstration's nine solids as meshes: their sizes against GLUT's solids of the same
// arguments, whether they close up, and whether their normals and windings face out.

#include "mesh/Polyhedra.h"
#include "mesh/Surfaces.h"
#include "mesh/Teapot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <tuple>

using namespace vitrel;

namespace {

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

struct Bounds {
    Vec low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
};

Bounds boundsOf(const Mesh& mesh)
{
    Bounds b;
    for (const Vector3D& p : mesh.positions) {
        b.low = {std::min(b.low.x, double(p.x)), std::min(b.low.y, double(p.y)),
                 std::min(b.low.z, double(p.z))};
        b.high = {std::max(b.high.x, double(p.x)), std::max(b.high.y, double(p.y)),
                  std::max(b.high.z, double(p.z))};
    }
    return b;
}

// The volume the triangles enclose, by the divergence theorem: positive when they wind
// counter-clockwise seen from outside.
double signedVolume(const Mesh& mesh)
{
    double volume = 0;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        Vec a = of(mesh.positions[mesh.indices[t]]), b = of(mesh.positions[mesh.indices[t + 1]]),
            c = of(mesh.positions[mesh.indices[t + 2]]);
        volume += dot(a, cross(b, c)) / 6;
    }
    return volume;
}

// Counts the directed edges that no other triangle runs back along, vertices being taken
// as one where their positions agree to 1e-5: zero for a closed surface wound consistently.
int unmatchedEdges(const Mesh& mesh)
{
    auto key = [&mesh](unsigned int i) {
        const Vector3D& p = mesh.positions[i];
        return std::make_tuple(std::lround(p.x * 1e5), std::lround(p.y * 1e5),
                               std::lround(p.z * 1e5));
    };
    using Point = decltype(key(0));
    std::map<std::pair<Point, Point>, int> edges;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        for (int e = 0; e < 3; e++) {
            Point from = key(mesh.indices[t + e]), to = key(mesh.indices[t + (e + 1) % 3]);
            auto back = edges.find({to, from});
            if (back != edges.end() && back->second > 0)
                back->second--;
            else
                edges[{from, to}]++;
        }
    }
    int unmatched = 0;
    for (const auto& edge : edges)
        unmatched += edge.second;
    return unmatched;
}

// Counts the triangles whose winding disagrees with the normals of their corners (the face
// normal of the winding against each corner's normal), and the normals that are not of unit
// length.
struct NormalFaults {
    int againstWinding = 0;
    int notUnit = 0;
};

NormalFaults normalFaults(const Mesh& mesh)
{
    NormalFaults faults;
    for (const Vector3D& n : mesh.normals)
        faults.notUnit += std::fabs(n.lengthSq() - 1) > 1e-4;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        unsigned int a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        Vec face = cross(of(mesh.positions[b]) - of(mesh.positions[a]),
                         of(mesh.positions[c]) - of(mesh.positions[a]));
        for (unsigned int corner : {a, b, c})
            faults.againstWinding += dot(face, of(mesh.normals[corner])) <= 0;
    }
    return faults;
}

const double pi = 3.14159265358979323846;

struct SolidCase {
    const char* name;
    std::function<Mesh()> make;
    size_t triangles;
    Bounds bounds;   // GLUT's solid of the same arguments, as the GL drew it
    bool closed;
    double volume;   // of the exact solid; 0 where the mesh's own is only compared in sign
    double volumeTolerance;
};

const double phi = (1 + std::sqrt(5.0)) / 2;
const double r2 = std::sqrt(2.0) / 3, r6 = std::sqrt(6.0) / 3;

const SolidCase solidCases[] = {
    {"teapot", [] { return makeTeapot(1.0f, 8); }, 0,
     {{-1.5, -0.7875, -1.0}, {1.7169, 0.7875, 1.0}}, false, 0, 0},
    {"sphere", [] { return makeSphere(1.0f, 30, 30); }, 30 * 28 * 2 + 2 * 30,
     {{-1, -std::sin(84 * pi / 180), -1}, {1, std::sin(84 * pi / 180), 1}}, true, 4 * pi / 3, 0.02},
    {"cube", [] { return makeCube(1.0f); }, 12, {{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}}, true, 1,
     1e-6},
    {"cone", [] { return makeCone(0.7f, 1.2f, 30, 30); }, 30 * 29 * 2 + 30 + 30,
     {{-0.7, -0.7 * std::sin(84 * pi / 180), 0}, {0.7, 0.7 * std::sin(84 * pi / 180), 1.2}}, true,
     pi * 0.49 * 1.2 / 3, 0.01},
    {"torus", [] { return makeTorus(0.5f, 1.0f, 40, 40); }, 40 * 40 * 2,
     {{-1.5, -1.5, -0.5}, {1.5, 1.5, 0.5}}, true, 2 * pi * pi * 0.25, 0.05},
    {"dodecahedron", makeDodecahedron, 36, {{-phi, -phi, -phi}, {phi, phi, phi}}, true,
     (15 + 7 * std::sqrt(5.0)) / 4 * std::pow(2 / phi, 3), 1e-4},
    {"octahedron", makeOctahedron, 8, {{-1, -1, -1}, {1, 1, 1}}, true, 4.0 / 3, 1e-6},
    {"tetrahedron", makeTetrahedron, 4, {{-1.0 / 3, -r2, -r6}, {1, 2 * r2, r6}}, true,
     8 * std::sqrt(3.0) / 27, 1e-5},
    {"icosahedron", makeIcosahedron, 20,
     {{-1, -2 / std::sqrt(5.0), -0.850651}, {1, 2 / std::sqrt(5.0), 0.850651}}, true,
     5 * (3 + std::sqrt(5.0)) / 12 * std::pow(4 / std::sqrt(10 + 2 * std::sqrt(5.0)), 3), 1e-4},
};

// Names a case in test listings, in place of its bytes.
void PrintTo(const SolidCase& c, std::ostream* out)
{
    *out << c.name;
}

class SolidsTest : public testing::TestWithParam<SolidCase> {};

TEST_P(SolidsTest, FillsGlutsBoundsAndFacesOut)
{
    const SolidCase& c = GetParam();
    Mesh mesh = c.make();
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    for (unsigned int index : mesh.indices)
        ASSERT_LT(index, mesh.vertexCount());
    if (c.triangles) {
        EXPECT_EQ(mesh.triangleCount(), c.triangles);
    }

    Bounds b = boundsOf(mesh);
    const double tolerance = 2e-4;
    EXPECT_NEAR(b.low.x, c.bounds.low.x, tolerance);
    EXPECT_NEAR(b.low.y, c.bounds.low.y, tolerance);
    EXPECT_NEAR(b.low.z, c.bounds.low.z, tolerance);
    EXPECT_NEAR(b.high.x, c.bounds.high.x, tolerance);
    EXPECT_NEAR(b.high.y, c.bounds.high.y, tolerance);
    EXPECT_NEAR(b.high.z, c.bounds.high.z, tolerance);

    if (c.closed) {
        EXPECT_EQ(unmatchedEdges(mesh), 0);
    }
    double volume = signedVolume(mesh);
    EXPECT_GT(volume, 0) << "wound counter-clockwise seen from outside";
    if (c.volume > 0) {
        EXPECT_NEAR(volume, c.volume, c.volume * c.volumeTolerance);
    }

    NormalFaults faults = normalFaults(mesh);
    EXPECT_EQ(faults.notUnit, 0);
    EXPECT_EQ(faults.againstWinding, 0) << "normals point the way the triangles face";
}

INSTANTIATE_TEST_SUITE_P(Demo, SolidsTest, testing::ValuesIn(solidCases),
                         [](const testing::TestParamInfo<SolidCase>& info) {
                             return info.param.name;
                         });

TEST(TeapotTest, PatchesMeetTheirNeighboursAndTheGridSetsTheCount)
{
    // Each patch evaluated on a grid of g by g points gives (g - 1)^2 quads of two triangles;
    // the eight patches that close on a point (four of the knob, four of the bottom) lose
    // the g - 1 triangles of their collapsed row.
    Mesh coarse = makeTeapot(1.0f, 2), fine = makeTeapot(1.0f, 8);
    EXPECT_EQ(coarse.vertexCount(), 32u * 4);
    EXPECT_EQ(fine.vertexCount(), 32u * 64);
    EXPECT_EQ(fine.triangleCount(), 32u * 49 * 2 - 8 * 7);

    // Where the rim, body and bottom meet, the surface is watertight; the open edges are
    // those of the lid's loose fit, the handle's and spout's ends and where the rim's lip
    // ends: a small share of all edges.
    int open = unmatchedEdges(fine);
    EXPECT_GT(open, 0);
    EXPECT_LT(open, int(fine.triangleCount()) / 4);

    // The size scales the whole teapot.
    Bounds b = boundsOf(makeTeapot(2.0f, 8));
    EXPECT_NEAR(b.high.y - b.low.y, 3.15, 1e-4);
    EXPECT_NEAR(b.low.x, -3.0, 1e-4);
}

TEST(ConvexHullTest, KeepsHullCornersAndRefusesFlatSets)
{
    // A corner inside the cube and one at a face's centre add nothing.
    std::vector<Vector3D> corners;
    for (float x : {-1.0f, 1.0f}) {
        for (float y : {-1.0f, 1.0f}) {
            for (float z : {-1.0f, 1.0f})
                corners.push_back(Vector3D(x, y, z));
        }
    }
    corners.push_back(Vector3D(0.2f, 0.1f, 0));
    Mesh cube = makeConvexHull(corners);
    EXPECT_EQ(cube.triangleCount(), 12u);
    EXPECT_EQ(cube.vertexCount(), 24u);
    EXPECT_NEAR(signedVolume(cube), 8, 1e-5);

    EXPECT_EQ(makeConvexHull({Vector3D(0, 0, 0), Vector3D(1, 0, 0), Vector3D(0, 1, 0),
                              Vector3D(1, 1, 0)}).triangleCount(), 0u);
    EXPECT_EQ(makeConvexHull({}).triangleCount(), 0u);
}

} // namespace
