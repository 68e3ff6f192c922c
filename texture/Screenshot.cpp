#include "texture/Screenshot.h"

#include "platform/Platform.h"
#include "texture/decoders/TgaLoader.h"

#include <GL/freeglut.h>
#include <cstdio>
#include <memory>
#include <new>

namespace vitrel {

namespace {

const int maxSide = 0xFFFF;  // the TGA header holds each side in 16 bits

} // namespace

bool saveScreenshot(const char* fileName)
{
    if (!fileName)
        return false;
    int width = glutGet(GLUT_WINDOW_WIDTH);
    int height = glutGet(GLUT_WINDOW_HEIGHT);
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        return false;

    size_t size = static_cast<size_t>(width) * height * 3;
    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[size]);
    if (!pixels)
        return false;

    // Rows of width * 3 bytes are padded under the default alignment of 4, which would run
    // past the buffer; the caller's alignment is put back afterwards.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    platform::readWindowPixels(width, height, pixels.get());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);

    // An uncompressed true-colour image of 24 bits per pixel, bottom row first.
    unsigned char header[tgaHeaderSize];
    fillTgaHeader(header, width, height, 24);

    // "wb" truncates an existing file, so no bytes of a longer earlier file stay behind.
    std::FILE* file = std::fopen(fileName, "wb");
    if (!file)
        return false;
    for (size_t i = 0; i < size; i += 3) {
        unsigned char red = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = red;
    }
    // A failed write or close would leave a broken file behind, so both are reported.
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                   std::fwrite(pixels.get(), 1, size, file) == size;
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

} // namespace vitrel
