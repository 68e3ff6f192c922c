#include "texture/uploads/Uploads.h"

#include "core/Error.h"
#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "texture/Texture.h"
#include "texture/decoders/CompressedFormats.h"
#include "texture/uploads/TexelUpload.h"

#include <GL/glext.h>
#include <GL/glu.h>
#include <cstring>
#include <memory>

namespace vitrel {

// What the uploads reach of the image beyond its public interface (the classes name it a
// friend): the wide and layered images' upload, and BC6H's levels as half floats.
struct GlTextureUploads {
    static bool isPlain(const Texture& image) { return image.isPlain(); }
    static bool uploadWide(Texture& image, GLenum target, bool mipmap)
    {
        return image.uploadWide(target, mipmap);
    }
    static bool uploadHalfFloatLevels(Texture& image, GLenum target, bool mipmap,
                                      const WideFormat& chosen)
    {
        return static_cast<CompressedTexture&>(image).uploadHalfFloatLevels(target, mipmap,
                                                                             chosen);
    }
};

namespace {

// No GL takes a level index past 30 (its texture sizes are 31-bit numbers), so the compressed
// upload sends at most 31 levels: a lying level count cannot keep it busy.
const int maxGlLevels = 31;

// Returns the name OpenGL ES gives the extension of a desktop name, or null where it has
// the same name (S3TC) or none.
const char* esExtensionName(const char* extension)
{
    if (std::strcmp(extension, srgbTextureExtension) == 0)
        return "GL_EXT_texture_compression_s3tc_srgb";
    if (std::strcmp(extension, "GL_ARB_texture_compression_rgtc") == 0)
        return "GL_EXT_texture_compression_rgtc";
    if (std::strcmp(extension, "GL_ARB_texture_compression_bptc") == 0)
        return "GL_EXT_texture_compression_bptc";
    return nullptr;
}

// Tells whether the driver offers one extension that a format needs, under the name of the
// current context's API.
bool offers(const char* extension)
{
    if (esTextures()) {
        const char* esName = esExtensionName(extension);
        return isExtensionSupported(esName ? esName : extension);
    }
    return isExtensionSupported(extension);
}

// Returns the entry point that sends compressed levels in the current context: the core one
// in core and ES contexts, the ARB one in compatibility contexts.
PFNGLCOMPRESSEDTEXIMAGE2DPROC compressedImageEntryPoint()
{
    return modernTextures() ? glCompressedTexImage2D : glCompressedTexImage2DARB;
}

// Tells whether the driver takes the blocks of a known format as they are.
bool driverTakes(const CompressedFormat& known)
{
    if (!compressedImageEntryPoint())
        return false;
    for (const char* extension : known.extensions) {
        if (extension && !offers(extension))
            return false;
    }
    return true;
}

// Returns the internal format an uncompressed upload passes: the component count, except
// that a one-component alpha image must arrive as one (a count of 1 would make the GL store
// luminance and lose the values). Only an image of its own kind (a subclass) holds one
// component of another format, GL_LUMINANCE, and keeps the count.
GLint internalFormat(int numComponents, GLenum format)
{
    return numComponents == 1 && format == GL_ALPHA ? GL_ALPHA : numComponents;
}

// Returns the target an image of the layer kind goes up to, given the target asked for: the
// asked one when it fits the kind, else 0.
bool targetFitsKind(GLenum target, LayerKind kind)
{
    switch (kind) {
    case LayerKind::single:
        return target != GL_TEXTURE_3D && target != GL_TEXTURE_2D_ARRAY &&
               target != GL_TEXTURE_CUBE_MAP && target != GL_TEXTURE_CUBE_MAP_ARRAY;
    case LayerKind::array: return target == GL_TEXTURE_2D_ARRAY;
    case LayerKind::cubeMap: return target == GL_TEXTURE_CUBE_MAP;
    case LayerKind::cubeArray: return target == GL_TEXTURE_CUBE_MAP_ARRAY;
    case LayerKind::volume: return target == GL_TEXTURE_3D;
    }
    return false;
}

// Returns a new block of count half floats made from count 16-bit normalised values, for a
// context that has half-float textures but no 16-bit normalised ones; null when it cannot be
// allocated.
std::unique_ptr<unsigned short[]> shortsAsHalves(const unsigned char* source, long long count)
{
    std::unique_ptr<unsigned short[]> halves(new (std::nothrow)
                                                 unsigned short[static_cast<size_t>(count)]);
    if (!halves)
        return halves;
    for (long long i = 0; i < count; i++) {
        unsigned short value;
        std::memcpy(&value, source + i * 2, 2);
        halves[static_cast<size_t>(i)] = floatToHalf(value / 65535.0f);
    }
    return halves;
}

// Asks the GL to build the chain below level 0 of the bound texture of target, as the
// context can: glGenerateMipmap (or its EXT form), else nothing (the caller has set
// GL_GENERATE_MIPMAP before the levels went up).
void generateChain(GLenum target)
{
    if (glGenerateMipmap)
        glGenerateMipmap(target);
    else if (glGenerateMipmapEXT)
        glGenerateMipmapEXT(target);
}

// Specifies an uncompressed image with pixel memory for target: through GLU with mipmaps in
// a compatibility context, in its sized format with the GL's own chain in a core or ES one.
bool uploadPlain(Texture& image, GLenum target, bool mipmap)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    const GLenum format = image.getFormat();
    const GLint internal = internalFormat(image.getNumComponents(), format);
    const unsigned char* data = image.getData();
    if (!GlTextureUploads::isPlain(image))
        return GlTextureUploads::uploadWide(image, target, mipmap);
    // A core or ES context has neither GLU's mipmaps nor unsized formats: level 0 goes up in
    // the sized format and the GL builds the chain. A face's chain waits for the other
    // faces: the cube map's creator generates it once all six are there.
    if (modernTextures()) {
        specifyLevel(target, 0, internal, width, height, format, data);
        if (mipmap && !isCubeMapFace(target))
            generateMipmaps(target);
        return true;
    }
    if (target == GL_TEXTURE_1D) {
        if (mipmap)
            gluBuild1DMipmaps(target, internal, width, format, GL_UNSIGNED_BYTE, data);
        else
            glTexImage1D(target, 0, internal, width, 0, format, GL_UNSIGNED_BYTE, data);
    } else {
        if (mipmap)
            gluBuild2DMipmaps(target, internal, width, height, format, GL_UNSIGNED_BYTE, data);
        else
            glTexImage2D(target, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, data);
    }
    return true;
}

// How a compressed image goes up: its blocks as they are, or decoded texels.
struct CompressedPlan {
    const CompressedFormat* known;  // null for a format the framework does not know
    bool direct;                    // the driver takes the blocks
    long long blockSize;
    GLint decodedFormat;            // the internal format of decoded texels
};

// Sends levels [0, count) of the image by plan, never reading past the bytes it holds;
// texels (room for the decoded top level) is null when the blocks go up as they are. Returns
// the number of levels sent.
int sendLevels(const Texture& image, GLenum target, const CompressedPlan& plan, int count,
                unsigned char* texels)
{
    const unsigned char* data = image.getData();
    long long w = image.getWidth();
    long long h = image.getHeight();
    long long offset = 0;
    int sent = 0;
    for (int i = 0; i < count; i++) {
        if (w == 0)
            w = 1;
        if (h == 0)
            h = 1;
        long long size = ((w + 3) / 4) * ((h + 3) / 4) * plan.blockSize;
        // Never read past the bytes the image holds, whatever its level count says.
        if (offset + size > image.getDataSize())
            break;
        if (plan.direct) {
            compressedImageEntryPoint()(target, i, image.getFormat(), static_cast<GLsizei>(w),
                                        static_cast<GLsizei>(h), 0,
                                        static_cast<GLsizei>(size), data + offset);
        } else {
            if (!decodeLevel(*plan.known, data + offset, size, static_cast<int>(w),
                             static_cast<int>(h), texels))
                break;
            glTexImage2D(target, i, plan.decodedFormat, static_cast<GLsizei>(w),
                         static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        }
        offset += size;
        w /= 2;
        h /= 2;
        sent++;
    }
    return sent;
}

// Sends a compressed image with pixel memory: the blocks where the driver takes them, else
// texels of the software decoder.
bool uploadCompressed(Texture& image, GLenum target, bool mipmap)
{
    // Without a current context there is nothing to upload to; the reason is set.
    if (!ensureEntryPoints())
        return false;
    // A known format the driver does not take goes up as texels the software decoder makes;
    // an unknown one can only go up as it is.
    CompressedPlan plan{findCompressedFormat(image.getFormat()), false, 16, GL_RGBA8};
    plan.direct = plan.known ? driverTakes(*plan.known) : compressedImageEntryPoint() != nullptr;
    if (!plan.direct && !plan.known) {
        setError("compressed format 0x%04x needs the driver's compressed-image entry point",
                 static_cast<unsigned>(image.getFormat()));
        return false;
    }
    if (plan.known)
        plan.blockSize = blockBytes(plan.known->blocks);

    // BC6H decodes to half floats, sent as such where the context has half-float textures.
    WideFormat halfFormat;
    const bool halves = !plan.direct && (plan.known->blocks == BlockFormat::bc6h ||
                                         plan.known->blocks == BlockFormat::bc6hs);
    if (halves)
        halfFormat = chooseInternalFormat(3, GL_RGB, GL_HALF_FLOAT, 0);
    if (halfFormat.internal)
        return GlTextureUploads::uploadHalfFloatLevels(image, target, mipmap, halfFormat);

    // Room for the decoded top level, which no smaller level outgrows.
    std::unique_ptr<Texture> texels;
    if (!plan.direct) {
        texels.reset(new Texture(image.getWidth(), image.getHeight(), 4));
        if (!texels->getData()) {
            setError("cannot allocate %d x %d decoded texels", image.getWidth(),
                     image.getHeight());
            return false;
        }
    }

    const bool modern = modernTextures();
    const int levels = image.getLevels();
    int count = 1;
    if (mipmap && levels >= 1)
        count = levels < maxGlLevels ? levels : maxGlLevels;
    else if (mipmap && !modern)
        glTexParameteri(target, GL_GENERATE_MIPMAP, 1);

    GLint alignment = 4;
    if (!plan.direct) {
        // sRGB textures belong to every core and ES version the framework runs on.
        if (plan.known->srgb && (modern || isExtensionSupported(srgbTextureExtension)))
            plan.decodedFormat = GL_SRGB8_ALPHA8;
        // Decoded rows are whole 4-byte texels: any alignment up to 4 reads them right.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    int sent = sendLevels(image, target, plan, count, texels ? texels->getData() : nullptr);
    if (!plan.direct)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A core or ES context cannot always generate levels below compressed ones (ES never
    // can), and may lack glGetTexLevelParameteriv to find them: the levels sent are the
    // chain, so that the texture is complete.
    if (modern && mipmap)
        glTexParameteri(parameterTarget(target), GL_TEXTURE_MAX_LEVEL, sent > 0 ? sent - 1 : 0);
    return true;
}

const TextureUploads glTextureUploads = {uploadPlain, uploadCompressed};

// Installs the uploads when the library is loaded, or when a program's link takes this file
// in (the GL library's static form is linked with -u vitrel_gl_texture_uploads).
struct InstallOnLoad {
    InstallOnLoad() { useGlTextureUploads(); }
};

const InstallOnLoad installOnLoad;

} // namespace

bool Texture::uploadWide(GLenum target, bool mipmap)
{
    if (!ensureEntryPoints())
        return false;
    if (!targetFitsKind(target, layerKind)) {
        setError("an image of %d layers cannot go up to texture target 0x%04x", layers,
                 static_cast<unsigned>(target));
        return false;
    }
    if (!offersTarget(target)) {
        setError("the context has no textures of target 0x%04x", static_cast<unsigned>(target));
        return false;
    }
    WideFormat chosen = chooseInternalFormat(numComponents, format, getPixelType(),
                                             preferredInternal);
    // 16-bit normalised texels go up as half floats where the context has only those.
    std::unique_ptr<unsigned short[]> halves;
    if (!chosen.internal && channel == ChannelType::u16) {
        chosen = chooseInternalFormat(numComponents, format, GL_HALF_FLOAT, 0);
        if (chosen.internal) {
            halves = shortsAsHalves(data, dataSize / 2);
            if (!halves) {
                setError("cannot allocate %lld half floats", dataSize / 2);
                return false;
            }
        }
    }
    if (!chosen.internal) {
        setError("the context has no texture format for %d channels of GL type 0x%04x",
                 numComponents, static_cast<unsigned>(getPixelType()));
        return false;
    }
    const unsigned char* base = halves ? reinterpret_cast<const unsigned char*>(halves.get())
                                       : data;
    const GLenum bound = parameterTarget(target);
    const bool generate = mipmap && levels == 1;
    if (generate && !glGenerateMipmap && !glGenerateMipmapEXT && !modernTextures())
        glTexParameteri(bound, GL_GENERATE_MIPMAP, 1);

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int count = mipmap ? levels : 1;
    const bool faces = layerKind == LayerKind::cubeMap;
    for (int level = 0; level < count; level++) {
        for (int layer = 0; layer < (faces ? 6 : 1); layer++) {
            const GLenum levelTarget = faces ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer : target;
            specifyWideLevel(levelTarget, level, chosen, levelWidth(level), levelHeight(level),
                             levelLayers(level), base + layerOffset(level, layer));
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A face's chain waits for the other faces: the cube map's creator generates it.
    if (generate && !isCubeMapFace(target))
        generateChain(bound);
    // A chain given short ends at its last level, so that the texture is complete.
    if (count > 1)
        glTexParameteri(bound, GL_TEXTURE_MAX_LEVEL, count - 1);
    return true;
}

bool CompressedTexture::uploadHalfFloatLevels(GLenum target, bool mipmap,
                                              const WideFormat& chosen)
{
    const bool isSigned = findCompressedFormat(format)->blocks == BlockFormat::bc6hs;
    ImageShape shape;
    shape.width = width;
    shape.height = height;
    shape.numComponents = 3;
    shape.channel = ChannelType::f16;
    Texture texels(shape);
    if (!texels.getData()) {
        setError("cannot allocate %d x %d decoded texels", width, height);
        return false;
    }
    int count = 1;
    if (mipmap && levels >= 1)
        count = levels < maxGlLevels ? levels : maxGlLevels;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    unsigned short* out = reinterpret_cast<unsigned short*>(texels.getData());
    long long w = width;
    long long h = height;
    long long offset = 0;
    int sent = 0;
    for (int i = 0; i < count; i++) {
        w = w > 0 ? w : 1;
        h = h > 0 ? h : 1;
        const long long size = ((w + 3) / 4) * ((h + 3) / 4) * 16;
        if (offset + size > dataSize ||
            !decodeBc6hHalves(isSigned, data + offset, static_cast<size_t>(size),
                              static_cast<int>(w), static_cast<int>(h), out))
            break;
        specifyWideLevel(target, i, chosen, static_cast<int>(w), static_cast<int>(h), 1, out);
        offset += size;
        w /= 2;
        h /= 2;
        sent++;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (mipmap && levels < 1 && !isCubeMapFace(target))
        generateChain(parameterTarget(target));
    else if (mipmap && modernTextures())
        glTexParameteri(parameterTarget(target), GL_TEXTURE_MAX_LEVEL, sent > 0 ? sent - 1 : 0);
    return true;
}

void useGlTextureUploads()
{
    if (installedTextureUploads() != &glTextureUploads)
        installTextureUploads(&glTextureUploads);
}

} // namespace vitrel

extern "C" const int vitrel_gl_texture_uploads = 1;
