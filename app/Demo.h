#pragma once

// The demonstration program: its process-wide state and the handlers that the windowing
// toolkit calls from its main loop. main() is in main.cpp. What needs no toolkit (Scene.cpp)
// serves the browser's rendition as well, whose main loop is the page's.

#include "app/ModernScene.h"
#include "app/Options.h"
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
// The pair in GLSL 3.30 for --gl core and in GLSL 3.00 ES for --gl es, beside the other.
extern const char* const coreVertexShaderFile;    // "vitrel-5-core.vsh"
extern const char* const coreFragmentShaderFile;  // "vitrel-5-core.fsh"
extern const char* const esVertexShaderFile;      // "vitrel-5-es.vsh"
extern const char* const esFragmentShaderFile;    // "vitrel-5-es.fsh"
// The exit status of a command line the program does not understand, after the complaint and
// the usage text on standard output: 3.
extern const int usageStatus;
// The environment's faces for +X, -X, +Y, -Y, +Z, -Z: "../../Textures/Cubemaps/cm_left.tga",
// then cm_right, cm_top, cm_bottom, cm_back and cm_front, relative to the working directory.
extern const char* const cubeMapFaces[6];

// Process-wide state, existing before main runs.
extern GlslProgram shaderProgram;  // empty until loaded; released at process end
extern GLuint cubeMap;  // the environment cube map; 0 until built, or when building failed
extern float angle1;    // degrees about (1, 1, 0)
extern float angle2;    // degrees about (0, 1, 1)
extern int solid;       // which solid display draws, 0 to 8
extern Options options;  // the command line's options; the defaults until run parses them
extern ModernScene modernScene;  // the solids' buffers in core and ES contexts; else empty
extern int viewWidth;    // the window's size as the last reshape gave it (core and ES)
extern int viewHeight;

// Runs the demonstration: takes its options out of the command line (options), opens the
// window, checks the driver for cube maps and GLSL, sets the fixed state, loads the shader
// pair and the environment cube map and enters the main loop. Returns the process exit status
// of a failed check, after its message on standard output: 1 without cube maps or without
// GLSL (or, in core and ES contexts, without vertex arrays), 2 when the shaders do not load
// (the message carries the shader program's log), usageStatus for a command line it does not
// understand. With --headless it draws one frame with no window instead (runHeadless).
int run(int argc, char** argv);

// Draws one frame of the moment the options fix (0 without --time) into a framebuffer object
// of a headless context (--gl core: OpenGL 3.3 core profile; --gl es: OpenGL ES 3.0) and
// writes it as a PNG file of windowWidth by windowHeight pixels. Needs no window and no
// display server. Returns 0 once the file is written; 1 or 2 as run does, and 1 also when no
// headless context can be had, the framebuffer is incomplete or the file cannot be written
// (the reason on standard output).
int runHeadless();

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

// Chooses the solid by a key as key does: '0' to '8' that solid, '+' the next and '-' the one
// before (going round); false for the keys that stop the program (Esc, q, Q), true for the
// rest, which leave the solid as it is.
bool chooseSolid(unsigned char key);

// Checks for GLSL, loads the shader pair named and builds the environment cube map from
// cubeMapFaces; returns the exit status of a failure (1 without GLSL, 2 when the pair does not
// load, after the message on standard output), 0 when the program may go on. A face that
// cannot be loaded leaves cubeMap 0 and is not a failure.
int loadProgramAndEnvironment(const char* vertexFile, const char* fragmentFile);

// Sets the two angles from the elapsed time (the time --time fixes, if given) and requests a
// redisplay.
void animate();

// Sets the two angles as animate does for this many milliseconds of elapsed time.
void setAngles(int elapsedMilliseconds);

// Sets the fixed GL state of core and ES contexts: black clear colour, depth test.
void initModern();

// Readies a current core or ES context: loads the entry points, sets the fixed state, checks
// for GLSL, loads the shader pair of the context's GLSL version (by options.gl), builds the
// environment cube map and the solids' buffers. Returns the exit status of a failure, after
// its message on standard output (1 without GLSL or vertex arrays, 2 when the shaders do not
// load), or 0.
int prepareModern();

// Draws the selected solid as display does, through modernScene, into the current framebuffer
// of this size; swaps nothing.
void drawModernFrame(int width, int height);

// The display and reshape handlers of core contexts: drawModernFrame and a buffer swap; the
// viewport and the size kept for the projection.
void displayModern();
void reshapeModern(int width, int height);

} // namespace demo
} // namespace vitrel
