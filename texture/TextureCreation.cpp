#include "texture/TextureCreation.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/decoders/DdsLoader.h"
#include "texture/uploads/TexelUpload.h"
#include "texture/uploads/Uploads.h"

#include <GL/glext.h>
#include <memory>
#include <string>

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

// Enables cube-map texturing (where the context has the enable) and sets the filters of the
// bound cube map.
void finishCubeMap(bool mipmap)
{
    enableTarget(GL_TEXTURE_CUBE_MAP_ARB, true);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// How loading one image into a target went.
enum class Loading { notLoaded, uploadFailed, done };

// Makes a texture asked for with mipmaps complete when the image brought fewer levels than
// the full chain (a DDS file of one level, or of a partial chain): the levels used stop at
// the last one specified, so the texture samples its levels instead of showing black.
void limitToSpecifiedLevels(GLenum target)
{
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
    int chain = 1;
    for (GLint size = width > height ? width : height; size > 1; size /= 2)
        chain++;
    int specified = 1;
    while (specified < chain) {
        GLint levelWidth = 0;
        glGetTexLevelParameteriv(target, specified, GL_TEXTURE_WIDTH, &levelWidth);
        if (levelWidth == 0)
            break;
        specified++;
    }
    if (specified < chain)
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, specified - 1);
}

// Loads the named image into target of the bound texture, as loadTexImage does, telling a
// file that gives no image apart from an image the GL did not take.
Loading loadInto(GLenum target, bool mipmap, const char* fileName, bool* compressed = nullptr)
{
    if (!fileName) {
        setError("no file name given");
        return Loading::notLoaded;
    }
    std::unique_ptr<Texture> image(loadTexture(fileName));
    if (!image)
        return Loading::notLoaded;
    // Errors left pending by earlier calls are taken first, so that what is read after the
    // image call belongs to it.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    if (compressed)
        *compressed = *compressed || image->isCompressed();
    clearError();
    useGlTextureUploads();
    bool sent = image->upload(target, mipmap);
    GLenum error = glGetError();
    if (!sent || error != GL_NO_ERROR) {
        const std::string reason = lastError();
        if (error != GL_NO_ERROR)
            setError("%s: the GL refused the image (GL error 0x%04x)", fileName,
                     static_cast<unsigned>(error));
        else if (!reason.empty())
            setError("%s: %s", fileName, reason.c_str());
        else
            setError("%s: the image has no pixels to upload", fileName);
        return Loading::uploadFailed;
    }
    // In a core or ES context the upload has made the chain complete already (generated, or
    // limited to the compressed levels sent).
    if (mipmap && !isCubeMapFace(target) && !modernTextures())
        limitToSpecifiedLevels(target);
    // A compatibility context is handed the face itself, as it always was (the GL refuses
    // it; the cube-map functions set the filter afterwards); a core or ES context, whose
    // debug output would report that refusal, the cube map.
    GLenum filterTarget = modernTextures() ? parameterTarget(target) : target;
    glTexParameteri(filterTarget, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
    return Loading::done;
}

// Returns name when the load went through; otherwise 0, deleting the texture when the GL did
// not take its image, so that no silent empty texture is left behind.
GLuint nameOrZero(GLuint name, Loading loading)
{
    if (loading == Loading::done)
        return name;
    if (loading == Loading::uploadFailed)
        glDeleteTextures(1, &name);
    return 0;
}

// The shared body of the 2D, 1D and rectangle functions: a new texture of target with the
// wrap mode on S and T, the named image in it, then the magnification filter.
GLuint createSingleTexture(GLenum target, GLint wrap, GLint magFilter, bool mipmap,
                           const char* fileName)
{
    // OpenGL ES has neither 1D nor rectangle textures.
    if (esTextures() && target != GL_TEXTURE_2D) {
        setError("%s: OpenGL ES has no %s textures", fileName ? fileName : "(no file name)",
                 target == GL_TEXTURE_1D ? "1D" : "rectangle");
        return 0;
    }
    GLuint name = newTexture(target);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    Loading loading = loadInto(target, mipmap, fileName);
    if (loading != Loading::done)
        return nameOrZero(name, loading);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    return name;
}

} // namespace

bool loadTexImage(GLenum target, bool mipmap, const char* fileName)
{
    return loadInto(target, mipmap, fileName) == Loading::done;
}

GLuint createTexture2D(bool mipmap, const char* fileName)
{
    return createSingleTexture(GL_TEXTURE_2D, GL_REPEAT, GL_LINEAR, mipmap, fileName);
}

GLuint createTexture1D(bool mipmap, const char* fileName)
{
    return createSingleTexture(GL_TEXTURE_1D, GL_REPEAT, GL_LINEAR, mipmap, fileName);
}

GLuint createRectTexture(const char* fileName)
{
    // Core profiles dropped GL_CLAMP (which blends the border colour in at the edges);
    // clamping to the edge is the nearest they have.
    GLint wrap = modernTextures() ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    return createSingleTexture(GL_TEXTURE_RECTANGLE_ARB, wrap, GL_NEAREST, false, fileName);
}

GLuint createCubeMap(bool mipmap, const char* const fileNames[6])
{
    GLuint name = newTexture(GL_TEXTURE_CUBE_MAP_ARB);
    clampCubeMapEdges();
    if (!fileNames) {
        setError("no file names given");
        return 0;
    }
    bool compressedFaces = false;
    for (int i = 0; i < faceCount; i++) {
        Loading loading = loadInto(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + i, mipmap, fileNames[i],
                                   &compressedFaces);
        if (loading != Loading::done)
            return nameOrZero(name, loading);
    }
    // In a core or ES context the faces' chains are built together, now that all six are
    // there (a face of compressed levels has set its chain itself).
    if (mipmap && modernTextures() && !compressedFaces)
        generateMipmaps(GL_TEXTURE_CUBE_MAP);
    finishCubeMap(mipmap);
    return name;
}

GLenum targetForImage(const Texture& image)
{
    switch (image.getLayerKind()) {
    case LayerKind::array: return GL_TEXTURE_2D_ARRAY;
    case LayerKind::cubeMap: return GL_TEXTURE_CUBE_MAP;
    case LayerKind::cubeArray: return GL_TEXTURE_CUBE_MAP_ARRAY;
    case LayerKind::volume: return GL_TEXTURE_3D;
    case LayerKind::single: break;
    }
    return GL_TEXTURE_2D;
}

GLuint createTextureFromFile(bool mipmap, const char* fileName, GLenum* target)
{
    if (!fileName) {
        setError("no file name given");
        return 0;
    }
    std::unique_ptr<Texture> image(loadTexture(fileName));
    if (!image)
        return 0;
    const GLenum kind = targetForImage(*image);
    if (target)
        *target = kind;
    if (!offersTarget(kind)) {
        setError("%s: the context has no textures of target 0x%04x", fileName,
                 static_cast<unsigned>(kind));
        return 0;
    }
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    GLuint name = newTexture(kind);
    glTexParameteri(kind, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(kind, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (kind != GL_TEXTURE_2D && kind != GL_TEXTURE_2D_ARRAY)
        glTexParameteri(kind, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    const bool sent = image->upload(kind, mipmap);
    const GLenum error = glGetError();
    if (!sent || error != GL_NO_ERROR) {
        if (error != GL_NO_ERROR)
            setError("%s: the GL refused the image (GL error 0x%04x)", fileName,
                     static_cast<unsigned>(error));
        else
            setError("%s: %s", fileName, std::string(lastError()).c_str());
        glDeleteTextures(1, &name);
        return 0;
    }
    // With mipmaps, a single image of the compatibility path ends its chain where its levels end.
    if (mipmap && kind == GL_TEXTURE_2D && !modernTextures())
        limitToSpecifiedLevels(kind);
    glTexParameteri(kind, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
    glTexParameteri(kind, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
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
    const bool modern = modernTextures();
    // Set before any face is specified, so that each face's levels follow its top level.
    if (mipmap && !modern)
        glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_GENERATE_MIPMAP, 1);
    // A core or ES context generates the chain once all six faces are there; compressed
    // faces bring their own levels instead, since ES cannot generate below them.
    bool allFaces = true;
    bool compressedFaces = false;
    useGlTextureUploads();
    for (int i = 0; i < faceCount; i++) {
        allFaces = allFaces && faces[i];
        if (faces[i]) {
            bool ownLevels = modern && mipmap && faces[i]->isCompressed();
            compressedFaces = compressedFaces || faces[i]->isCompressed();
            faces[i]->upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + i, ownLevels);
        }
        faces[i].reset();
    }
    if (modern && mipmap && !compressedFaces) {
        if (allFaces)
            generateMipmaps(GL_TEXTURE_CUBE_MAP);
        else
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    }
    finishCubeMap(mipmap);
    return name;
}

} // namespace vitrel
