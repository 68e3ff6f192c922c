#include "texture/TextureCreation.h"

#include "files/Data.h"
#include "files/FileLookup.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/decoders/DdsLoader.h"

#include <GL/glext.h>
#include <memory>

namespace vitrel {

namespace {

const int faceCount = 6;

// Returns the minification filter for a texture with or without mipmaps.
GLint minFilter(bool mipmap)
{
    return mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
}

// Makes a new texture name, binds it to target and sets the unpack alignment to 1.
GLuint newTexture(GLenum target)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return name;
}

// Clamps all three coordinates of the bound cube map to its edges. S and T go through the
// float form of the call, R through the integer form.
void clampCubeMapEdges()
{
    glTexParameterf(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S,
                    static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    glTexParameterf(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T,
                    static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// Enables cube-map texturing and sets the filters of the bound cube map.
void finishCubeMap(bool mipmap)
{
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The shared body of the 2D and 1D functions.
GLuint createRepeatedTexture(GLenum target, bool mipmap, const char* fileName)
{
    GLuint name = newTexture(target);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (!loadTexImage(target, mipmap, fileName))
        return 0;
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return name;
}

} // namespace

bool loadTexImage(GLenum target, bool mipmap, const char* fileName)
{
    if (!fileName)
        return false;
    std::unique_ptr<Texture> image(loadTexture(fileName));
    if (!image)
        return false;
    image->upload(target, mipmap);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
    return true;
}

GLuint createTexture2D(bool mipmap, const char* fileName)
{
    return createRepeatedTexture(GL_TEXTURE_2D, mipmap, fileName);
}

GLuint createTexture1D(bool mipmap, const char* fileName)
{
    return createRepeatedTexture(GL_TEXTURE_1D, mipmap, fileName);
}

GLuint createRectTexture(const char* fileName)
{
    GLuint name = newTexture(GL_TEXTURE_RECTANGLE_ARB);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP);
    if (!loadTexImage(GL_TEXTURE_RECTANGLE_ARB, false, fileName))
        return 0;
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

GLuint createCubeMap(bool mipmap, const char* const fileNames[6])
{
    GLuint name = newTexture(GL_TEXTURE_CUBE_MAP_ARB);
    clampCubeMapEdges();
    for (int i = 0; i < faceCount; i++) {
        if (!fileNames || !loadTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + i, mipmap,
                                        fileNames[i]))
            return 0;
    }
    finishCubeMap(mipmap);
    return name;
}

GLuint createCubeMapFromDds(bool mipmap, const char* fileName)
{
    if (!fileName)
        return 0;
    std::unique_ptr<Data> data(getFile(fileName));
    if (!data)
        return 0;

    Texture* slots[faceCount] = {};
    DdsLoader loader;
    bool isCubeMap = loader.loadCubemap(*data, slots);
    data.reset();
    if (!isCubeMap)
        return 0;
    std::unique_ptr<Texture> faces[faceCount];
    for (int i = 0; i < faceCount; i++)
        faces[i].reset(slots[i]);

    GLuint name = newTexture(GL_TEXTURE_CUBE_MAP_ARB);
    clampCubeMapEdges();
    // Set before any face is specified, so that each face's levels follow its top level.
    if (mipmap)
        glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_GENERATE_MIPMAP, 1);
    for (int i = 0; i < faceCount; i++) {
        if (faces[i])
            faces[i]->upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + i, false);
        faces[i].reset();
    }
    finishCubeMap(mipmap);
    return name;
}

} // namespace vitrel
