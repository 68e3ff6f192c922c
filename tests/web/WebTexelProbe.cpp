// The texel uploads of a WebGL 2 context, checked in the browser: WebGL has no texture
// swizzles, so greyscale, grey-and-alpha and alpha-only texels go up as RGBA ones, which must
// sample as the swizzles of other ES contexts would. Each case uploads two texels through
// specifyLevel, attaches the texture to a framebuffer and reads them back. The page
// (texels.html) shows one line per case, "PASS: ..." or "FAIL: ...", then "Done: N failed.".

#include "ext/ContextInfo.h"
#include "ext/EntryPoints.h"
#include "texture/uploads/TexelUpload.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>
#include <emscripten/html5.h>

namespace vitrel {
namespace {

struct Case {
    const char* name;
    GLenum format;
    unsigned char texels[8];       // two texels of the format
    unsigned char expected[8];     // the two as RGBA
};

const Case cases[] = {
    {"luminance", GL_LUMINANCE, {10, 200}, {10, 10, 10, 255, 200, 200, 200, 255}},
    {"luminance and alpha", GL_LUMINANCE_ALPHA, {10, 20, 200, 250},
     {10, 10, 10, 20, 200, 200, 200, 250}},
    {"alpha", GL_ALPHA, {30, 240}, {0, 0, 0, 30, 0, 0, 0, 240}},
    {"RGB, unchanged", GL_RGB, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
    {"RGBA, unchanged", GL_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
};

// Uploads the case's texels and reads them back as RGBA; false when the GL refused.
bool readBack(const Case& c, unsigned char rgba[8])
{
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    vitrel::specifyLevel(GL_TEXTURE_2D, 0, c.format, 2, 1, c.format, c.texels);
    bool uploaded = glGetError() == GL_NO_ERROR;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glReadPixels(0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    return uploaded && complete;
}

} // namespace
} // namespace vitrel

int main()
{
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        std::printf("FAIL: no WebGL 2 context\nDone: 1 failed.\n");
        return 1;
    }
    vitrel::initExtensions();
    int failed = 0;
    if (!vitrel::currentContextInfo().webgl) {
        std::printf("FAIL: the context record does not know WebGL\n");
        failed++;
    }
    for (const vitrel::Case& c : vitrel::cases) {
        unsigned char rgba[8] = {};
        bool ok = vitrel::readBack(c, rgba) && std::memcmp(rgba, c.expected, sizeof rgba) == 0;
        std::printf("%s: %s: %d %d %d %d, %d %d %d %d\n", ok ? "PASS" : "FAIL", c.name, rgba[0],
                    rgba[1], rgba[2], rgba[3], rgba[4], rgba[5], rgba[6], rgba[7]);
        failed += ok ? 0 : 1;
    }
    std::printf("Done: %d failed.\n", failed);
    return 0;
}
