#pragma once

// The demonstration program: its process-wide state and the handlers that the windowing
// toolkit calls from its main loop. main() is in main.cpp.

#include "glsl/GlslProgram.h"

#include <GL/gl.h>

namespace vitrel {
namespace demo {

// Fixed values of the demonstration.
extern const int windowWidth;         // 500
extern const int windowHeight;        // 500
extern const char* const windowTitle;  // "OpenGL Vitrel example (using formula 4)"
extern const unsigned int displayMode; // RGBA, double buffered, with a depth buffer: 18
extern const int solidCount;          // the nine solids, 0 to 8
extern const char* const vertexShaderFile;    // "vitrel-5.vsh", beside the program
extern const char* const fragmentShaderFile;  // "vitrel-5.fsh"
// The environment's faces for +X, -X, +Y, -Y, +Z, -Z: "../../Textures/Cubemaps/cm_left.tga",
// then cm_right, cm_top, cm_bottom, cm_back and cm_front, relative to the working directory.
extern const char* const cubeMapFaces[6];

// Process-wide state, existing before main runs.
extern GlslProgram shaderProgram;  // empty until loaded; released at process end
extern GLuint cubeMap;  // the environment cube map; 0 until built, or when building failed
extern float angle1;    // degrees about (1, 1, 0)
extern float angle2;    // degrees about (0, 1, 1)
extern int solid;       // which solid display draws, 0 to 8

// Runs the demonstration: opens the window, checks the driver for cube maps and GLSL, sets
// the fixed state, loads the shader pair and the environment cube map and enters the main
// loop. Returns the process exit status of a failed check, after its message on standard
// output: 1 without cube maps or without GLSL, 2 when the shaders do not load (the message
// carries the shader program's log).
int run(int argc, char** argv);

// Sets the fixed GL state: black clear colour, depth test, nicest hints.
void init();

// Draws the selected solid through the shader program, with the cube map bound, turned by
// the two angles, and swaps the buffers.
void display();

// Sets viewport, projection and camera for a window of this size. A height of 0 is taken
// as 1, so the aspect ratio stays finite.
void reshape(int width, int height);

// Chooses the solid (0 to 8, + and -) or ends the process with status 0 (Esc, q, Q).
void key(unsigned char key, int x, int y);

// Sets the two angles from the elapsed time and requests a redisplay.
void animate();

} // namespace demo
} // namespace vitrel
