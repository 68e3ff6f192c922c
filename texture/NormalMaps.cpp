#include "texture/NormalMaps.h"

#include "math/Vector3D.h"
#include "texture/Texture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace vitrel {

namespace {

const float heightScale = 0.003921569f;   // a height byte to 0 ... 1 (nearest float to 1/255)
const float normalDecode = 0.007874016f;  // a normal byte to 0 ... 2 (nearest float to 1/127)
const float degenerateLength = 0.0001f;   // below it an averaged normal becomes (0, 0, 1)
const float alphaScale = 63.75f;          // the length of a sum of four normals to 0 ... 255

// Packs one component of a unit vector into a byte, trunc(127 * c + 128). Values outside
// -1 ... 1 are clamped first and a value that is not a number counts as 0, so a wild scale
// cannot make the conversion overflow.
unsigned char packComponent(float c)
{
    if (c != c)
        c = 0.0f;
    else if (c < -1.0f)
        c = -1.0f;
    else if (c > 1.0f)
        c = 1.0f;
    return static_cast<unsigned char>(127.0f * c + 128.0f);
}

// Stores the packed bytes of v at rgb[0], rgb[1] and rgb[2].
void packVector(const Vector3D& v, unsigned char* rgb)
{
    rgb[0] = packComponent(v.x);
    rgb[1] = packComponent(v.y);
    rgb[2] = packComponent(v.z);
}

// Returns a new 4-component image of width by height, or null when its pixels cannot be had.
std::unique_ptr<Texture> newRgbaImage(int width, int height)
{
    std::unique_ptr<Texture> image(new Texture(width, height, 4));
    if (!image->getData())
        return nullptr;
    return image;
}

// Builds the normal map of makeNormalMap, with the height byte in alpha when heightInAlpha
// is set and 255 otherwise.
Texture* buildNormalMap(const unsigned char* heights, int width, int height, float scale,
                        bool heightInAlpha)
{
    if (!heights || width < 1 || height < 1)
        return nullptr;
    std::unique_ptr<Texture> image = newRgbaImage(width, height);
    if (!image)
        return nullptr;

    unsigned char* out = image->getData();
    for (int i = 0; i < height; i++) {
        const unsigned char* row = heights + static_cast<size_t>(i) * width;
        const unsigned char* nextRow = heights + static_cast<size_t>((i + 1) % height) * width;
        for (int j = 0; j < width; j++, out += 4) {
            float c = row[j] * heightScale;
            float cx = row[(j + 1) % width] * heightScale;
            float cy = nextRow[j] * heightScale;
            float dx = (c - cx) * scale;
            float dy = (c - cy) * scale;
            float len = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + 1.0f)));
            // The row difference goes to red and the negated column difference to green.
            packVector(Vector3D(dy / len, -dx / len, 1.0f / len), out);
            out[3] = heightInAlpha ? row[j] : 255;
        }
    }
    return image.release();
}

// Gives the source indices [first, end) that destination index d of count covers along a
// side of sourceSize texels: the pair 2d and 2d + 1, the last destination index also taking
// whatever the source has left (the last row or column of an odd side), and always at least
// one index inside the source.
void sourceSpan(int d, int count, int sourceSize, int& first, int& end)
{
    long long lo = 2LL * d;
    long long hi = lo + 2;
    if (d == count - 1 && hi < sourceSize)
        hi = sourceSize;
    hi = std::min<long long>(hi, sourceSize);
    lo = std::min<long long>(lo, sourceSize - 1);
    if (hi <= lo)
        hi = lo + 1;
    first = static_cast<int>(lo);
    end = static_cast<int>(hi);
}

// Averages the normals of the source block rows [r0, r1) by columns [c0, c1) of a source
// sourceWidth texels wide into the 4 bytes at out.
void averageBlock(const unsigned char* source, int sourceWidth, int r0, int r1, int c0, int c1,
                  unsigned char* out)
{
    long long sum[3] = {0, 0, 0};
    for (int r = r0; r < r1; r++) {
        const unsigned char* texel = source + (static_cast<size_t>(r) * sourceWidth + c0) * 4;
        for (int c = c0; c < c1; c++, texel += 4) {
            sum[0] += texel[0];
            sum[1] += texel[1];
            sum[2] += texel[2];
        }
    }
    // Each byte decodes as byte / 127 - 1. The sum is scaled to a block of four texels, so the
    // usual 2 by 2 block keeps its exact arithmetic and the constants hold for any block.
    int count = (r1 - r0) * (c1 - c0);
    float toFour = 4.0f / static_cast<float>(count);
    Vector3D n((static_cast<float>(sum[0]) * normalDecode - static_cast<float>(count)) * toFour,
               (static_cast<float>(sum[1]) * normalDecode - static_cast<float>(count)) * toFour,
               (static_cast<float>(sum[2]) * normalDecode - static_cast<float>(count)) * toFour);
    float length = n.length();
    if (length < degenerateLength)
        n = Vector3D(0.0f, 0.0f, 1.0f);
    else
        n /= length;
    packVector(n, out);
    // Alpha follows the length of the averaged normal: 255 for agreeing unit normals, less
    // where they diverge.
    float s = alphaScale * length;
    out[3] = s >= 255.0f ? 255 : static_cast<unsigned char>(s);
}

} // namespace

void getCubeVector(int face, int size, int x, int y, Vector3D& v)
{
    if (face < 0 || face > 5 || size < 1) {
        v = Vector3D(0.0f, 0.0f, 0.0f);
        return;
    }
    float s = static_cast<float>((x + 0.5) / size);
    float t = static_cast<float>((y + 0.5) / size);
    float sc = 2.0f * s - 1.0f;
    float tc = 2.0f * t - 1.0f;
    switch (face) {
    case 0: v = Vector3D(1.0f, -tc, -sc); break;
    case 1: v = Vector3D(-1.0f, -tc, sc); break;
    case 2: v = Vector3D(sc, 1.0f, tc); break;
    case 3: v = Vector3D(sc, -1.0f, -tc); break;
    case 4: v = Vector3D(sc, -tc, 1.0f); break;
    default: v = Vector3D(-sc, -tc, -1.0f); break;
    }
    v.normalize();
}

void fillNormalizationFace(int face, int size, unsigned char* rgb)
{
    Vector3D v;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            getCubeVector(face, size, x, y, v);
            packVector(v, rgb + (static_cast<size_t>(y) * size + x) * 3);
        }
    }
}

Texture* makeNormalMap(const unsigned char* heights, int width, int height, float scale)
{
    return buildNormalMap(heights, width, height, scale, false);
}

Texture* makeNormalHeightMap(const unsigned char* heights, int width, int height, float scale)
{
    return buildNormalMap(heights, width, height, scale, true);
}

Texture* downsampleNormalMap(const Texture* src, int width, int height)
{
    if (!src || src->isCompressed() || src->getNumComponents() != 4 || !src->getData())
        return nullptr;
    int sourceWidth = src->getWidth();
    int sourceHeight = src->getHeight();
    if (width < 1 || height < 1 || sourceWidth < 1 || sourceHeight < 1 ||
        src->getDataSize() < 4LL * sourceWidth * sourceHeight)
        return nullptr;
    std::unique_ptr<Texture> image = newRgbaImage(width, height);
    if (!image)
        return nullptr;

    unsigned char* out = image->getData();
    for (int i = 0; i < height; i++) {
        int r0, r1;
        sourceSpan(i, height, sourceHeight, r0, r1);
        for (int j = 0; j < width; j++, out += 4) {
            int c0, c1;
            sourceSpan(j, width, sourceWidth, c0, c1);
            averageBlock(src->getData(), sourceWidth, r0, r1, c0, c1, out);
        }
    }
    return image.release();
}

Texture* widenToRgba(const Texture& image)
{
    int components = image.getNumComponents();
    std::unique_ptr<Texture> wide(new Texture(image.getWidth(), image.getHeight(), 4));
    if (!wide->getData())
        return nullptr;
    const unsigned char* in = image.getData();
    unsigned char* out = wide->getData();
    size_t pixels = static_cast<size_t>(image.getWidth()) * image.getHeight();
    for (size_t p = 0; p < pixels; p++, in += components, out += 4) {
        if (components == 1) {
            out[0] = out[1] = out[2] = 0;
            out[3] = in[0];
        } else {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }
    return wide.release();
}

unsigned char* extractHeights(const Texture& image)
{
    size_t pixels = static_cast<size_t>(image.getWidth()) * image.getHeight();
    std::unique_ptr<unsigned char[]> heights(new (std::nothrow) unsigned char[pixels]);
    if (!heights)
        return nullptr;
    int components = image.getNumComponents();
    const unsigned char* in = image.getData();
    for (size_t p = 0; p < pixels; p++, in += components)
        heights[p] = components == 1 ? in[0] : static_cast<unsigned char>((in[0] + in[1] + in[2]) / 3);
    return heights.release();
}

} // namespace vitrel
