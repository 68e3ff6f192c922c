#pragma once

// Reads what a shader samples from a texture: draws into a framebuffer object of its own,
// one fragment per texel asked for, and reads the pixels back with glReadPixels (GL_RGBA, the
// format every kind of context reads). Swizzles, formats and mipmap completeness are seen as
// a program sees them. Works in the compatibility, core and ES contexts of the GL tests; 1D
// and rectangle textures only where the GL has them (not ES).

#include <GL/gl.h>

#include <string>
#include <vector>

namespace vitrel {
namespace test {

// The GLSL header of the current context: "#version 300 es" with float precision for ES,
// "#version 330" elsewhere.
std::string glslHeader();

class TexelProbe {
public:
    TexelProbe();
    ~TexelProbe();
    TexelProbe(const TexelProbe&) = delete;
    TexelProbe& operator=(const TexelProbe&) = delete;

    // Samples texture (of target GL_TEXTURE_2D, GL_TEXTURE_1D or GL_TEXTURE_RECTANGLE) at the
    // centres of width x height texels of level lod (1D: height 1); returns 4 bytes a texel,
    // row 0 first, or nothing when the draw could not be made (failure() says why).
    std::vector<unsigned char> sample(GLenum target, GLuint texture, int width, int height,
                                      float lod = 0.0f);

    // Samples the cube map at the centre of each face, +X, -X, +Y, -Y, +Z, -Z: 24 bytes.
    std::vector<unsigned char> sampleFaces(GLuint texture, float lod = 0.0f);

    // Samples one layer of a layered texture at the centres of width x height texels: slice
    // layer of a GL_TEXTURE_2D_ARRAY, depth slice layer of the depth slices of a
    // GL_TEXTURE_3D.
    std::vector<unsigned char> sampleLayer(GLenum target, GLuint texture, int width, int height,
                                           int layer, int depth = 1, float lod = 0.0f);

    // Samples cube number cube of a cube-map array at the centre of each face: 24 bytes.
    std::vector<unsigned char> sampleCubeArrayFaces(GLuint texture, int cube, float lod = 0.0f);

    const std::string& failure() const { return why; }

private:
    GLuint programFor(GLenum target);
    std::vector<unsigned char> draw(GLenum target, GLuint texture, int width, int height,
                                    float lod, float layer = 0.0f);

    GLuint programs[7] = {};  // 2D, cube map, 1D, rectangle, 2D array, 3D, cube array
    GLuint vertexArray = 0;
    std::string why;
};

} // namespace test
} // namespace vitrel
