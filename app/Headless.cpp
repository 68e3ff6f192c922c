// The demonstration without a window: one frame drawn into a framebuffer object of a headless
// context and written as a PNG file.

#include "app/Demo.h"

#include "core/Error.h"
#include "ext/EntryPoints.h"
#include "platform/HeadlessContext.h"
#include "texture/ImageWriter.h"

#include <cstdio>
#include <vector>

namespace vitrel {
namespace demo {

namespace {

// A framebuffer object of windowWidth by windowHeight pixels with an RGBA colour and a depth
// renderbuffer, bound while it lives. Owns the three GL objects.
class Framebuffer {
public:
    Framebuffer() = default;
    ~Framebuffer()
    {
        if (framebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(2, renderbuffers);
        }
    }
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Creates and binds it; false when the context lacks framebuffer objects or the driver
    // finds these attachments incomplete.
    bool create()
    {
        if (!glGenFramebuffers || !glBindFramebuffer || !glGenRenderbuffers ||
            !glBindRenderbuffer || !glRenderbufferStorage || !glFramebufferRenderbuffer ||
            !glCheckFramebufferStatus || !glDeleteFramebuffers || !glDeleteRenderbuffers)
            return false;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, windowWidth, windowHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffers[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, windowWidth, windowHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers[1]);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

private:
    GLuint framebuffer = 0;
    GLuint renderbuffers[2] = {};
};

// Reads the framebuffer's pixels and returns them as RGB rows, the top row first.
std::vector<unsigned char> readPicture()
{
    const size_t rowBytes = static_cast<size_t>(windowWidth) * 4;
    std::vector<unsigned char> rgba(rowBytes * windowHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL_RGBA with unsigned bytes: the one format every context, ES included, reads back.
    glReadPixels(0, 0, windowWidth, windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<size_t>(windowWidth) * windowHeight * 3);
    for (int y = windowHeight - 1; y >= 0; y--) {
        const unsigned char* row = &rgba[rowBytes * y];
        for (int x = 0; x < windowWidth; x++)
            rgb.insert(rgb.end(), row + x * 4, row + x * 4 + 3);
    }
    return rgb;
}

// Draws the frame into the bound framebuffer and writes it; the exit status.
int drawAndWrite()
{
    glViewport(0, 0, windowWidth, windowHeight);
    setAngles(options.fixedTime ? options.timeMilliseconds : 0);
    drawModernFrame(windowWidth, windowHeight);
    const std::vector<unsigned char> picture = readPicture();
    PixelRows rows;
    rows.pixels = picture.data();
    rows.width = windowWidth;
    rows.height = windowHeight;
    rows.components = 3;
    // A PNG file whatever the name, as the option promises.
    if (!writeImageFile(options.headlessPicture.c_str(), rows, ImageFileFormat::png)) {
        std::printf("Cannot write %s\n", options.headlessPicture.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int runHeadless()
{
    platform::HeadlessContextRequest request;
    bool es = options.gl == GlMode::es;
    request.api = es ? platform::HeadlessApi::es : platform::HeadlessApi::glCore;
    request.majorVersion = 3;
    request.minorVersion = es ? 0 : 3;
    request.debug = false;
    request.forwardCompatible = !es;
    platform::HeadlessContext context;
    if (!context.create(request)) {
        std::printf("No headless context: %s\n", lastError());
        return 1;
    }
    int status = prepareModern();
    if (status == 0) {
        Framebuffer framebuffer;
        if (framebuffer.create()) {
            status = drawAndWrite();
        } else {
            std::printf("Framebuffer objects not supported.\n");
            status = 1;
        }
    }
    // Everything the GL holds goes before the context does.
    modernScene.destroy();
    shaderProgram.clear();
    if (cubeMap) {
        glDeleteTextures(1, &cubeMap);
        cubeMap = 0;
    }
    return status;
}

} // namespace demo
} // namespace vitrel
