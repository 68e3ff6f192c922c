/*
 * Turns image files into textures and draws one level and face of them, texel for texel. Loading
 * decodes a file for its size, level count and row order, and then has the framework create the
 * texture from the same name. Drawing hands those facts and the chosen view to one shader program
 * as uniforms, and the fragment shader works out which texel lies behind each pixel. Loading and
 * drawing need a current GL context, and create() must have succeeded before draw().
 */
#include "ViewScene.h"

#include "core/Error.h"
#include "ext/EntryPoints.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureCreation.h"

#include <GL/glext.h>
#include <cstdio>
#include <memory>

namespace vitrel {
namespace view {

namespace {

// The corners come from gl_VertexID, so no vertex buffer is needed. Their order is that of a
// triangle strip, which draw() relies on when it asks for four vertices.
const char* const vertexSource =
    "#version 330 core\n"
    "const vec2 corners[4] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),\n"
    "                               vec2(1.0, 1.0));\n"
    "void main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }\n";

// Finds the texel of each pixel by integer arithmetic, so that nothing is filtered.
const char* const fragmentSource =
    "#version 330 core\n"
    "uniform sampler2D image2d;\n"
    "uniform samplerCube cube;\n"
    "uniform int isCube;\n"
    "uniform int face;\n"
    "uniform int level;\n"
    "uniform int levelWidth;\n"
    "uniform int levelHeight;\n"
    "uniform int frameHeight;\n"
    "uniform int zoom;\n"
    "uniform int topFirst;\n"
    "uniform int channels;\n"
    "out vec4 colour;\n"
    "vec3 direction(int f, vec2 st) {\n"
    "    vec2 c = st * 2.0 - 1.0;\n"
    "    if (f == 0) return vec3(1.0, -c.y, -c.x);\n"
    "    if (f == 1) return vec3(-1.0, -c.y, c.x);\n"
    "    if (f == 2) return vec3(c.x, 1.0, c.y);\n"
    "    if (f == 3) return vec3(c.x, -1.0, -c.y);\n"
    "    if (f == 4) return vec3(c.x, -c.y, 1.0);\n"
    "    return vec3(-c.x, -c.y, -1.0);\n"
    "}\n"
    "void main() {\n"
    "    int x = int(gl_FragCoord.x) / zoom;\n"
    "    int fromTop = (frameHeight - 1 - int(gl_FragCoord.y)) / zoom;\n"
    "    if (x >= levelWidth || fromTop >= levelHeight) {\n"
    "        colour = vec4(40.0, 40.0, 44.0, 255.0) / 255.0;\n"
    "        return;\n"
    "    }\n"
    "    int row = topFirst != 0 ? fromTop : levelHeight - 1 - fromTop;\n"
    "    vec4 texel;\n"
    "    if (isCube != 0)\n"
    "        texel = textureLod(cube, direction(face, (vec2(x, row) + 0.5) /\n"
    "                           vec2(levelWidth, levelHeight)), float(level));\n"
    "    else\n"
    "        texel = texelFetch(image2d, ivec2(x, row), level);\n"
    "    ivec4 t = ivec4(round(texel * 255.0));\n"
    "    if (channels >= 2) {\n"
    "        int v = t[channels - 2];\n"
    "        colour = vec4(vec3(float(v) / 255.0), 1.0);\n"
    "        return;\n"
    "    }\n"
    "    int a = channels == 1 ? 255 : t.a;\n"
    "    int board = ((x / 8 + fromTop / 8) % 2) == 0 ? 204 : 140;\n"
    "    ivec3 mixed = (t.rgb * a + ivec3(board * (255 - a)) + 127) / 255;\n"
    "    colour = vec4(vec3(mixed) / 255.0, 1.0);\n"
    "}\n";

// Compiles one shader; 0, with its log in lastError(), when it does not compile.
GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    // Stays 0 if the query itself fails, so that case counts as not compiled.
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        setError("vitrel-view: the viewer's shader does not compile: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void setInt(GLuint program, const char* name, int value)
{
    // Acts on the program in use, so glUseProgram() comes first. A name the linker dropped has
    // location -1, which glUniform1i() ignores.
    glUniform1i(glGetUniformLocation(program, name), value);
}

// Sets nearest filters on the bound texture, with its levels, so that texels show unmixed.
void nearestFilters(GLenum target)
{
    // The cube map is read with textureLod(), which obeys these filters: a whole level number then
    // picks exactly that level and one texel in it. The 2D path uses texelFetch(), which does no
    // filtering.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

} // namespace

// The order is that of the GL's cube map faces and of direction() in the fragment shader, so one
// index serves the title and the picture. A number outside 0 to 5 gives "?".
const char* faceName(int face)
{
    static const char* const names[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
    return face >= 0 && face < 6 ? names[face] : "?";
}

// Rounds down as mipmap sizes do: a side of 5 gives 5, 2, 1 for levels 0 to 2, and level 3 would
// give 0 but is held at 1.
int levelSide(int side, int level)
{
    int size = side >> level;
    return size > 0 ? size : 1;
}

// Tries the name as a cube map first and falls back to a plain image. The file passed in has to be
// a fresh one, since a width of 0 marks that no face has been measured yet.
bool loadViewedFile(const std::string& name, ViewedFile& file)
{
    file.name = name;
    // Keeps the test of lastError() further down from finding the message of an earlier file.
    clearError();
    Texture* faces[6] = {};
    if (loadCubeMapFaces(name.c_str(), faces)) {
        for (Texture* face : faces) {
            // The first face present gives the size and description for the whole cube map; the
            // array may hold nulls, and deleting those does nothing.
            if (face && !file.width) {
                file.width = face->getWidth();
                file.height = face->getHeight();
                file.levels = face->isCompressed() ? face->getLevels() : 0;
                file.description = face->getDescription();
            }
            delete face;
        }
        file.cubeMap = true;
        file.topFirst = true;
        file.texture = createCubeMapFromDds(true, name.c_str());
    } else {
        std::unique_ptr<Texture> image(loadTexture(name.c_str()));
        if (!image)
            return false;
        file.width = image->getWidth();
        file.height = image->getHeight();
        // 0 stands for "work it out from the size", done below; a compressed image brings its own
        // level count.
        file.levels = image->isCompressed() ? image->getLevels() : 0;
        file.description = image->getDescription();
        file.topFirst = file.description.compare(0, 3, "DDS") == 0;
        file.texture = createTexture2D(true, name.c_str());
    }
    if (!file.texture) {
        if (!*lastError())
            setError("%s: the texture cannot be created", name.c_str());
        return false;
    }
    // A generated chain runs down to 1 x 1.
    if (file.levels <= 0) {
        // The longer side decides: 300 x 100 halves through 150, 75, 37, 18, 9, 4, 2 to 1, which
        // makes 9 levels.
        int side = file.width > file.height ? file.width : file.height;
        file.levels = 1;
        while (side > 1) {
            side /= 2;
            file.levels++;
        }
    }
    // Changes whichever texture is bound to the target, so nothing may bind another between the
    // creation above and this call.
    nearestFilters(file.cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
    return true;
}

ViewScene::~ViewScene()
{
    destroy();
}

bool ViewScene::create()
{
    GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, fragmentSource) : 0;
    if (!fragment) {
        if (vertex)
            glDeleteShader(vertex);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The program keeps attached shaders alive, so these calls only mark them, and they go when
    // the program is deleted.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        setError("vitrel-view: the viewer's shaders do not link");
        destroy();
        return false;
    }
    // Holds no attributes, but a core profile refuses to draw without a vertex array bound.
    glGenVertexArrays(1, &vertexArray);
    return true;
}

void ViewScene::draw(const ViewedFile& file, const ViewState& state, int width, int height)
{
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glBindVertexArray(vertexArray);
    // The 2D texture on unit 0, the cube map on unit 1: each sampler keeps a type of its own.
    glActiveTextureARB(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, file.cubeMap ? 0 : file.texture);
    glActiveTextureARB(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_CUBE_MAP, file.cubeMap ? file.texture : 0);
    glActiveTextureARB(GL_TEXTURE0);
    setInt(program, "image2d", 0);
    setInt(program, "cube", 1);
    setInt(program, "isCube", file.cubeMap ? 1 : 0);
    setInt(program, "face", state.face);
    setInt(program, "level", state.level);
    setInt(program, "levelWidth", levelSide(file.width, state.level));
    setInt(program, "levelHeight", levelSide(file.height, state.level));
    // Turns gl_FragCoord, which counts from the bottom, into rows from the top. At height 256 and
    // zoom 2, the top pixel row gives (255 - 255) / 2 = 0 and the bottom one (255 - 0) / 2 = 127.
    setInt(program, "frameHeight", height);
    setInt(program, "zoom", state.zoom);
    setInt(program, "topFirst", file.topFirst ? 1 : 0);
    // The shader depends on the order of the enumerators: 0 blends over the checkerboard, 1 forces
    // alpha to 255, and from 2 on it shows component channels - 2, so green, 3, reads t[1].
    setInt(program, "channels", static_cast<int>(state.channels));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
}

void ViewScene::destroy()
{
    if (vertexArray)
        glDeleteVertexArrays(1, &vertexArray);
    if (program)
        glDeleteProgram(program);
    // Zeroed names make a second call harmless, so the destructor may follow an explicit
    // destroy().
    vertexArray = 0;
    program = 0;
}

} // namespace view
} // namespace vitrel
