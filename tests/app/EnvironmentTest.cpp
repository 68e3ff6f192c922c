// The environment's six faces as the build paints them, read straight from the TGA bytes and
// looked up through the GL's own cube-map rule (the major axis picks the face, the other two
// give s and t), written here independently of the painter.

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using vitrel::test::readFile;

namespace {

struct Direction {
    double x, y, z;
};

Direction normalized(Direction d)
{
    double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / len, d.y / len, d.z / len};
}

// Faces in GL order, +X, -X, +Y, -Y, +Z, -Z, loaded from the demonstration's names.
const char* const faceFiles[6] = {"cm_left.tga", "cm_right.tga", "cm_top.tga",
                                  "cm_bottom.tga", "cm_back.tga", "cm_front.tga"};

struct Colour {
    int r, g, b;
};

int difference(Colour a, Colour b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class CubeMap {
public:
    // Reads the six faces; records a failure for anything but square 24-bit uncompressed TGA
    // files of one size stored bottom row first.
    void load(const std::string& directory)
    {
        for (int f = 0; f < 6; f++) {
            std::string bytes = readFile(directory + "/" + faceFiles[f]);
            ASSERT_GE(bytes.size(), 18u) << faceFiles[f];
            auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
            int width = byte(12) | byte(13) << 8;
            int height = byte(14) | byte(15) << 8;
            EXPECT_EQ(byte(0), 0) << "no image ID";
            EXPECT_EQ(byte(1), 0) << "no colour map";
            EXPECT_EQ(byte(2), 2) << "uncompressed true-colour";
            EXPECT_EQ(byte(16), 24) << "24 bits per pixel";
            EXPECT_EQ(byte(17) & 0x20, 0) << "bottom row first";
            ASSERT_EQ(width, height) << faceFiles[f];
            if (f == 0)
                size = width;
            ASSERT_EQ(width, size) << faceFiles[f];
            ASSERT_EQ(bytes.size(), 18u + 3u * size * size) << faceFiles[f];
            faces[f] = bytes.substr(18);
        }
    }

    // The texel the GL's nearest lookup takes for a direction.
    Colour sample(Direction d) const
    {
        double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        int face;
        double sc, tc, ma;
        if (ax >= ay && ax >= az) {
            face = d.x > 0 ? 0 : 1;
            sc = d.x > 0 ? -d.z : d.z;
            tc = -d.y;
            ma = ax;
        } else if (ay >= az) {
            face = d.y > 0 ? 2 : 3;
            sc = d.x;
            tc = d.y > 0 ? d.z : -d.z;
            ma = ay;
        } else {
            face = d.z > 0 ? 4 : 5;
            sc = d.z > 0 ? d.x : -d.x;
            tc = -d.y;
            ma = az;
        }
        double s = (sc / ma + 1) / 2, t = (tc / ma + 1) / 2;
        int column = std::min(size - 1, std::max(0, static_cast<int>(s * size)));
        int row = std::min(size - 1, std::max(0, static_cast<int>(t * size)));
        // Row 0 of the texture (t = 0) is the first row stored.
        const std::string& pixels = faces[face];
        size_t at = (static_cast<size_t>(row) * size + column) * 3;
        auto byte = [&pixels](size_t i) { return static_cast<unsigned char>(pixels[i]); };
        return {byte(at + 2), byte(at + 1), byte(at)};
    }

    // Turns one face upside down, as a painter that mistook the row order would have.
    void flipFace(int f)
    {
        std::string flipped;
        for (int row = size - 1; row >= 0; row--)
            flipped += faces[f].substr(static_cast<size_t>(row) * size * 3, size * 3);
        faces[f] = flipped;
    }

    int size = 0;

private:
    std::array<std::string, 6> faces;
};

// The mean colour step between two directions about two texels apart, taken across each of
// the twelve edges of the cube (one direction on either face), and for comparison the step
// from each of them to a direction as far away on its own face.
struct Steps {
    double acrossEdges;
    double withinFaces;
};

Steps measureSteps(const CubeMap& cube)
{
    const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double step = 1.5 * 2.0 / cube.size;  // in the cube's coordinates, where a face is 2 wide
    double across = 0, within = 0;
    int count = 0;
    for (int a = 0; a < 3; a++) {
        for (int b = a + 1; b < 3; b++) {
            int c = 3 - a - b;
            for (double sa : {-1.0, 1.0}) {
                for (double sb : {-1.0, 1.0}) {
                    for (int k = 0; k < 64; k++) {
                        double u = -0.95 + 1.9 * k / 63;
                        auto point = [&](double da, double db) {
                            Direction d{0, 0, 0};
                            double* p = &d.x;
                            for (int i = 0; i < 3; i++)
                                p[i] = axes[a][i] * sa * (1 - da) + axes[b][i] * sb * (1 - db) +
                                       axes[c][i] * u;
                            return normalized(d);
                        };
                        Colour onA = cube.sample(point(0, step));
                        Colour onB = cube.sample(point(step, 0));
                        across += difference(onA, onB);
                        within += (difference(onA, cube.sample(point(0, 3 * step))) +
                                   difference(onB, cube.sample(point(3 * step, 0)))) / 2.0;
                        count++;
                    }
                }
            }
        }
    }
    return {across / count, within / count};
}

TEST(EnvironmentTest, FacesAreSquareTgaAndMeetWithoutSeams)
{
    CubeMap cube;
    cube.load(std::string(VITREL_BINARY_DIR) + "/demo/Textures/Cubemaps");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(cube.size, 256);

    Steps steps = measureSteps(cube);
    EXPECT_LT(steps.acrossEdges, 1.5 * steps.withinFaces + 1)
        << "across " << steps.acrossEdges << ", within " << steps.withinFaces;

    // The measure notices a face in the wrong orientation.
    cube.flipFace(2);
    Steps broken = measureSteps(cube);
    EXPECT_GT(broken.acrossEdges, 1.5 * broken.withinFaces + 1)
        << "across " << broken.acrossEdges << ", within " << broken.withinFaces;
}

TEST(EnvironmentTest, SkyIsAboveAndGroundBelow)
{
    CubeMap cube;
    cube.load(std::string(VITREL_BINARY_DIR) + "/demo/Textures/Cubemaps");
    if (HasFatalFailure())
        return;
    // Averages over a ring of directions at each elevation, so that a cloud or a tile
    // cannot decide alone.
    auto ring = [&cube](double y) {
        Colour sum{0, 0, 0};
        for (int i = 0; i < 36; i++) {
            double azimuth = i * 10 * 3.14159265358979 / 180;
            Colour c = cube.sample(normalized({std::cos(azimuth), y, std::sin(azimuth)}));
            sum = {sum.r + c.r / 36, sum.g + c.g / 36, sum.b + c.b / 36};
        }
        return sum;
    };
    for (double y : {1.0, 3.0, 10.0}) {
        Colour sky = ring(y);
        EXPECT_GT(sky.b, sky.r + 30) << "sky blue overhead, at height " << y;
        Colour ground = ring(-y);
        EXPECT_GT(ground.r, ground.b + 30) << "warm ground below, at depth " << y;
    }
    // Along the horizon, between the hills and the ground, the colours stay light and hazy.
    Colour horizon = cube.sample(normalized({1, -0.05, 0.2}));
    EXPECT_GT(horizon.r + horizon.g + horizon.b, 3 * 120);
}

} // namespace
