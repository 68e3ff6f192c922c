#include "texture/Screenshot.h"

#include "core/Error.h"
#include "ext/ContextInfo.h"
#include "platform/OutputFile.h"
#include "platform/Platform.h"
#include "texture/decoders/TgaLoader.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <memory>
#include <new>

namespace vitrel {

namespace {

const int maxSide = 0xFFFF;  // the TGA header holds each side in 16 bits

// Reads the bound read framebuffer object of an OpenGL ES context as GL_RGBA, the one format
// ES guarantees, and keeps red, green and blue.
bool readRgbaAsRgb(int width, int height, unsigned char* rgb)
{
    size_t pixels = static_cast<size_t>(width) * height;
    std::unique_ptr<unsigned char[]> rgba(new (std::nothrow) unsigned char[pixels * 4]);
    if (!rgba)
        return false;
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.get());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    for (size_t i = 0; i < pixels; i++) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    return true;
}

// Reads the frame through the GL in a core or ES context: from the framebuffer object bound
// for reading when there is one (a frame drawn off screen), else from the back buffer, where
// the driver keeps the frame after the swap. ES reads GL_RGBA. The read buffer is left as it
// was.
bool readThroughModernGl(int width, int height, unsigned char* rgb)
{
    GLint framebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
    GLint previous = GL_BACK;
    if (framebuffer == 0) {
        glGetIntegerv(GL_READ_BUFFER, &previous);
        glReadBuffer(GL_BACK);
    }
    bool read = true;
    if (currentContextInfo().es)
        read = readRgbaAsRgb(width, height, rgb);
    else
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    if (framebuffer == 0)
        glReadBuffer(static_cast<GLenum>(previous));
    return read;
}

// Returns the size of what is to be saved: the window's where the platform has one and the
// frame is the window's; the viewport's in a core or ES context reading a framebuffer object,
// or with no window at all (a context without a window draws into framebuffer objects only).
void frameSize(int& width, int& height)
{
    GLint framebuffer = 0;
    if (currentContextInfo().modern())
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
    if (framebuffer == 0 && platform::windowSize(width, height))
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    width = viewport[2];
    height = viewport[3];
}

// Reads the frame through the GL, where the window system cannot give it: from the back
// buffer of a double-buffered window, where the driver keeps the frame after the swap, else
// from the front buffer. The read buffer is left as it was.
void readThroughGl(int width, int height, unsigned char* rgb)
{
    GLint previous = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &previous);
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glReadBuffer(doubleBuffered ? GL_BACK : GL_FRONT);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glReadBuffer(static_cast<GLenum>(previous));
}

} // namespace

bool saveScreenshot(const char* fileName)
{
    if (!fileName) {
        setError("no file name given for the screenshot");
        return false;
    }
    int width = 0;
    int height = 0;
    frameSize(width, height);
    if (width < 1 || height < 1 || width > maxSide || height > maxSide) {
        setError("%s: a window of %d x %d cannot be saved as TGA", fileName, width, height);
        return false;
    }

    size_t size = static_cast<size_t>(width) * height * 3;
    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[size]);
    if (!pixels) {
        setError("%s: no memory for %d x %d pixels", fileName, width, height);
        return false;
    }

    // Rows of width * 3 bytes are padded under the default alignment of 4, which would run
    // past the buffer; the caller's alignment is put back afterwards.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    bool read = true;
    if (currentContextInfo().modern())
        read = readThroughModernGl(width, height, pixels.get());
    else if (!platform::readWindowPixels(width, height, pixels.get()))
        readThroughGl(width, height, pixels.get());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (!read) {
        setError("%s: no memory for %d x %d pixels", fileName, width, height);
        return false;
    }

    // An uncompressed true-colour image of 24 bits per pixel, bottom row first.
    unsigned char header[tgaHeaderSize];
    fillTgaHeader(header, width, height, 24);

    // An existing file is truncated, so no bytes of a longer earlier file stay behind.
    std::unique_ptr<platform::OutputFile> file = platform::createFile(fileName);
    if (!file) {
        setError("%s: the file cannot be created", fileName);
        return false;
    }
    for (size_t i = 0; i < size; i += 3) {
        unsigned char red = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = red;
    }
    // A failed write or close would leave a broken file behind, so both are reported.
    bool written = file->write(header, sizeof header) && file->write(pixels.get(), size);
    if (!file->finish() || !written) {
        setError("%s: writing the picture failed", fileName);
        return false;
    }
    return true;
}

} // namespace vitrel
