#pragma once

namespace vitrel {

class Texture;
class Vector3D;

// The arithmetic of the generated textures, apart from any GL call: the directions of a
// normalization cube map, normal maps derived from 8-bit height maps, and the next mipmap
// level of a normal map by averaging normals.
//
// A unit vector is packed into bytes component by component as trunc(127 * c + 128), so -1
// gives 1, 0 gives 128 and 1 gives 255; x goes to red, y to green, z to blue.

// Sets v to the unit direction of texel (x, y) of face face (0 to 5: +X, -X, +Y, -Y, +Z, -Z)
// of a cube map of size by size texels. A face outside 0 to 5 or a size below 1 gives the
// zero vector.
void getCubeVector(int face, int size, int x, int y, Vector3D& v);

// Fills rgb (size * size * 3 bytes, row by row) with the packed unit vectors of every texel
// of face face of a normalization cube map of size by size texels.
void fillNormalizationFace(int face, int size, unsigned char* rgb);

// Builds the normal map of width by height heights (bytes, row by row; neighbours wrap
// around the edges), the slopes multiplied by scale. Returns a new 4-component image owned
// by the caller with alpha 255, or null for null heights, a size below 1 or a failed
// allocation.
Texture* makeNormalMap(const unsigned char* heights, int width, int height, float scale);

// Builds the same normal map as makeNormalMap with the height byte itself in alpha.
Texture* makeNormalHeightMap(const unsigned char* heights, int width, int height,
                             float scale);

// Builds the next mipmap level, of width by height texels, of the 4-component normal map
// src by averaging each 2 by 2 block of normals and renormalising; alpha is the length of
// the average, 255 for a length of 1. A source side that is odd folds its last row or
// column into the last texel. Returns a new 4-component image owned by the caller, or null
// when src is null, not an uncompressed 4-component image with pixels, the size is below 1
// or the allocation fails.
Texture* downsampleNormalMap(const Texture* src, int width, int height);

// Returns a new 4-component copy of a 1- or 3-component image, owned by the caller:
// (0, 0, 0, byte), which is what the GL makes of an alpha image, or (red, green, blue, 255).
// Null when it cannot be allocated.
Texture* widenToRgba(const Texture& image);

// Returns the heights of an image of 1, 3 or 4 components as a new[] array of width * height
// bytes owned by the caller: the byte itself, or the mean of red, green and blue (alpha
// ignored). Null when it cannot be allocated.
unsigned char* extractHeights(const Texture& image);

} // namespace vitrel
