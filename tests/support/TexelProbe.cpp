#include "support/TexelProbe.h"

#include "ext/ContextInfo.h"
#include "ext/EntryPoints.h"

#include <GL/glext.h>

namespace vitrel {
namespace test {

namespace {

// Covers the viewport with one triangle, with no vertex buffer at all.
const char vertexBody[] =
    "void main() {\n"
    "    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    "    gl_Position = vec4(corner, 0.0, 1.0);\n"
    "}\n";

// The fragment bodies: each fragment samples the texel under it.
const char body2D[] =
    "uniform sampler2D image; uniform vec2 size; uniform float lod; out vec4 colour;\n"
    "void main() { colour = textureLod(image, gl_FragCoord.xy / size, lod); }\n";
const char bodyCube[] =
    "uniform samplerCube image; uniform vec2 size; uniform float lod; out vec4 colour;\n"
    "void main() {\n"
    "    int face = int(gl_FragCoord.x);\n"
    "    vec3 d = face == 0 ? vec3(1.0, 0.0, 0.0) : face == 1 ? vec3(-1.0, 0.0, 0.0)\n"
    "           : face == 2 ? vec3(0.0, 1.0, 0.0) : face == 3 ? vec3(0.0, -1.0, 0.0)\n"
    "           : face == 4 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 0.0, -1.0);\n"
    "    colour = textureLod(image, d, lod);\n"
    "}\n";
const char body1D[] =
    "uniform sampler1D image; uniform vec2 size; uniform float lod; out vec4 colour;\n"
    "void main() { colour = textureLod(image, gl_FragCoord.x / size.x, lod); }\n";
const char bodyRect[] =
    "uniform sampler2DRect image; uniform vec2 size; uniform float lod; out vec4 colour;\n"
    "void main() { colour = texture(image, gl_FragCoord.xy); }\n";

// The layered bodies: "layer" is the array slice, the volume's r coordinate or the cube's
// index in its array.
const char body2DArray[] =
    "uniform highp sampler2DArray image; uniform vec2 size; uniform float lod;\n"
    "uniform float layer; out vec4 colour;\n"
    "void main() { colour = textureLod(image, vec3(gl_FragCoord.xy / size, layer), lod); }\n";
const char body3D[] =
    "uniform highp sampler3D image; uniform vec2 size; uniform float lod;\n"
    "uniform float layer; out vec4 colour;\n"
    "void main() { colour = textureLod(image, vec3(gl_FragCoord.xy / size, layer), lod); }\n";
const char bodyCubeArray[] =
    "uniform highp samplerCubeArray image; uniform vec2 size; uniform float lod;\n"
    "uniform float layer; out vec4 colour;\n"
    "void main() {\n"
    "    int face = int(gl_FragCoord.x);\n"
    "    vec3 d = face == 0 ? vec3(1.0, 0.0, 0.0) : face == 1 ? vec3(-1.0, 0.0, 0.0)\n"
    "           : face == 2 ? vec3(0.0, 1.0, 0.0) : face == 3 ? vec3(0.0, -1.0, 0.0)\n"
    "           : face == 4 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 0.0, -1.0);\n"
    "    colour = textureLod(image, vec4(d, layer), lod);\n"
    "}\n";

int slotOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_CUBE_MAP: return 1;
    case GL_TEXTURE_1D: return 2;
    case GL_TEXTURE_RECTANGLE: return 3;
    case GL_TEXTURE_2D_ARRAY: return 4;
    case GL_TEXTURE_3D: return 5;
    case GL_TEXTURE_CUBE_MAP_ARRAY: return 6;
    default: return 0;
    }
}

// The GLSL header of a probe's shaders: cube-map arrays need GLSL 4.00 or ES 3.20.
std::string headerFor(GLenum target)
{
    if (target != GL_TEXTURE_CUBE_MAP_ARRAY)
        return glslHeader();
    return currentContextInfo().es ? "#version 320 es\nprecision highp float;\n"
                                   : "#version 400\n";
}

GLuint compile(GLenum type, const std::string& source, std::string& why)
{
    GLuint shader = vitrel::glCreateShader(type);
    const GLchar* text = source.c_str();
    vitrel::glShaderSource(shader, 1, &text, nullptr);
    vitrel::glCompileShader(shader);
    GLint compiled = 0;
    vitrel::glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = {};
        vitrel::glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        why = std::string("the probe's shader does not compile: ") + log;
    }
    return shader;
}

} // namespace

std::string glslHeader()
{
    return currentContextInfo().es ? "#version 300 es\nprecision highp float;\n"
                                   : "#version 330\n";
}

TexelProbe::TexelProbe()
{
    vitrel::glGenVertexArrays(1, &vertexArray);
}

TexelProbe::~TexelProbe()
{
    for (GLuint program : programs) {
        if (program)
            vitrel::glDeleteProgram(program);
    }
    vitrel::glDeleteVertexArrays(1, &vertexArray);
}

GLuint TexelProbe::programFor(GLenum target)
{
    int slot = slotOf(target);
    if (programs[slot])
        return programs[slot];
    const char* bodies[7] = {body2D,      bodyCube, body1D,       bodyRect,
                             body2DArray, body3D,   bodyCubeArray};
    GLuint vertex = compile(GL_VERTEX_SHADER, headerFor(target) + vertexBody, why);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, headerFor(target) + bodies[slot], why);
    GLuint program = vitrel::glCreateProgram();
    vitrel::glAttachShader(program, vertex);
    vitrel::glAttachShader(program, fragment);
    vitrel::glLinkProgram(program);
    vitrel::glDeleteShader(vertex);
    vitrel::glDeleteShader(fragment);
    GLint linked = 0;
    vitrel::glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        why += " (the probe's program does not link)";
        vitrel::glDeleteProgram(program);
        return 0;
    }
    programs[slot] = program;
    return program;
}

std::vector<unsigned char> TexelProbe::draw(GLenum target, GLuint texture, int width, int height,
                                            float lod, float layer)
{
    GLuint program = programFor(target);
    if (!program)
        return {};
    GLuint framebuffer = 0, colour = 0;
    vitrel::glGenRenderbuffers(1, &colour);
    vitrel::glBindRenderbuffer(GL_RENDERBUFFER, colour);
    vitrel::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    vitrel::glGenFramebuffers(1, &framebuffer);
    vitrel::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    vitrel::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      colour);
    std::vector<unsigned char> pixels;
    if (vitrel::glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glViewport(0, 0, width, height);
        vitrel::glUseProgram(program);
        vitrel::glUniform1i(vitrel::glGetUniformLocation(program, "image"), 0);
        vitrel::glUniform2fv(vitrel::glGetUniformLocation(program, "size"), 1,
                             std::vector<GLfloat>{GLfloat(width), GLfloat(height)}.data());
        vitrel::glUniform1f(vitrel::glGetUniformLocation(program, "lod"), lod);
        GLint layerAt = vitrel::glGetUniformLocation(program, "layer");
        if (layerAt >= 0)
            vitrel::glUniform1f(layerAt, layer);
        glBindTexture(target, texture);
        vitrel::glBindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        vitrel::glBindVertexArray(0);
        vitrel::glUseProgram(0);
        pixels.resize(static_cast<size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    } else {
        why = "the probe's framebuffer is not complete";
    }
    vitrel::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    vitrel::glDeleteFramebuffers(1, &framebuffer);
    vitrel::glDeleteRenderbuffers(1, &colour);
    return pixels;
}

std::vector<unsigned char> TexelProbe::sample(GLenum target, GLuint texture, int width,
                                              int height, float lod)
{
    return draw(target, texture, width, target == GL_TEXTURE_1D ? 1 : height, lod);
}

std::vector<unsigned char> TexelProbe::sampleFaces(GLuint texture, float lod)
{
    return draw(GL_TEXTURE_CUBE_MAP, texture, 6, 1, lod);
}

std::vector<unsigned char> TexelProbe::sampleLayer(GLenum target, GLuint texture, int width,
                                                   int height, int layer, int depth, float lod)
{
    float at = target == GL_TEXTURE_3D ? (layer + 0.5f) / static_cast<float>(depth)
                                       : static_cast<float>(layer);
    return draw(target, texture, width, height, lod, at);
}

std::vector<unsigned char> TexelProbe::sampleCubeArrayFaces(GLuint texture, int cube, float lod)
{
    return draw(GL_TEXTURE_CUBE_MAP_ARRAY, texture, 6, 1, lod, static_cast<float>(cube));
}

} // namespace test
} // namespace vitrel
