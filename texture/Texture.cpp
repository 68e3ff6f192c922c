#include "texture/Texture.h"

#include "core/Error.h"
#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "platform/Memory.h"
#include "texture/decoders/BlockDecoder.h"
#include "texture/upload/TexelUpload.h"

#include <GL/glext.h>
#include <GL/glu.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vitrel {

namespace {

// Returns the GL pixel format of an uncompressed image with this many components.
GLenum formatForComponents(int numComponents)
{
    switch (numComponents) {
    case 1: return GL_ALPHA;
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return static_cast<GLenum>(-1);
    }
}

// No GL takes a level index past 30 (its texture sizes are 31-bit numbers), so the compressed
// upload sends at most 31 levels: a lying level count cannot keep it busy.
const int maxGlLevels = 31;

// What the framework knows of a compressed GL format: the blocks that the software decoder
// reads for it, and what the driver must offer to take it as it is.
struct CompressedFormat {
    GLenum format;
    BlockFormat blocks;
    const char* extensions[2];  // each one needed (null: none more)
    bool srgb;                  // decoded texels are sRGB-encoded
    bool opaque;                // an RGB form: alpha is 1 everywhere
};

const char* const s3tc = "GL_EXT_texture_compression_s3tc";
const char* const srgbExtension = "GL_EXT_texture_sRGB";
const char* const rgtc = "GL_ARB_texture_compression_rgtc";
const char* const bptc = "GL_ARB_texture_compression_bptc";

const CompressedFormat compressedFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, nullptr}, false, true},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, BlockFormat::bc2, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, BlockFormat::bc3, {s3tc, nullptr}, false, false},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, srgbExtension}, true, true},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, BlockFormat::bc1, {s3tc, srgbExtension}, true, false},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, BlockFormat::bc2, {s3tc, srgbExtension}, true, false},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, BlockFormat::bc3, {s3tc, srgbExtension}, true, false},
    {GL_COMPRESSED_RED_RGTC1, BlockFormat::bc4, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_SIGNED_RED_RGTC1, BlockFormat::bc4s, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_RG_RGTC2, BlockFormat::bc5, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_SIGNED_RG_RGTC2, BlockFormat::bc5s, {rgtc, nullptr}, false, false},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, BlockFormat::bc6h, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, BlockFormat::bc6hs, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, BlockFormat::bc7, {bptc, nullptr}, false, false},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, BlockFormat::bc7, {bptc, nullptr}, true, false},
};

// Returns what is known of a compressed format, or null for one the framework does not know.
const CompressedFormat* findCompressedFormat(GLenum format)
{
    for (const CompressedFormat& known : compressedFormats) {
        if (known.format == format)
            return &known;
    }
    return nullptr;
}

// Tells whether the driver takes the blocks of a known format as they are.
// Returns the name OpenGL ES gives the extension of a desktop name, or null where it has
// the same name (S3TC) or none.
const char* esExtensionName(const char* extension)
{
    if (extension == srgbExtension)
        return "GL_EXT_texture_compression_s3tc_srgb";
    if (extension == rgtc)
        return "GL_EXT_texture_compression_rgtc";
    if (extension == bptc)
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

// Decodes one level of w x h texels of a known format into rgba (w * h * 4 bytes), alpha made
// opaque for an RGB form; false, with the decoder's reason, when size bytes hold too few blocks.
bool decodeLevel(const CompressedFormat& known, const unsigned char* blocks, long long size,
                 int w, int h, unsigned char* rgba)
{
    if (!decodeBlocks(known.blocks, blocks, static_cast<size_t>(size), w, h, rgba))
        return false;
    if (known.opaque) {
        for (size_t i = 3; i < static_cast<size_t>(w) * h * 4; i += 4)
            rgba[i] = 255;
    }
    return true;
}

// Allocates size bytes freed with std::free, zero-filled when zeroed is true, or returns null
// when size is not positive or does not fit in 32 signed bits. Blocks a decoder fills whole are
// large blocks of the platform (huge pages, so filling them faults once per 2 MiB); zeroed
// blocks come from calloc so that a large block that is mostly never written costs no memory
// until it is touched.
unsigned char* allocatePixels(long long size, bool zeroed)
{
    if (size <= 0 || size > static_cast<long long>(INT_MAX))
        return nullptr;
    void* block = zeroed ? std::calloc(static_cast<size_t>(size), 1)
                         : platform::allocateBlock(static_cast<size_t>(size));
    return static_cast<unsigned char*>(block);
}

// Returns the byte count of width x height pixels of numComponents bytes, or 0 when a factor
// is not positive or the pixel count does not fit in 31 bits. Each factor is at most
// 2^31 - 1, so the product is built in two checked steps: the pixel count fits in 64 bits,
// and once it is known to fit in 31 the byte count does too.
long long pixelBytes(int width, int height, int numComponents)
{
    if (width <= 0 || height <= 0 || numComponents <= 0)
        return 0;
    long long pixels = static_cast<long long>(width) * height;
    return pixels <= INT_MAX ? pixels * numComponents : 0;
}

// Returns the internal format an uncompressed upload passes: the component count, except
// that a one-component alpha image must arrive as one (a count of 1 would make the GL store
// luminance and lose the values). Only an image of its own kind (a subclass) holds one
// component of another format, GL_LUMINANCE, and keeps the count.
GLint internalFormat(int numComponents, GLenum format)
{
    return numComponents == 1 && format == GL_ALPHA ? GL_ALPHA : numComponents;
}

} // namespace

Texture::Texture() = default;

Texture::Texture(int width, int height, int numComponents, bool zeroed)
    : width(width), height(height), numComponents(numComponents),
      format(formatForComponents(numComponents)), levels(1)
{
    long long size = pixelBytes(width, height, numComponents);
    data = allocatePixels(size, zeroed);
    if (data)
        dataSize = size;
}

Texture::Texture(int width, int height, int numComponents, unsigned char* block)
    : width(width), height(height), numComponents(numComponents),
      format(formatForComponents(numComponents)), levels(1)
{
    long long size = pixelBytes(width, height, numComponents);
    if (size <= 0 || size > static_cast<long long>(INT_MAX)) {
        std::free(block);
        return;
    }
    data = block;
    if (data)
        dataSize = size;
}

Texture::~Texture()
{
    std::free(data);
}

void Texture::putLine(int y, const unsigned int* row)
{
    // A compressed image holds blocks, not rows: a row would land anywhere in them, or past
    // their end.
    if (!data || compressed || y < 0 || y >= height)
        return;
    const unsigned char* source = reinterpret_cast<const unsigned char*>(row);
    unsigned char* dest = data + static_cast<size_t>(y) * width * numComponents;
    switch (numComponents) {
    case 4:
        std::memcpy(dest, source, static_cast<size_t>(width) * 4);
        break;
    case 3:
        for (int x = 0; x < width; x++, source += 4, dest += 3) {
            dest[0] = source[0];
            dest[1] = source[1];
            dest[2] = source[2];
        }
        break;
    case 2:
        for (int x = 0; x < width; x++, source += 4) {
            *dest++ = source[0];
            *dest++ = source[3];
        }
        break;
    case 1:
        for (int x = 0; x < width; x++, source += 4)
            *dest++ = source[0];
        break;
    default:
        break;
    }
}

bool Texture::upload(GLenum target, bool mipmap)
{
    // GLU reads the pixels it is given without looking, so an image without pixel memory is
    // never handed to the GL.
    if (!data)
        return false;
    GLint internal = internalFormat(numComponents, format);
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

CompressedTexture::CompressedTexture(int width, int height, int numComponents, GLenum format,
                                     int levels, int size, bool zeroed)
{
    this->width = width;
    this->height = height;
    this->numComponents = numComponents;
    this->format = format;
    this->levels = levels;
    this->compressed = true;
    data = allocatePixels(size, zeroed);
    if (data)
        dataSize = size;
}

bool CompressedTexture::upload(GLenum target, bool mipmap)
{
    if (!data)
        return false;
    // Without a current context there is nothing to upload to; the reason is set.
    if (!ensureEntryPoints())
        return false;
    // A known format the driver does not take goes up as texels the software decoder makes;
    // an unknown one can only go up as it is.
    const CompressedFormat* known = findCompressedFormat(format);
    const bool direct = known ? driverTakes(*known) : compressedImageEntryPoint() != nullptr;
    if (!direct && !known) {
        setError("compressed format 0x%04x needs the driver's compressed-image entry point",
                 static_cast<unsigned>(format));
        return false;
    }

    // Room for the decoded top level, which no smaller level outgrows.
    std::unique_ptr<Texture> texels;
    if (!direct) {
        texels.reset(new Texture(width, height, 4));
        if (!texels->getData()) {
            setError("cannot allocate %d x %d decoded texels", width, height);
            return false;
        }
    }

    long long blockSize = known ? blockBytes(known->blocks) : 16;
    const bool modern = modernTextures();
    int count = 1;
    if (mipmap && levels >= 1)
        count = levels < maxGlLevels ? levels : maxGlLevels;
    else if (mipmap && !modern)
        glTexParameteri(target, GL_GENERATE_MIPMAP, 1);

    GLint decodedFormat = GL_RGBA8;
    GLint alignment = 4;
    if (!direct) {
        // sRGB textures belong to every core and ES version the framework runs on.
        if (known->srgb && (modern || isExtensionSupported(srgbExtension)))
            decodedFormat = GL_SRGB8_ALPHA8;
        // Decoded rows are whole 4-byte texels: any alignment up to 4 reads them right.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    long long w = width;
    long long h = height;
    long long offset = 0;
    int sent = 0;
    for (int i = 0; i < count; i++) {
        if (w == 0)
            w = 1;
        if (h == 0)
            h = 1;
        long long size = ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
        // Never read past the bytes the image holds, whatever its level count says.
        if (offset + size > dataSize)
            break;
        if (direct) {
            compressedImageEntryPoint()(target, i, format, static_cast<GLsizei>(w),
                                        static_cast<GLsizei>(h), 0,
                                        static_cast<GLsizei>(size), data + offset);
        } else {
            if (!decodeLevel(*known, data + offset, size, static_cast<int>(w),
                             static_cast<int>(h), texels->getData()))
                break;
            glTexImage2D(target, i, decodedFormat, static_cast<GLsizei>(w),
                         static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels->getData());
        }
        offset += size;
        w /= 2;
        h /= 2;
        sent++;
    }
    if (!direct)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A core or ES context cannot always generate levels below compressed ones (ES never
    // can), and may lack glGetTexLevelParameteriv to find them: the levels sent are the
    // chain, so that the texture is complete.
    if (modern && mipmap)
        glTexParameteri(parameterTarget(target), GL_TEXTURE_MAX_LEVEL, sent > 0 ? sent - 1 : 0);
    return true;
}

Texture* decompressTexture(const Texture& image)
{
    return decompressLevel(image, 0);
}

Texture* decompressLevel(const Texture& image, int level)
{
    if (!image.isCompressed()) {
        setError("image is not compressed");
        return nullptr;
    }
    const CompressedFormat* known = findCompressedFormat(image.getFormat());
    if (!known) {
        setError("compressed format 0x%04x is not decoded",
                 static_cast<unsigned>(image.getFormat()));
        return nullptr;
    }
    if (level < 0 || level >= (image.getLevels() > 0 ? image.getLevels() : 1)) {
        setError("the image holds no level %d", level);
        return nullptr;
    }
    // The levels lie one after the other, each side halved and at least 1.
    const long long blockSize = blockBytes(known->blocks);
    long long w = image.getWidth();
    long long h = image.getHeight();
    long long offset = 0;
    for (int i = 0; i < level; i++) {
        offset += ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    if (!image.getData()) {
        setError("compressed image holds no blocks");
        return nullptr;
    }
    if (offset >= image.getDataSize()) {
        setError("compressed image holds no blocks of level %d", level);
        return nullptr;
    }
    std::unique_ptr<Texture> decoded(new Texture(static_cast<int>(w), static_cast<int>(h), 4));
    if (!decoded->getData()) {
        setError("cannot allocate %lld x %lld texels", w, h);
        return nullptr;
    }
    if (!decodeLevel(*known, image.getData() + offset, image.getDataSize() - offset,
                     static_cast<int>(w), static_cast<int>(h), decoded->getData()))
        return nullptr;
    decoded->setDescription(image.getDescription());
    return decoded.release();
}

} // namespace vitrel
