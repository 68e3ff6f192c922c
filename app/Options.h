#pragma once

// The demonstration's command line: the few options of its own, taken out before the rest
// goes to the windowing toolkit unchanged.

#include <string>

namespace vitrel {
namespace demo {

// Which GL the demonstration draws with.
enum class GlMode {
    compatibility,  // the fixed-function pipeline and GLUT's solids, as always
    core,           // a 3.3 core-profile context: vertex buffers, a vertex array, GLSL 3.30
    es              // an OpenGL ES 3.0 context: the same, GLSL 3.00 ES
};

struct Options {
    GlMode gl = GlMode::compatibility;
    std::string headlessPicture;  // --headless FILE: one frame into FILE, no window; or empty
    bool fixedTime = false;       // --time given: the clock stands at timeMilliseconds
    int timeMilliseconds = 0;
    int solid = 0;                // --solid N: the solid shown first
};

// The usage text, printed after a complaint about the command line.
extern const char* const usage;

// Takes the demonstration's options out of argv ("--gl compat|core|es", "--headless FILE",
// "--time SECONDS", "--solid N", each also as --name=value), leaving every other argument in
// its order for the toolkit and argc counting them. Returns false with one line saying what
// is wrong in error: a missing or bad value, --headless without --gl core or es, --gl es
// without --headless (the toolkit makes ES contexts on no window system here).
bool parseOptions(int& argc, char** argv, Options& options, std::string& error);

} // namespace demo
} // namespace vitrel
