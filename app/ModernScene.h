#pragma once

// The demonstration's scene for core-profile and OpenGL ES contexts, which have neither the
// fixed-function matrices nor GLUT's solids: the nine solids' meshes (mesh/) in vertex
// buffers, each with a vertex array, and the matrices (math/) handed to the shader program
// as uniforms.

#include "glsl/GlslProgram.h"

#include <GL/gl.h>

namespace vitrel {
namespace demo {

// The GL objects of the nine solids. Owns its vertex arrays and buffers and deletes them in
// destroy() and in its destructor (with no GL call when no context is current any more).
// Not copyable.
class ModernScene {
public:
    ModernScene() = default;
    ~ModernScene();
    ModernScene(const ModernScene&) = delete;
    ModernScene& operator=(const ModernScene&) = delete;

    // Builds the nine solids' meshes and copies them into vertex buffers, position at
    // attribute 0 and normal at attribute 1. Returns false, leaving nothing behind, when the
    // context lacks the entry points of vertex arrays and buffers (the GL's error, if any,
    // is left to the caller).
    bool create();

    // Draws solid n (0 to 8; any other draws nothing) turned by the two angles in degrees,
    // as the compatibility demonstration places it, for a viewport of this size: sets the
    // program's uniforms "modelView", "projection" and "normalMatrix". The program must be
    // current and the environment bound on texture unit 0.
    void draw(GlslProgram& program, int n, float angle1, float angle2, int width, int height) const;

    // Deletes the GL objects; the scene may be created again.
    void destroy();

private:
    static const int solids = 9;
    GLuint vertexArrays[solids] = {};
    GLuint vertexBuffers[solids] = {};
    GLuint indexBuffers[solids] = {};
    GLsizei indexCounts[solids] = {};
};

} // namespace demo
} // namespace vitrel
