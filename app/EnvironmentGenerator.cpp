// Writes the demonstration's environment: six square 24-bit TGA images, one per cube-map
// face, painted from a procedural world (a sky with a sun and clouds, distant hills on the
// horizon, and a tiled ground plane). Every texel is coloured from its own direction through
// the cube-map convention of the GL, so neighbouring faces meet without a seam.
//
// Usage: vitrel-environment OUTPUT_DIRECTORY [SIZE]   (SIZE defaults to 256)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, double f) { return {a.x * f, a.y * f, a.z * f}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 normalize(Vec3 v)
{
    return v * (1.0 / std::sqrt(dot(v, v)));
}

// Blends from a (t = 0) to b (t = 1).
Vec3 mix(Vec3 a, Vec3 b, double t)
{
    return a * (1.0 - t) + b * t;
}

double clamp01(double v)
{
    return std::min(1.0, std::max(0.0, v));
}

double smoothstep(double edge0, double edge1, double v)
{
    double t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// A pseudo-random value in 0 to 1 for an integer lattice point; the same point always gives
// the same value, so the picture is identical on every build.
double latticeValue(int x, int y)
{
    unsigned int h = static_cast<unsigned int>(x) * 374761393u +
                     static_cast<unsigned int>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}

// Smoothly interpolated lattice noise in 0 to 1.
double valueNoise(double x, double y)
{
    double fx = std::floor(x);
    double fy = std::floor(y);
    int ix = static_cast<int>(fx);
    int iy = static_cast<int>(fy);
    double tx = x - fx;
    double ty = y - fy;
    tx = tx * tx * (3.0 - 2.0 * tx);
    ty = ty * ty * (3.0 - 2.0 * ty);
    double a = latticeValue(ix, iy);
    double b = latticeValue(ix + 1, iy);
    double c = latticeValue(ix, iy + 1);
    double d = latticeValue(ix + 1, iy + 1);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Sums octaves of noise, each twice as fine and half as strong; the result is in 0 to 1.
double fractalNoise(double x, double y, int octaves)
{
    double sum = 0;
    double weight = 0.5;
    double total = 0;
    for (int i = 0; i < octaves; i++) {
        sum += valueNoise(x, y) * weight;
        total += weight;
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 9.7;
        weight *= 0.5;
    }
    return sum / total;
}

// The world's colours and the one light.
const Vec3 sunDirection = normalize({-0.7405, 0.6157, -0.2695});
const Vec3 zenith = {0.10, 0.27, 0.62};
const Vec3 skyHorizon = {0.88, 0.85, 0.80};
const Vec3 sunGlow = {1.00, 0.78, 0.48};
const Vec3 sunDisc = {1.00, 0.98, 0.90};
const Vec3 hillNear = {0.30, 0.40, 0.42};
const Vec3 tileLight = {0.90, 0.82, 0.66};
const Vec3 tileDark = {0.52, 0.30, 0.22};
const Vec3 haze = {0.74, 0.80, 0.86};

// Returns the height of the distant hills above the horizon (as the sine of the elevation)
// in the direction of azimuth; periodic because the noise is taken on a circle.
double hillHeight(double cosAzimuth, double sinAzimuth)
{
    double n = fractalNoise(cosAzimuth * 2.2 + 5.0, sinAzimuth * 2.2 + 5.0, 5);
    return 0.015 + 0.14 * n * n;
}

// Returns the colour of the sky (and the sun, the clouds and the hills) seen along d.
Vec3 skyColour(Vec3 d)
{
    double up = std::max(d.y, 0.0);
    Vec3 colour = mix(skyHorizon, zenith, std::pow(up, 0.7));

    // Clouds on a plane high above: the ray meets it at d.xz / d.y; they thin out towards the
    // horizon, where they would only flicker.
    if (d.y > 0.02) {
        double u = d.x / (d.y + 0.08) * 1.6;
        double v = d.z / (d.y + 0.08) * 1.6;
        double density = smoothstep(0.48, 0.78, fractalNoise(u, v, 6));
        density *= smoothstep(0.02, 0.25, d.y);
        double lit = 0.85 + 0.15 * fractalNoise(u * 2 + 3, v * 2 + 1, 3);
        colour = mix(colour, Vec3{lit, lit, lit * 1.02}, density * 0.85);
    }

    // The sun: a warm glow widening towards the horizon, and a bright disc with a soft rim.
    double toSun = dot(d, sunDirection);
    colour = colour + sunGlow * (0.35 * std::pow(std::max(toSun, 0.0), 12.0));
    colour = colour + sunGlow * (0.45 * std::pow(std::max(toSun, 0.0), 200.0));
    colour = mix(colour, sunDisc, smoothstep(0.9984, 0.9992, toSun));

    // Hills along the horizon, hazy with distance.
    double horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    if (horizontal > 1e-9) {
        double height = hillHeight(d.x / horizontal, d.z / horizontal);
        double edge = smoothstep(height + 0.003, height - 0.003, d.y);
        Vec3 hill = mix(hillNear, skyHorizon, 0.35 + 0.5 * clamp01(d.y / height));
        colour = mix(colour, hill, edge);
    }
    return colour;
}

// Returns the colour of the ground seen along d (d.y < 0): tiles on a plane one unit below
// the eye, their contrast fading with distance so they do not alias, under a haze that
// thickens towards the horizon.
Vec3 groundColour(Vec3 d)
{
    double distance = 1.0 / -d.y;
    // Tiles half a unit wide, their grid turned by 30 degrees, so that no tile edge runs along
    // an edge of the cube.
    double px = d.x * distance * 2;
    double pz = d.z * distance * 2;
    double x = 0.8660254 * px - 0.5 * pz + 0.25;
    double z = 0.5 * px + 0.8660254 * pz + 0.25;
    long long cell = static_cast<long long>(std::floor(x)) + static_cast<long long>(std::floor(z));
    double checker = static_cast<double>(cell & 1);
    double detail = fractalNoise(x * 1.7, z * 1.7, 4);
    Vec3 average = mix(tileLight, tileDark, 0.5);
    Vec3 tile = mix(tileLight, tileDark, checker) * (0.85 + 0.3 * detail);
    tile = mix(tile, average, smoothstep(6.0, 40.0, distance));
    // Light falls from the sun: the ground is a little brighter on the sun's side.
    double facing = 0.8 + 0.2 * clamp01(dot(normalize({d.x, 0, d.z}), sunDirection) + 0.5);
    tile = tile * facing;
    double fog = 1.0 - std::exp(-distance * 0.035);
    return mix(tile, haze, fog);
}

// Returns the environment's colour along the unit direction d.
Vec3 environment(Vec3 d)
{
    if (d.y >= 0)
        return skyColour(d);
    // Below the horizon the ground takes over within a thin hazy band, so no edge shows.
    Vec3 ground = groundColour(d);
    double band = smoothstep(0.0, -0.02, d.y);
    return mix(skyColour({d.x, 0, d.z}), ground, band);
}

// The faces in the order the demonstration loads them: file i becomes face
// GL_TEXTURE_CUBE_MAP_POSITIVE_X + i. The direction of a texel follows the GL's cube-map
// table read backwards: with sc, tc in -1 to 1 (s to the right, t upwards from the first
// stored row), face +X holds (1, -tc, -sc), -X (-1, -tc, sc), +Y (sc, 1, tc), -Y (sc, -1, -tc),
// +Z (sc, -tc, 1) and -Z (-sc, -tc, -1).
struct Face {
    const char* fileName;
    Vec3 (*direction)(double sc, double tc);
};

const Face faces[6] = {
    {"cm_left.tga", [](double sc, double tc) { return Vec3{1, -tc, -sc}; }},
    {"cm_right.tga", [](double sc, double tc) { return Vec3{-1, -tc, sc}; }},
    {"cm_top.tga", [](double sc, double tc) { return Vec3{sc, 1, tc}; }},
    {"cm_bottom.tga", [](double sc, double tc) { return Vec3{sc, -1, -tc}; }},
    {"cm_back.tga", [](double sc, double tc) { return Vec3{sc, -tc, 1}; }},
    {"cm_front.tga", [](double sc, double tc) { return Vec3{-sc, -tc, -1}; }},
};

// Each texel averages this many samples per side, so the sun's rim and the tiles are smooth.
const int samplesPerSide = 3;

unsigned char toByte(double v)
{
    return static_cast<unsigned char>(std::lround(clamp01(v) * 255.0));
}

// Writes one face as an uncompressed 24-bit TGA: the 18-byte header, then the rows from the
// bottom up (descriptor 0), each pixel as blue, green, red.
bool writeFace(const std::string& path, const Face& face, int size)
{
    unsigned char header[18] = {};
    header[2] = 2;  // uncompressed true-colour
    header[12] = static_cast<unsigned char>(size & 0xFF);
    header[13] = static_cast<unsigned char>(size >> 8);
    header[14] = header[12];
    header[15] = header[13];
    header[16] = 24;  // bits per pixel; descriptor 0: the first row stored is the bottom row

    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 3);
    size_t out = 0;
    for (int row = 0; row < size; row++) {
        for (int column = 0; column < size; column++) {
            Vec3 sum = {0, 0, 0};
            for (int j = 0; j < samplesPerSide; j++) {
                for (int i = 0; i < samplesPerSide; i++) {
                    double s = (column + (i + 0.5) / samplesPerSide) / size;
                    double t = (row + (j + 0.5) / samplesPerSide) / size;
                    sum = sum + environment(normalize(face.direction(2 * s - 1, 2 * t - 1)));
                }
            }
            Vec3 colour = sum * (1.0 / (samplesPerSide * samplesPerSide));
            pixels[out++] = toByte(colour.z);
            pixels[out++] = toByte(colour.y);
            pixels[out++] = toByte(colour.x);
        }
    }

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                   std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY [SIZE]\n", argv[0]);
        return 2;
    }
    int size = argc == 3 ? std::atoi(argv[2]) : 256;
    if (size < 1 || size > 4096) {
        std::fprintf(stderr, "%s: the size must be 1 to 4096\n", argv[0]);
        return 2;
    }
    for (const Face& face : faces) {
        std::string path = std::string(argv[1]) + "/" + face.fileName;
        if (!writeFace(path, face, size)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
