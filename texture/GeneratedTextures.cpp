#include "texture/GeneratedTextures.h"

#include "texture/NormalMaps.h"

#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/uploads/TexelUpload.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace vitrel {

namespace {

// Generates a texture name and binds it to GL_TEXTURE_2D with tight unpacking and repeated
// wrapping, as every normal-map texture is set up.
GLuint bindNewTexture2D()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return name;
}

// Sets the filters of the bound 2D normal-map texture.
void setFilters2D(bool mipmap)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
}

// Makes a new 2D texture of the normal map image, with mipmaps by normal averaging on
// request; returns its name, left bound.
GLuint newNormalMapTexture(bool mipmap, Texture& image)
{
    GLuint name = bindNewTexture2D();
    uploadNormalMap(GL_TEXTURE_2D, mipmap, &image);
    setFilters2D(mipmap);
    return name;
}

// Loads fileName and keeps it only when it is an uncompressed image of 1, 3 or 4
// components with pixels; otherwise null (the registry has printed why a load failed).
std::unique_ptr<Texture> loadPlainImage(const char* fileName)
{
    if (!fileName)
        return nullptr;
    std::unique_ptr<Texture> image(loadTexture(fileName));
    if (!image || image->isCompressed() || !image->getData())
        return nullptr;
    // The arithmetic reads 8-bit pixels of one layer.
    if (image->getChannelType() != ChannelType::u8 || image->getLayers() > 1) {
        image.reset(eightBitCopy(*image));
        if (!image)
            return nullptr;
    }
    int components = image->getNumComponents();
    if (components != 1 && components != 3 && components != 4)
        return nullptr;
    return image;
}

// Loads a height map and builds its normal map with the given builder; null when any step
// fails.
std::unique_ptr<Texture> normalMapFromFile(const char* fileName, float scale,
                                           Texture* (*build)(const unsigned char*, int, int,
                                                             float))
{
    std::unique_ptr<Texture> image = loadPlainImage(fileName);
    if (!image)
        return nullptr;
    std::unique_ptr<unsigned char[]> heights(extractHeights(*image));
    if (!heights)
        return nullptr;
    int width = image->getWidth();
    int height = image->getHeight();
    image.reset();
    return std::unique_ptr<Texture>(build(heights.get(), width, height, scale));
}

} // namespace

GLuint createNormalizationCubeMap(int size, bool mipmap)
{
    if (size < 1 || 3LL * size * size > INT_MAX)
        return 0;
    std::unique_ptr<unsigned char[]> buffer(
        new (std::nothrow) unsigned char[static_cast<size_t>(size) * size * 3]);
    if (!buffer)
        return 0;

    const bool modern = modernTextures();
    GLuint name = 0;
    glGenTextures(1, &name);
    enableTarget(GL_TEXTURE_CUBE_MAP_ARB, true);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    for (int face = 0; face < 6; face++) {
        fillNormalizationFace(face, size, buffer.get());
        GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face;
        if (mipmap && !modern)
            gluBuild2DMipmaps(target, GL_RGB, size, size, GL_RGB, GL_UNSIGNED_BYTE, buffer.get());
        else
            specifyLevel(target, 0, GL_RGB, size, size, GL_RGB, buffer.get());
    }
    buffer.reset();
    if (mipmap && modern)
        generateMipmaps(GL_TEXTURE_CUBE_MAP);

    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER,
                    mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    enableTarget(GL_TEXTURE_CUBE_MAP_ARB, false);
    return name;
}

void uploadNormalMap(GLenum target, bool mipmap, Texture* image)
{
    if (!image || image->isCompressed() || !image->getData())
        return;
    int w = image->getWidth();
    int h = image->getHeight();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    specifyLevel(target, 0, GL_RGBA8, w, h, image->getFormat(), image->getData());
    if (!mipmap)
        return;

    std::unique_ptr<Texture> made;  // the last level built here; image stays the caller's
    const Texture* current = image;
    for (int level = 1; w > 1 || h > 1; level++) {
        w = std::max(1, w >> 1);
        h = std::max(1, h >> 1);
        std::unique_ptr<Texture> next(downsampleNormalMap(current, w, h));
        if (!next)
            return;
        specifyLevel(target, level, GL_RGBA8, w, h, next->getFormat(), next->getData());
        made = std::move(next);
        current = made.get();
    }
}

GLuint createNormalMap(bool mipmap, const char* fileName)
{
    std::unique_ptr<Texture> image = loadPlainImage(fileName);
    if (!image)
        return 0;
    // The downsampling reads four bytes per texel, so mipmaps need a 4-component image.
    if (mipmap && image->getNumComponents() != 4) {
        image.reset(widenToRgba(*image));
        if (!image)
            return 0;
    }
    return newNormalMapTexture(mipmap, *image);
}

GLuint createNormalMapFromHeightMap(bool mipmap, const char* fileName, float scale)
{
    std::unique_ptr<Texture> normalMap = normalMapFromFile(fileName, scale, makeNormalMap);
    if (!normalMap)
        return 0;
    return newNormalMapTexture(mipmap, *normalMap);
}

GLuint createNormalHeightMapFromHeightMap(bool mipmap, const char* fileName, float scale)
{
    std::unique_ptr<Texture> normalMap = normalMapFromFile(fileName, scale, makeNormalHeightMap);
    if (!normalMap)
        return 0;
    GLuint name = bindNewTexture2D();
    // Averaging would lose the heights in alpha, so the GL derives the lower levels itself.
    const bool modern = modernTextures();
    if (mipmap && !modern)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
    specifyLevel(GL_TEXTURE_2D, 0, GL_RGBA8, normalMap->getWidth(), normalMap->getHeight(),
                 normalMap->getFormat(), normalMap->getData());
    if (mipmap && modern)
        generateMipmaps(GL_TEXTURE_2D);
    setFilters2D(mipmap);
    return name;
}

} // namespace vitrel
