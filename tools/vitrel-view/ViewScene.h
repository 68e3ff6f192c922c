#pragma once

#include <GL/gl.h>

#include <string>

namespace vitrel {
namespace view {

// What the picture shows of its texels.
enum class Channels { colour, opaque, red, green, blue, alpha };

// One file as the viewer holds it: the texture the framework created from it, and what the
// framework's image says of it.
struct ViewedFile {
    std::string name;
    GLuint texture = 0;     // a 2D texture or a cube map, owned by the viewer
    bool cubeMap = false;
    bool topFirst = false;  // row 0 of the image is its top row (DDS)
    int width = 0;          // level 0
    int height = 0;
    int levels = 1;
    std::string description;
};

// The view asked for: which level and face, the channels, the zoom.
struct ViewState {
    int level = 0;
    int face = 0;
    int zoom = 1;
    Channels channels = Channels::colour;
};

// Returns the files' name of a face, "+X" to "-Z".
const char* faceName(int face);

// Returns the size of a level: each side halved per level, at least 1.
int levelSide(int side, int level);

// Creates the file's texture through the framework (createTexture2D with mipmaps, or
// createCubeMapFromDds for a DDS cube map), with nearest filters so that each texel shows as
// it is. False, with the reason in lastError(), when the file cannot be loaded.
bool loadViewedFile(const std::string& name, ViewedFile& file);

// The drawing of a view in a core-profile context of 3.3 or later: one program and one vertex
// array, owned here (destroy before the context goes). Each picture pixel is the texel of the
// level and face shown, the right way up, over the checkerboard the sheets of vitrel-image
// draw (8-pixel squares, light 204 and dark 140, mixed by alpha with the same rounding), so
// that the level 0 picture of a file equals its cell in a sheet.
class ViewScene {
public:
    ViewScene() = default;
    ~ViewScene();
    ViewScene(const ViewScene&) = delete;
    ViewScene& operator=(const ViewScene&) = delete;

    // Compiles and links the program; false, with the reason in lastError(), otherwise.
    bool create();

    // Draws the view into the bound framebuffer of width x height pixels, the picture's
    // top-left corner at the framebuffer's top-left, the rest in the background colour.
    void draw(const ViewedFile& file, const ViewState& state, int width, int height);

    void destroy();

private:
    GLuint program = 0;
    GLuint vertexArray = 0;
};

} // namespace view
} // namespace vitrel
