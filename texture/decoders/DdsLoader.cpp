// Reads DirectDraw Surface files: the signature "DDS ", a 124-byte header, the 20-byte DX10
// header when the four-character code is "DX10", then the image data.
//
// Accepted:
//   - block data, kept as stored with every mipmap level: the codes DXT1, DXT3, DXT5, ATI1,
//     BC4U, BC4S (BC4), ATI2, BC5U, BC5S (BC5), and the DXGI formats BC1 to BC7 in their
//     UNORM, UNORM_SRGB, SNORM, TYPELESS, UF16 and SF16 forms;
//   - uncompressed data, of which the top level is converted to red, green, blue (and alpha):
//     the DXGI formats R8G8B8A8, B8G8R8A8, B8G8R8X8 (UNORM, UNORM_SRGB, TYPELESS; sRGB bytes
//     are kept as stored, since an uncompressed image has no colour space), R8 (as grey), R8G8
//     (blue 0), B5G6R5, B5G5R5A1 and B4G4R4A4; in the plain header, pixels of 8, 16, 24 or
//     32 bits whose masks are runs of bits (channels of other widths than 8 are widened by
//     repeating their high bits), luminance (three equal channels) with or without alpha,
//     alpha alone (one component), and a bit count of 0 meaning 3 bytes (blue, green, red)
//     or, with the alpha flag, 4; the same layouts named by their Direct3D format number in
//     the fourCC field (20 to 33, 50 to 52: R8G8B8, A8R8G8B8, R5G6B5, A8, L8, A8L8, ...).
//     Without masks, 24 and 32 bits are blue, green, red (and alpha) in memory; a
//     32-bit pixel without the alpha flag drops its fourth byte;
//   - uncompressed data of wider channels, kept wide with every stored level: the DXGI formats
//     R32G32B32A32, R32G32B32, R32G32 and R32 FLOAT (float), R16G16B16A16, R16G16 and R16
//     FLOAT (half float), R16G16B16A16, R16G16 and R16 UNORM (16-bit), R11G11B10_FLOAT and
//     R9G9B9E5_SHAREDEXP (unpacked to float RGB; the image asks for GL_R11F_G11F_B10F or
//     GL_RGB9_E5), and the same layouts under their Direct3D 9 numbers in the fourCC field
//     (116, 115, 114, 113, 112, 111, 36, 34, 81); one channel is grey, two are red and green;
//   - texture arrays (DX10 array size above 1), cube-map arrays (the cube flag with several
//     cubes) and volumes (the DX10 3D dimension, or the plain header's volume caps and depth)
//     of uncompressed data, as one image of every layer and level (Texture.h): the file stores
//     each slice with its levels, the image each level with its slices.
// Rows of the plain header are padded to a multiple of four bytes, those of the DX10 header are
// not; the header's pitch, when its flag is set and it names the other of the two lengths,
// overrules. DX10 cube maps (by their cube flag) hold all six faces; plain ones say which they
// hold in caps2. Texture arrays of one slice (or of 0, as some writers leave the size) are
// read as that slice, and a DX10 resource dimension of 0 as 2D. 8-bit luminance whose mask is
// 0xFF000000 (one writer's) is the byte itself.
//
// Refused, each with a reason in lastError(): a wrong signature, a file shorter than its
// headers, any other four-character code or DXGI format, other bit counts and masks,
// block-compressed arrays, cube-map arrays and volumes, arrays of volumes, layers whose pixels
// pass the pixel limit or whose data the file does not hold whole, palette-indexed pixels, a width or height of 0, pictures of more than the pixel
// limit (Limits.h), compressed byte sizes that do not fit in 32 signed bits or exceed 16 times
// what the header's own width, height and level count need, and a file whose data does not hold
// the whole top level (of each stored face for loadCubemap); loadCubemap also refuses files
// whose caps do not say cube map.
//
// A level count above the full chain of the top level is taken as the full chain. The DXT codes
// keep their linear-size rule: a buffer of the linear size (at least the top level's blocks),
// times 2 for DXT1 and 4 for DXT3 and DXT5 with mipmaps; every other block format holds the
// whole chain. Bytes of smaller levels that the file no longer holds are zero.

#include "texture/decoders/DdsLoader.h"

#include "core/Error.h"
#include "core/Limits.h"
#include "files/Data.h"
#include "texture/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace vitrel {

namespace {

// File offsets of the header fields; all little-endian 32-bit unsigned.
const int signatureOffset = 0;     // "DDS "
const int flagsOffset = 8;         // 0x1: the caps fields are valid; 0x8: the pitch is given
const int heightOffset = 12;       // rows of the top level
const int widthOffset = 16;        // pixels per row of the top level
const int linearSizeOffset = 20;   // compressed: bytes of the top level; else the row pitch
const int depthOffset = 24;        // slices of a volume texture
const int mipmapCountOffset = 28;  // levels stored; 0 counts as 1
const int pixelFlagsOffset = 80;   // 0x1 alpha, 0x2 alpha only, 0x4 fourCC, 0x20000 luminance
const int fourCCOffset = 84;       // "DXT1", "ATI2", "DX10", ...
const int bitCountOffset = 88;     // uncompressed: bits per pixel
const int masksOffset = 92;        // uncompressed: red, green, blue and alpha masks
const int capsOffset = 108;        // 0x8 complex, 0x1000 texture
const int caps2Offset = 112;       // 0x200 cube map, then one bit per stored face; 0x200000 volume
const int headerEnd = 128;         // the image data or the DX10 header starts here

// The DX10 header, at offsets from headerEnd.
const int dxgiFormatOffset = 0;    // the DXGI format number
const int dimensionOffset = 4;     // 2: 1D, 3: 2D, 4: 3D
const int miscFlagOffset = 8;      // 0x4: cube map
const int arraySizeOffset = 12;    // slices (cube maps: cubes)
const int dx10HeaderSize = 20;     // then the image data

const unsigned int flagCaps = 0x1;
const unsigned int flagPitch = 0x8;
const unsigned int flagDepth = 0x800000;
const unsigned int pixelAlpha = 0x1;
const unsigned int pixelAlphaOnly = 0x2;
const unsigned int pixelFourCC = 0x4;
const unsigned int pixelPalette8 = 0x20;
const unsigned int pixelYuv = 0x200;
const unsigned int pixelLuminance = 0x20000;
const unsigned int pixelBump = 0x80000;
const unsigned int capsComplex = 0x8;
const unsigned int capsTexture = 0x1000;
const unsigned int caps2Cubemap = 0x200;
const unsigned int caps2Volume = 0x200000;
const unsigned int miscCube = 0x4;
const unsigned int dimension1D = 2;
const unsigned int dimension2D = 3;
const unsigned int dimension3D = 4;

// The caps2 bit of each cube-map face, in storage and output order.
const unsigned int faceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
const unsigned int allFaceBits = 0xFC00;

// Compressed byte sizes past this many times what the header's own sizes need are refused.
const long long maxSizeFactor = 16;

// A file that ends early leaves its smaller levels zero. When that much or more is missing, the
// image is allocated as zeroed memory, which the C heap takes fresh from the system for blocks
// this large and which then costs nothing until written; a smaller missing part is cleared
// after the copy, which is cheaper than clearing the whole block first.
const long long lazyZeroBytes = 16LL << 20;

// The header fields the decoder uses.
struct Header {
    unsigned int flags = 0;
    unsigned int height = 0;
    unsigned int width = 0;
    unsigned int linearSize = 0;  // the pitch of an uncompressed file
    unsigned int depth = 0;
    unsigned int mipmapCount = 0;
    unsigned int pixelFlags = 0;
    unsigned char fourCC[4] = {};
    unsigned int bitCount = 0;
    unsigned int masks[4] = {};  // red, green, blue, alpha
    unsigned int caps = 0;
    unsigned int caps2 = 0;
    bool dx10 = false;
    unsigned int dxgiFormat = 0;
    unsigned int dimension = 0;
    unsigned int miscFlag = 0;
    unsigned int arraySize = 0;
    int levels = 1;  // the mipmap count, at least 1 and at most the full chain
};

// A block format: its GL format, block size and name.
struct Compression {
    GLenum format = 0;
    long long blockSize = 0;  // bytes per 4 x 4 block
    int components = 0;       // what the image reports
    const char* name = "";
    bool linearSizeRule = false;  // a DXT code: the buffer follows the linear size
};

// One channel of an uncompressed pixel: where its bits sit in the pixel's little-endian value.
struct Channel {
    int shift = 0;
    int bits = 0;  // 0: the pixel does not hold the channel
};

// How an uncompressed pixel is stored and what the image makes of it.
struct PixelLayout {
    int bytesPerPixel = 0;
    int components = 0;      // of the image: 1 (alpha alone), 3 or 4
    Channel channels[4];     // red (or luminance), green, blue, alpha
    bool luminance = false;  // the red channel is grey: copied to green and blue
    bool padded = true;      // rows padded to a multiple of four bytes
    std::string name;        // "32-bit BGRA"
};

// How texels wider than 8 bits are stored.
enum class WideStorage {
    direct,      // channels as they are, little-endian
    packed11,    // R11G11B10 unsigned floats in one 32-bit value
    sharedExp,   // R9G9B9 mantissas and a shared 5-bit exponent in one 32-bit value
};

// An uncompressed format of channels wider than 8 bits, by DXGI format and by the Direct3D 9
// number some writers put in the fourCC field.
struct WideCode {
    unsigned int dxgi;
    unsigned int d3d9;      // 0: none
    const char* name;
    int components;         // 1 is read as grey, 2 as red and green
    ChannelType channel;    // of the image
    int bytesPerPixel;      // stored
    WideStorage storage;
    GLint preferred;        // the internal format the image asks for, or 0
};

const WideCode wideCodes[] = {
    {2, 116, "R32G32B32A32_FLOAT", 4, ChannelType::f32, 16, WideStorage::direct, 0},
    {6, 0, "R32G32B32_FLOAT", 3, ChannelType::f32, 12, WideStorage::direct, 0},
    {10, 113, "R16G16B16A16_FLOAT", 4, ChannelType::f16, 8, WideStorage::direct, 0},
    {11, 36, "R16G16B16A16_UNORM", 4, ChannelType::u16, 8, WideStorage::direct, 0},
    {16, 115, "R32G32_FLOAT", 2, ChannelType::f32, 8, WideStorage::direct, 0},
    {26, 0, "R11G11B10_FLOAT", 3, ChannelType::f32, 4, WideStorage::packed11, GL_R11F_G11F_B10F},
    {34, 112, "R16G16_FLOAT", 2, ChannelType::f16, 4, WideStorage::direct, 0},
    {35, 34, "R16G16_UNORM", 2, ChannelType::u16, 4, WideStorage::direct, 0},
    {41, 114, "R32_FLOAT", 1, ChannelType::f32, 4, WideStorage::direct, 0},
    {54, 111, "R16_FLOAT", 1, ChannelType::f16, 2, WideStorage::direct, 0},
    {56, 81, "R16_UNORM", 1, ChannelType::u16, 2, WideStorage::direct, 0},
    {67, 0, "R9G9B9E5_SHAREDEXP", 3, ChannelType::f32, 4, WideStorage::sharedExp, GL_RGB9_E5},
};

// What the image data holds: blocks or pixels, and how many layers.
struct Format {
    bool compressed = false;
    Compression compression;
    PixelLayout layout;
    const WideCode* wide = nullptr;  // pixels wider than 8 bits: layout holds only their size
    int layers = 1;                  // array slices, cube-array faces or depth slices
    LayerKind kind = LayerKind::single;
};

// Returns the little-endian 32-bit value at p.
unsigned int readU32(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
           static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
}

// Returns the bytes left between the cursor and the end of data.
long long remainingBytes(Data& data)
{
    long long left = static_cast<long long>(data.getLength()) - data.seekCur(0);
    return left > 0 ? left : 0;
}

// Returns the number of levels of the full chain of a w x h image: each level halves both
// sides down to 1, the last one being 1 x 1.
int fullChain(unsigned int w, unsigned int h)
{
    unsigned int side = std::max(w, h);
    int levels = 1;
    while (side > 1) {
        side /= 2;
        levels++;
    }
    return levels;
}

// Returns the bytes of one compressed level of w x h pixels.
long long levelBytes(long long w, long long h, long long blockSize)
{
    return ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
}

// Returns the bytes of levels 0 to levels - 1 of a compressed w x h image, each level halving
// both sides down to 1.
long long chainBytes(long long w, long long h, int levels, long long blockSize)
{
    long long total = 0;
    for (int level = 0; level < levels; level++) {
        total += levelBytes(w, h, blockSize);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

// Tells whether the header's top level is a picture the framework can hold.
bool sizeIsAcceptable(unsigned int width, unsigned int height)
{
    if (width == 0 || height == 0) {
        setError("DDS: image of %u x %u pixels is empty", width, height);
        return false;
    }
    const long long limit = getLimits().maxImagePixels;
    if (width > limit || height > limit || static_cast<long long>(width) * height > limit) {
        setError("DDS: image of %u x %u exceeds the limit of %lld pixels", width, height, limit);
        return false;
    }
    return true;
}

// Returns the four-character code as text: its characters when they are printable, else its
// value in hexadecimal.
std::string fourCCText(const unsigned char fourCC[4])
{
    bool printable = true;
    for (int i = 0; i < 4; i++)
        printable = printable && fourCC[i] >= 0x20 && fourCC[i] < 0x7F;
    if (printable)
        return std::string(reinterpret_cast<const char*>(fourCC), 4);
    char hex[24];
    std::snprintf(hex, sizeof hex, "fourCC 0x%08x", readU32(fourCC));
    return hex;
}

// A block format as the plain header's four-character code or the DX10 header's DXGI format
// names it.
struct BlockCode {
    const char* fourCC;    // null: only by DXGI format
    unsigned int dxgi;     // 0: only by fourCC
    Compression compression;
};

// Every block format read. DXT1 is settled apart: its GL format follows the alpha flag.
const BlockCode blockCodes[] = {
    {"DXT3", 0, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, 4, "DXT3", true}},
    {"DXT5", 0, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 4, "DXT5", true}},
    {"ATI1", 0, {GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4", false}},
    {"BC4U", 0, {GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4", false}},
    {"BC4S", 0, {GL_COMPRESSED_SIGNED_RED_RGTC1, 8, 1, "BC4 signed", false}},
    {"ATI2", 0, {GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5", false}},
    {"BC5U", 0, {GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5", false}},
    {"BC5S", 0, {GL_COMPRESSED_SIGNED_RG_RGTC2, 16, 2, "BC5 signed", false}},
    // BC1 of the DX10 header always has its one-bit alpha.
    {nullptr, 70, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 4, "BC1", false}},
    {nullptr, 71, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 4, "BC1", false}},
    {nullptr, 72, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8, 4, "BC1 sRGB", false}},
    {nullptr, 73, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, 4, "BC2", false}},
    {nullptr, 74, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, 4, "BC2", false}},
    {nullptr, 75, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 16, 4, "BC2 sRGB", false}},
    {nullptr, 76, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 4, "BC3", false}},
    {nullptr, 77, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 4, "BC3", false}},
    {nullptr, 78, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16, 4, "BC3 sRGB", false}},
    {nullptr, 79, {GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4", false}},
    {nullptr, 80, {GL_COMPRESSED_RED_RGTC1, 8, 1, "BC4", false}},
    {nullptr, 81, {GL_COMPRESSED_SIGNED_RED_RGTC1, 8, 1, "BC4 signed", false}},
    {nullptr, 82, {GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5", false}},
    {nullptr, 83, {GL_COMPRESSED_RG_RGTC2, 16, 2, "BC5", false}},
    {nullptr, 84, {GL_COMPRESSED_SIGNED_RG_RGTC2, 16, 2, "BC5 signed", false}},
    {nullptr, 94, {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, 16, 3, "BC6H", false}},
    {nullptr, 95, {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_ARB, 16, 3, "BC6H", false}},
    {nullptr, 96, {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_ARB, 16, 3, "BC6H signed", false}},
    {nullptr, 97, {GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 16, 4, "BC7", false}},
    {nullptr, 98, {GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, 16, 4, "BC7", false}},
    {nullptr, 99, {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, 16, 4, "BC7 sRGB", false}},
};

// An uncompressed DXGI format: its bytes per pixel and masks (red, green, blue, alpha).
struct PixelCode {
    unsigned int dxgi;
    const char* name;
    int bytesPerPixel;
    unsigned int masks[4];
    bool luminance;  // one channel, read as grey
};

const PixelCode pixelCodes[] = {
    {27, "R8G8B8A8", 4, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, false},
    {28, "R8G8B8A8", 4, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, false},
    {29, "R8G8B8A8 sRGB", 4, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, false},
    {49, "R8G8", 2, {0x00FF, 0xFF00, 0, 0}, false},
    {61, "R8", 1, {0xFF, 0, 0, 0}, true},
    {85, "B5G6R5", 2, {0xF800, 0x07E0, 0x001F, 0}, false},
    {86, "B5G5R5A1", 2, {0x7C00, 0x03E0, 0x001F, 0x8000}, false},
    {87, "B8G8R8A8", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false},
    {88, "B8G8R8X8", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, false},
    {90, "B8G8R8A8", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false},
    {91, "B8G8R8A8 sRGB", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false},
    {92, "B8G8R8X8", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, false},
    {93, "B8G8R8X8 sRGB", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, false},
    {115, "B4G4R4A4", 2, {0x0F00, 0x00F0, 0x000F, 0xF000}, false},
};

// Names of DXGI formats that files often hold and that are not read, for the reason.
struct DxgiName {
    unsigned int dxgi;
    const char* name;
};

const DxgiName refusedDxgiNames[] = {
    {24, "R10G10B10A2_UNORM"}, {30, "R8G8B8A8_UINT"},     {31, "R8G8B8A8_SNORM"},
    {51, "R8G8_SNORM"},        {63, "R8_SNORM"},          {65, "A8_UNORM"},
    {68, "R8G8_B8G8_UNORM"},   {69, "G8R8_G8B8_UNORM"},   {107, "YUY2"},
};

// Sets the reason for a DXGI format that is not read, naming it where it is known.
void refuseDxgiFormat(unsigned int dxgi)
{
    for (const DxgiName& known : refusedDxgiNames) {
        if (known.dxgi == dxgi) {
            setError("DDS: DXGI format %u (%s) is not read", dxgi, known.name);
            return;
        }
    }
    setError("DDS: DXGI format %u is not read", dxgi);
}

// Chooses the block format from the four-character code; false, with a reason, for an unknown
// code. DXT1 is RGB or RGBA by the alpha flag.
bool chooseFourCC(const unsigned char fourCC[4], bool alpha, Compression& compression)
{
    if (std::memcmp(fourCC, "DXT1", 4) == 0) {
        compression = {alpha ? GLenum(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)
                             : GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT),
                       8, 3, "DXT1", true};
        return true;
    }
    for (const BlockCode& code : blockCodes) {
        if (code.fourCC && std::memcmp(fourCC, code.fourCC, 4) == 0) {
            compression = code.compression;
            return true;
        }
    }
    setError("DDS: %s is not read", fourCCText(fourCC).c_str());
    return false;
}

// Tells whether mask is one run of set bits.
bool isOneRun(unsigned int mask)
{
    if (mask == 0)
        return false;
    while (!(mask & 1))
        mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

// Returns the channel that mask selects (no bits for a mask of 0).
Channel channelOf(unsigned int mask)
{
    Channel channel;
    if (mask == 0)
        return channel;
    while (!(mask & (1u << channel.shift)))
        channel.shift++;
    while (channel.shift + channel.bits < 32 && (mask & (1u << (channel.shift + channel.bits))))
        channel.bits++;
    return channel;
}

// Names an uncompressed layout of the plain header: its bit count, then its channels from the
// lowest bits up, with their widths unless every one is 8 bits, and X for unused high bits:
// "32-bit BGRA", "24-bit RGB", "16-bit B5G6R5", "8-bit luminance".
std::string layoutName(const PixelLayout& layout)
{
    std::string name = std::to_string(layout.bytesPerPixel * 8) + "-bit ";
    const bool alpha = layout.channels[3].bits > 0;
    if (layout.luminance)
        return name + (alpha ? "luminance and alpha" : "luminance");
    if (layout.components == 1)
        return name + "alpha";

    const char letters[4] = {'R', 'G', 'B', 'A'};
    bool allBytes = true;
    for (const Channel& channel : layout.channels)
        allBytes = allBytes && (channel.bits == 0 || channel.bits == 8);
    int used = 0;
    for (int bit = 0; bit < layout.bytesPerPixel * 8; bit++) {
        for (int c = 0; c < 4; c++) {
            const Channel& channel = layout.channels[c];
            if (channel.bits > 0 && channel.shift == bit) {
                name += letters[c];
                if (!allBytes)
                    name += std::to_string(channel.bits);
                used = bit + channel.bits;
            }
        }
    }
    if (used < layout.bytesPerPixel * 8) {
        name += 'X';
        if (!allBytes)
            name += std::to_string(layout.bytesPerPixel * 8 - used);
    }
    return name;
}

// Fills the channels of layout from the masks and checks them: each one run of bits inside the
// pixel, none overlapping another. False, with a reason, otherwise.
bool takeMasks(const unsigned int masks[4], PixelLayout& layout)
{
    const char* const names[4] = {"red", "green", "blue", "alpha"};
    const int pixelBits = layout.bytesPerPixel * 8;
    for (int c = 0; c < 4; c++) {
        if (masks[c] == 0)
            continue;
        if (!isOneRun(masks[c])) {
            setError("DDS: %s mask 0x%08x is not one run of bits", names[c], masks[c]);
            return false;
        }
        if (pixelBits < 32 && (masks[c] >> pixelBits) != 0) {
            setError("DDS: %s mask 0x%08x does not fit in %d bits", names[c], masks[c],
                     pixelBits);
            return false;
        }
        for (int other = 0; other < c; other++) {
            if (masks[c] & masks[other]) {
                setError("DDS: %s and %s masks overlap", names[other], names[c]);
                return false;
            }
        }
        layout.channels[c] = channelOf(masks[c]);
    }
    return true;
}

// Chooses the uncompressed layout of the plain header from its pixel flags, bit count and
// masks; false, with a reason, for a layout that is not read.
bool chooseLayout(const Header& header, PixelLayout& layout)
{
    const unsigned int flags = header.pixelFlags;
    const bool alpha = (flags & pixelAlpha) != 0;
    if (flags & (pixelYuv | pixelBump)) {
        setError("DDS: %s pixels are not read", (flags & pixelYuv) ? "YUV" : "bump-map");
        return false;
    }
    if (flags & pixelPalette8) {
        setError("DDS: palette-indexed pixels (pixel-format flag 0x20) are not read");
        return false;
    }
    switch (header.bitCount) {
    case 0:
        layout.bytesPerPixel = alpha ? 4 : 3;
        break;
    case 8:
    case 16:
    case 24:
    case 32:
        layout.bytesPerPixel = static_cast<int>(header.bitCount / 8);
        break;
    default:
        setError("DDS: uncompressed pixels of %u bits are not read", header.bitCount);
        return false;
    }

    unsigned int masks[4] = {header.masks[0], header.masks[1], header.masks[2], 0};
    const bool colour = masks[0] || masks[1] || masks[2];
    bool alphaOnly = false;
    if (flags & pixelLuminance) {
        // Grey in the red mask; the other colour masks mean nothing.
        layout.luminance = true;
        masks[1] = masks[2] = 0;
        // One popular writer gives 8-bit luminance the mask of the top byte of a 32-bit
        // value; in a 1-byte pixel that can only mean the byte itself.
        if (layout.bytesPerPixel == 1 && masks[0] == 0xFF000000u)
            masks[0] = 0xFF;
        if (masks[0] == 0) {
            setError("DDS: luminance pixels without a luminance mask are not read");
            return false;
        }
    } else if (!colour && (flags & pixelAlphaOnly)) {
        alphaOnly = true;
    } else if (!colour) {
        // Without masks, the blue, green, red (and alpha) bytes of the oldest writers.
        if (layout.bytesPerPixel < 3) {
            setError("DDS: %d-bit pixels without colour masks are not read",
                     layout.bytesPerPixel * 8);
            return false;
        }
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    if (alpha || alphaOnly) {
        masks[3] = header.masks[3];
        // A 4-byte pixel with the alpha flag and no alpha mask keeps its alpha in the fourth
        // byte, as the oldest writers store it.
        if (masks[3] == 0 && layout.bytesPerPixel == 4)
            masks[3] = 0xFF000000;
        if (masks[3] == 0) {
            setError("DDS: %d-bit pixels with the %s flag and no alpha mask are not read",
                     layout.bytesPerPixel * 8, alpha ? "alpha" : "alpha-only");
            return false;
        }
    }
    if (!takeMasks(masks, layout))
        return false;
    layout.components = alphaOnly ? 1 : (alpha ? 4 : 3);
    layout.name = layoutName(layout);
    return true;
}

// Chooses what the DX10 header's DXGI format holds; false, with a reason, for a format that is
// not read.
// Returns the wide format of a DXGI format (byD3d9 false) or of a Direct3D 9 number, or null.
const WideCode* findWideCode(unsigned int number, bool byD3d9)
{
    for (const WideCode& code : wideCodes) {
        if ((byD3d9 ? code.d3d9 : code.dxgi) == number && number != 0)
            return &code;
    }
    return nullptr;
}

// Makes format read pixels of a wide code.
void takeWideCode(const WideCode* code, Format& format)
{
    format.compressed = false;
    format.wide = code;
    format.layout.bytesPerPixel = code->bytesPerPixel;
    format.layout.components = code->components;
    format.layout.name = code->name;
}

bool chooseDxgiFormat(unsigned int dxgi, Format& format)
{
    if (const WideCode* wide = findWideCode(dxgi, false)) {
        takeWideCode(wide, format);
        return true;
    }
    for (const BlockCode& code : blockCodes) {
        if (!code.fourCC && code.dxgi == dxgi) {
            format.compressed = true;
            format.compression = code.compression;
            return true;
        }
    }
    for (const PixelCode& code : pixelCodes) {
        if (code.dxgi == dxgi) {
            PixelLayout& layout = format.layout;
            layout.bytesPerPixel = code.bytesPerPixel;
            layout.luminance = code.luminance;
            takeMasks(code.masks, layout);
            layout.components = code.masks[3] ? 4 : 3;
            layout.name = code.name;
            return true;
        }
    }
    refuseDxgiFormat(dxgi);
    return false;
}

// An uncompressed layout that some writers name by its Direct3D format number in the fourCC
// field instead of by masks: the number, the pixel flags and bit count it stands for, and its
// masks (red or luminance, green, blue, alpha).
struct NumberedLayout {
    unsigned int number;
    unsigned int pixelFlags;
    unsigned int bitCount;
    unsigned int masks[4];
};

const unsigned int pixelRgb = 0x40;

const NumberedLayout numberedLayouts[] = {
    {20, pixelRgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}},                         // R8G8B8
    {21, pixelRgb | pixelAlpha, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},   // A8R8G8B8
    {22, pixelRgb, 32, {0xFF0000, 0xFF00, 0xFF, 0}},                         // X8R8G8B8
    {23, pixelRgb, 16, {0xF800, 0x07E0, 0x001F, 0}},                         // R5G6B5
    {24, pixelRgb, 16, {0x7C00, 0x03E0, 0x001F, 0}},                         // X1R5G5B5
    {25, pixelRgb | pixelAlpha, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},       // A1R5G5B5
    {26, pixelRgb | pixelAlpha, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},       // A4R4G4B4
    {27, pixelRgb, 8, {0xE0, 0x1C, 0x03, 0}},                                // R3G3B2
    {28, pixelAlphaOnly, 8, {0, 0, 0, 0xFF}},                                // A8
    {29, pixelRgb | pixelAlpha, 16, {0xE0, 0x1C, 0x03, 0xFF00}},             // A8R3G3B2
    {30, pixelRgb, 16, {0x0F00, 0x00F0, 0x000F, 0}},                         // X4R4G4B4
    {32, pixelRgb | pixelAlpha, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},   // A8B8G8R8
    {33, pixelRgb, 32, {0xFF, 0xFF00, 0xFF0000, 0}},                         // X8B8G8R8
    {50, pixelLuminance, 8, {0xFF, 0, 0, 0}},                                // L8
    {51, pixelLuminance | pixelAlpha, 16, {0xFF, 0, 0, 0xFF00}},             // A8L8
    {52, pixelLuminance | pixelAlpha, 8, {0x0F, 0, 0, 0xF0}},                // A4L4
};

// Tells whether the fourCC field holds the number of an uncompressed layout; if so, fills
// numbered with header as if its pixel flags, bit count and masks had said that layout.
bool numberedLayout(const Header& header, Header& numbered)
{
    const unsigned int number = readU32(header.fourCC);
    for (const NumberedLayout& layout : numberedLayouts) {
        if (layout.number == number) {
            numbered = header;
            numbered.pixelFlags = layout.pixelFlags;
            numbered.bitCount = layout.bitCount;
            std::memcpy(numbered.masks, layout.masks, sizeof numbered.masks);
            return true;
        }
    }
    return false;
}

// Sets the layers of a DX10 file: its array slices (an array size of 0, as some writers leave
// it, is one slice), the faces of its cubes, or the depth of a volume; false, with a reason,
// for arrays of volumes.
bool chooseDx10Layers(const Header& header, Format& format)
{
    const unsigned int slices = std::max(header.arraySize, 1u);
    if (header.dimension == dimension3D) {
        if (slices > 1) {
            setError("DDS: arrays of %u volumes are not read", slices);
            return false;
        }
        format.kind = LayerKind::volume;
        format.layers = static_cast<int>(std::min<unsigned int>(std::max(header.depth, 1u),
                                                                INT_MAX));
        if (format.layers == 1)
            format.kind = LayerKind::single;
        return true;
    }
    if (slices > static_cast<unsigned int>(INT_MAX / 6)) {
        setError("DDS: texture array of %u slices is too large", slices);
        return false;
    }
    if (header.miscFlag & miscCube) {
        // One cube goes through loadCubemap or, in load, as its first face.
        if (slices > 1) {
            format.kind = LayerKind::cubeArray;
            format.layers = static_cast<int>(slices) * 6;
        }
    } else if (slices > 1) {
        format.kind = LayerKind::array;
        format.layers = static_cast<int>(slices);
    }
    return true;
}

// Chooses what the image data holds, from the DX10 header or the plain one, and refuses what
// is not read: volume textures, arrays of several slices, unknown codes and layouts. Sets
// cube to whether the DX10 header says cube map.
bool chooseFormat(const Header& header, Format& format, bool& cube)
{
    cube = false;
    if (header.dx10) {
        // Some writers leave the dimension 0; the header's own sizes then say 2D.
        if (header.dimension != 0 && header.dimension != dimension1D &&
            header.dimension != dimension2D && header.dimension != dimension3D) {
            setError("DDS: resource dimension %u is not read", header.dimension);
            return false;
        }
        cube = (header.miscFlag & miscCube) != 0;
        if (!chooseDxgiFormat(header.dxgiFormat, format) || !chooseDx10Layers(header, format))
            return false;
    } else {
        if ((header.caps2 & caps2Volume) && (header.flags & flagDepth) && header.depth > 1) {
            format.kind = LayerKind::volume;
            format.layers = static_cast<int>(std::min<unsigned int>(header.depth, INT_MAX));
        }
        format.compressed = (header.pixelFlags & pixelFourCC) != 0;
        bool alpha = (header.pixelFlags & pixelAlpha) != 0;
        Header numbered;
        const WideCode* wide =
            format.compressed ? findWideCode(readU32(header.fourCC), true) : nullptr;
        if (wide) {
            takeWideCode(wide, format);
        } else if (format.compressed && numberedLayout(header, numbered)) {
            format.compressed = false;
            if (!chooseLayout(numbered, format.layout))
                return false;
        } else if (format.compressed ? !chooseFourCC(header.fourCC, alpha, format.compression)
                                     : !chooseLayout(header, format.layout)) {
            return false;
        }
    }

    // Rows: padded in the plain header, unpadded in the DX10 one, unless the pitch names the
    // other length.
    PixelLayout& layout = format.layout;
    if (!format.compressed) {
        long long tight = static_cast<long long>(header.width) * layout.bytesPerPixel;
        long long padded = (tight + 3) / 4 * 4;
        layout.padded = !header.dx10;
        if (header.flags & flagPitch) {
            if (header.linearSize == tight)
                layout.padded = false;
            else if (header.linearSize == padded)
                layout.padded = true;
        }
    }
    return true;
}

// Returns the stored bytes of one uncompressed row of width pixels.
long long rowStride(long long width, const PixelLayout& layout)
{
    long long bytes = width * layout.bytesPerPixel;
    return layout.padded ? (bytes + 3) / 4 * 4 : bytes;
}

// Tells whether the layout's channels are whole bytes of the pixel, three colours (and alpha
// with 4 components), so that pixels convert by copying bytes.
bool isByteLayout(const PixelLayout& layout)
{
    if (layout.luminance || layout.components < 3)
        return false;
    for (int c = 0; c < layout.components; c++) {
        if (layout.channels[c].bits != 8 || layout.channels[c].shift % 8 != 0)
            return false;
    }
    return true;
}

// Converts stored pixels into the image's bytes, row by row; set up once per image.
class PixelConverter {
public:
    explicit PixelConverter(const PixelLayout& layout) : layout(layout), bytes(isByteLayout(layout))
    {
        for (int c = 0; c < 4; c++) {
            const Channel& channel = layout.channels[c];
            offsets[c] = channel.shift / 8;
            // Channels of up to 8 bits are widened through a table: the value's bits repeated
            // from the top down, so that all ones gives 255 and zero gives 0.
            if (channel.bits == 0 || channel.bits > 8)
                continue;
            int count = 1 << channel.bits;
            for (int v = 0; v < count; v++) {
                unsigned int wide = 0;
                int filled = 0;
                for (; filled < 8; filled += channel.bits)
                    wide = wide << channel.bits | static_cast<unsigned int>(v);
                widen[c][v] = static_cast<unsigned char>(wide >> (filled - 8));
            }
        }
    }

    // Converts count stored pixels into dest.
    void convert(const unsigned char* source, unsigned char* dest, int count) const
    {
        const int step = layout.bytesPerPixel;
        if (bytes && layout.components == 4) {
            for (int x = 0; x < count; x++, source += step, dest += 4) {
                dest[0] = source[offsets[0]];
                dest[1] = source[offsets[1]];
                dest[2] = source[offsets[2]];
                dest[3] = source[offsets[3]];
            }
            return;
        }
        if (bytes) {
            for (int x = 0; x < count; x++, source += step, dest += 3) {
                dest[0] = source[offsets[0]];
                dest[1] = source[offsets[1]];
                dest[2] = source[offsets[2]];
            }
            return;
        }
        for (int x = 0; x < count; x++, source += step) {
            unsigned int value = 0;
            for (int b = 0; b < step; b++)
                value |= static_cast<unsigned int>(source[b]) << (8 * b);
            if (layout.components == 1) {
                *dest++ = channel(value, 3);
                continue;
            }
            unsigned char red = channel(value, 0);
            *dest++ = red;
            *dest++ = layout.luminance ? red : channel(value, 1);
            *dest++ = layout.luminance ? red : channel(value, 2);
            if (layout.components == 4)
                *dest++ = channel(value, 3);
        }
    }

private:
    // Returns channel c of a pixel's value, widened to 8 bits (0 when the pixel lacks it).
    unsigned char channel(unsigned int value, int c) const
    {
        const Channel& ch = layout.channels[c];
        if (ch.bits == 0)
            return 0;
        unsigned int v = static_cast<unsigned int>(
            (static_cast<unsigned long long>(value) >> ch.shift) & ((1ULL << ch.bits) - 1));
        return ch.bits <= 8 ? widen[c][v] : static_cast<unsigned char>(v >> (ch.bits - 8));
    }

    const PixelLayout& layout;
    bool bytes;
    int offsets[4] = {};
    unsigned char widen[4][256] = {};
};

// Tells whether a compressed image of size bytes can be held and is believable next to need,
// the bytes its own width, height and level count call for.
bool byteSizeIsAcceptable(long long size, long long need)
{
    if (size > INT_MAX || size > maxSizeFactor * need) {
        setError("DDS: data size of %lld bytes is more than 16 times the %lld the image needs",
                 size, need);
        return false;
    }
    return true;
}

// Returns the text of a level count: "1 level", "9 levels".
std::string levelText(int levels)
{
    return std::to_string(levels) + (levels == 1 ? " level" : " levels");
}

// Tells whether data holds need bytes from the cursor: the top level of the image (of the face
// numbered face, or -1 for a plain image); sets the reason when not.
bool holdsTopLevel(Data& data, long long need, int face)
{
    long long present = remainingBytes(data);
    if (present >= need)
        return true;
    if (face < 0)
        setError("DDS: data ends before the top level (holds %lld of %lld bytes)", present,
                 need);
    else
        setError("DDS: data ends before the top level of face %d (holds %lld of %lld bytes)",
                 face, present, need);
    return false;
}

// Reads the signature and the header (with the DX10 header when there is one) from the start
// of data, leaving the cursor at the image data; false, with a reason, when the signature is
// not "DDS ", the file ends inside a header or the picture's size is refused.
bool readHeader(Data& data, Header& header)
{
    unsigned char bytes[headerEnd + dx10HeaderSize];
    data.seekAbs(signatureOffset);
    int got = data.getBytes(bytes, 4);
    if (got != 4 || std::memcmp(bytes, "DDS ", 4) != 0) {
        setError("DDS: no \"DDS \" signature");
        return false;
    }
    got += std::max(0, data.getBytes(bytes + 4, headerEnd - 4));
    if (got != headerEnd) {
        setError("DDS: file ends inside the header (holds %d of %d bytes)", got, headerEnd);
        return false;
    }
    header.flags = readU32(bytes + flagsOffset);
    header.height = readU32(bytes + heightOffset);
    header.width = readU32(bytes + widthOffset);
    header.linearSize = readU32(bytes + linearSizeOffset);
    header.depth = readU32(bytes + depthOffset);
    header.mipmapCount = readU32(bytes + mipmapCountOffset);
    header.pixelFlags = readU32(bytes + pixelFlagsOffset);
    std::memcpy(header.fourCC, bytes + fourCCOffset, 4);
    header.bitCount = readU32(bytes + bitCountOffset);
    for (int c = 0; c < 4; c++)
        header.masks[c] = readU32(bytes + masksOffset + 4 * c);
    header.caps = readU32(bytes + capsOffset);
    header.caps2 = readU32(bytes + caps2Offset);

    header.dx10 = (header.pixelFlags & pixelFourCC) && std::memcmp(header.fourCC, "DX10", 4) == 0;
    if (header.dx10) {
        const unsigned char* dx10 = bytes + headerEnd;
        got += std::max(0, data.getBytes(bytes + headerEnd, dx10HeaderSize));
        if (got != headerEnd + dx10HeaderSize) {
            setError("DDS: file ends inside the DX10 header (holds %d of %d bytes)", got,
                     headerEnd + dx10HeaderSize);
            return false;
        }
        header.dxgiFormat = readU32(dx10 + dxgiFormatOffset);
        header.dimension = readU32(dx10 + dimensionOffset);
        header.miscFlag = readU32(dx10 + miscFlagOffset);
        header.arraySize = readU32(dx10 + arraySizeOffset);
    }
    if (!sizeIsAcceptable(header.width, header.height))
        return false;
    // Counted before any size is worked out, so a lying count costs nothing.
    header.levels = static_cast<int>(
        std::min<unsigned int>(std::max(header.mipmapCount, 1u),
                               static_cast<unsigned int>(fullChain(header.width, header.height))));
    return true;
}

// Returns the bytes one face of a compressed image keeps: the whole chain, or for the DXT codes
// the linear size (at least the top level) and, in a cube map, the computed smaller levels.
long long compressedFaceBytes(const Header& header, const Compression& compression, bool cube)
{
    long long top = levelBytes(header.width, header.height, compression.blockSize);
    long long need = chainBytes(header.width, header.height, header.levels, compression.blockSize);
    if (!compression.linearSizeRule)
        return need;
    long long linear = std::max<long long>(header.linearSize, top);
    if (cube)
        return linear + need - top;
    if (header.linearSize != 0 && header.levels > 1)
        return linear * (compression.blockSize == 8 ? 2 : 4);
    return linear;
}

// Creates a compressed image of size bytes and fills it from the cursor in one copy; the bytes
// the file no longer holds are zero. Null, with a reason, when the file does not hold the top
// level or the image cannot be allocated.
Texture* readCompressed(Data& data, const Header& header, int components,
                        const Compression& compression, long long size, int face)
{
    if (!holdsTopLevel(data, levelBytes(header.width, header.height, compression.blockSize),
                       face))
        return nullptr;
    long long present = std::min(remainingBytes(data), size);
    bool zeroed = size - present >= lazyZeroBytes;
    std::unique_ptr<CompressedTexture> image(new CompressedTexture(
        static_cast<int>(header.width), static_cast<int>(header.height), components,
        compression.format, header.levels, static_cast<int>(size), zeroed));
    if (!image->getData()) {
        setError("DDS: cannot allocate %lld bytes", size);
        return nullptr;
    }
    data.getBytes(image->getData(), static_cast<int>(present));
    if (!zeroed && present < size)
        std::memset(image->getData() + present, 0, static_cast<size_t>(size - present));
    image->setDescription(std::string("DDS, ") + compression.name + ", " +
                          levelText(header.levels));
    return image.release();
}

// Reads the top level of one uncompressed image at the cursor (cube-map face number face, or
// -1 for a plain image) and moves past its smaller levels; returns the new image (owned by the
// caller), or null, with a reason, when the file does not hold its top level or it cannot be
// allocated.
Texture* readUncompressed(Data& data, const Header& header, const PixelLayout& layout, int face,
                          bool consume)
{
    int width = static_cast<int>(header.width);
    int height = static_cast<int>(header.height);
    long long stride = rowStride(width, layout);
    long long rowBytes = static_cast<long long>(width) * layout.bytesPerPixel;
    // The last row's padding may be missing: only the pixels themselves must be there.
    if (!holdsTopLevel(data, stride * (height - 1) + rowBytes, face))
        return nullptr;

    // Given the block, pixels no larger in the image than stored are converted where they
    // lie, each row moved forward to its place in the image at the block's start: the
    // converter reads a pixel whole before it writes, and writes only bytes already read.
    const long long start = data.seekCur(0);
    if (consume && data.ownsItsBlock() && layout.components <= layout.bytesPerPixel &&
        start >= layout.components &&
        static_cast<long long>(width) * height * layout.components <= INT_MAX) {
        PixelConverter converter(layout);
        unsigned char* block = data.getPtrAt(0);
        const size_t destRow = static_cast<size_t>(width) * layout.components;
        for (int k = 0; k < height; k++)
            converter.convert(block + start + k * stride, block + k * destRow, width);
        Texture* image = new Texture(width, height, layout.components, data.releaseBlock());
        image->setDescription("DDS, " + layout.name);
        return image;
    }

    std::unique_ptr<Texture> image(new Texture(width, height, layout.components));
    if (!image->getData()) {
        setError("DDS: cannot allocate %lld bytes",
                 static_cast<long long>(width) * height * layout.components);
        return nullptr;
    }
    PixelConverter converter(layout);
    const unsigned char* source = data.getPtr();
    unsigned char* dest = image->getData();
    const size_t destRow = static_cast<size_t>(width) * layout.components;
    for (int k = 0; k < height; k++, source += stride, dest += destRow)
        converter.convert(source, dest, width);

    // Skip the whole top level and the smaller levels; the cursor stops at the end.
    long long skip = stride * height;
    long long w = width;
    long long h = height;
    for (int level = 1; level < header.levels; level++) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        skip += rowStride(w, layout) * h;
    }
    long long target = data.seekCur(0) + skip;
    data.seekAbs(target < data.getLength() ? static_cast<int>(target) : data.getLength());
    image->setDescription("DDS, " + layout.name);
    return image.release();
}

// Returns the little-endian 16-bit value at p.
unsigned short readU16(const unsigned char* p)
{
    return static_cast<unsigned short>(p[0] | p[1] << 8);
}

// Returns the float of an unsigned small float: exponentBits of exponent (bias 15), then
// mantissaBits of mantissa, as the packed 11 and 10-bit floats hold them.
float unsignedSmallFloat(unsigned int bits, int mantissaBits)
{
    const unsigned int mantissa = bits & ((1u << mantissaBits) - 1);
    const int exponent = static_cast<int>(bits >> mantissaBits) & 0x1f;
    const float scale = static_cast<float>(1u << mantissaBits);
    if (exponent == 0)
        return std::ldexp(mantissa / scale, -14);
    if (exponent == 31)
        return mantissa ? std::numeric_limits<float>::quiet_NaN()
                        : std::numeric_limits<float>::infinity();
    return std::ldexp(1.0f + mantissa / scale, exponent - 15);
}

// Converts count stored pixels of a wide format into the image's channels, in the machine's
// byte order.
void convertWideRow(const WideCode& code, const unsigned char* source, unsigned char* dest,
                    int count)
{
    const size_t values = static_cast<size_t>(count) * code.components;
    if (code.storage == WideStorage::direct && code.channel == ChannelType::f32) {
        for (size_t i = 0; i < values; i++, source += 4, dest += 4) {
            const unsigned int bits = readU32(source);
            std::memcpy(dest, &bits, 4);
        }
        return;
    }
    if (code.storage == WideStorage::direct) {
        for (size_t i = 0; i < values; i++, source += 2, dest += 2) {
            const unsigned short bits = readU16(source);
            std::memcpy(dest, &bits, 2);
        }
        return;
    }
    for (int x = 0; x < count; x++, source += 4, dest += 12) {
        const unsigned int v = readU32(source);
        float rgb[3];
        if (code.storage == WideStorage::packed11) {
            rgb[0] = unsignedSmallFloat(v & 0x7ff, 6);
            rgb[1] = unsignedSmallFloat((v >> 11) & 0x7ff, 6);
            rgb[2] = unsignedSmallFloat(v >> 22, 5);
        } else {
            // Each 9-bit mantissa times 2^(exponent - 15 - 9).
            const int exponent = static_cast<int>(v >> 27) - 24;
            rgb[0] = std::ldexp(static_cast<float>(v & 0x1ff), exponent);
            rgb[1] = std::ldexp(static_cast<float>((v >> 9) & 0x1ff), exponent);
            rgb[2] = std::ldexp(static_cast<float>((v >> 18) & 0x1ff), exponent);
        }
        std::memcpy(dest, rgb, sizeof rgb);
    }
}

// Returns the bytes one slice (an array slice, a cube-array face, or the whole of a volume)
// of an uncompressed image stores with all its levels.
long long sliceBytes(const Header& header, const Format& format, int depth)
{
    long long total = 0;
    for (int level = 0; level < header.levels; level++) {
        long long w = std::max(1LL, static_cast<long long>(header.width) >> level);
        long long h = std::max(1LL, static_cast<long long>(header.height) >> level);
        long long d = std::max(1LL, static_cast<long long>(depth) >> level);
        total += rowStride(w, format.layout) * h * d;
    }
    return total;
}

// Reads the uncompressed image at the cursor whole, every layer with every level, into an
// image of the layers and channel type the format has (oneSlice: a single slice, for a face
// of a cube map); moves the cursor past it. The file stores each slice with all its levels;
// the image holds each level with all its layers. Null, with a reason, when the layers pass
// the pixel limit, the file does not hold them all or the image cannot be allocated.
Texture* readLayered(Data& data, const Header& header, const Format& format, bool oneSlice)
{
    ImageShape shape;
    shape.width = static_cast<int>(header.width);
    shape.height = static_cast<int>(header.height);
    shape.numComponents = format.layout.components;
    shape.channel = format.wide ? format.wide->channel : ChannelType::u8;
    shape.layers = oneSlice ? 1 : format.layers;
    shape.kind = oneSlice ? LayerKind::single : format.kind;
    shape.levels = header.levels;
    const long long limit = getLimits().maxImagePixels;
    if (static_cast<long long>(shape.width) * shape.height * shape.layers > limit) {
        setError("DDS: %d layers of %d x %d exceed the limit of %lld pixels", shape.layers,
                 shape.width, shape.height, limit);
        return nullptr;
    }
    const bool volume = shape.kind == LayerKind::volume;
    const int fileSlices = volume ? 1 : shape.layers;
    const long long need = sliceBytes(header, format, volume ? shape.layers : 1) * fileSlices;
    const long long present = remainingBytes(data);
    if (present < need) {
        setError("DDS: data ends inside its layers (holds %lld of %lld bytes)", present, need);
        return nullptr;
    }
    std::unique_ptr<Texture> image(new Texture(shape));
    if (!image->getData()) {
        setError("DDS: cannot allocate %d layers of %d x %d pixels", shape.layers, shape.width,
                 shape.height);
        return nullptr;
    }
    if (format.wide && format.wide->preferred)
        image->setInternalFormat(format.wide->preferred);
    if (format.wide && format.wide->components == 2)
        image->setFormat(GL_RG);

    PixelConverter converter(format.layout);
    const unsigned char* source = data.getPtr();
    const long long outPixel = static_cast<long long>(shape.numComponents) *
                               channelBytes(shape.channel);
    for (int slice = 0; slice < fileSlices; slice++) {
        for (int level = 0; level < shape.levels; level++) {
            const int w = image->levelWidth(level);
            const int h = image->levelHeight(level);
            const long long stride = rowStride(w, format.layout);
            const int depth = volume ? image->levelLayers(level) : 1;
            for (int z = 0; z < depth; z++) {
                unsigned char* dest = image->pixels(level, volume ? z : slice);
                for (int y = 0; y < h; y++, source += stride, dest += w * outPixel) {
                    if (format.wide)
                        convertWideRow(*format.wide, source, dest, w);
                    else
                        converter.convert(source, dest, w);
                }
            }
        }
    }
    data.seekAbs(static_cast<int>(data.seekCur(0) + need));
    std::string description = "DDS, " + format.layout.name;
    if (shape.levels > 1)
        description += ", " + levelText(shape.levels);
    image->setDescription(description);
    return image.release();
}

// Tells whether an uncompressed image goes through readLayered: wide pixels, or layers.
bool needsLayeredRead(const Format& format)
{
    return !format.compressed && (format.wide || format.layers > 1);
}

} // namespace

Texture* DdsLoader::load(Data& data)
{
    return decode(data, false);
}

Texture* DdsLoader::loadConsuming(Data& data)
{
    return decode(data, true);
}

Texture* DdsLoader::decode(Data& data, bool consume)
{
    Header header;
    Format format;
    bool cube = false;
    if (!readHeader(data, header) || !chooseFormat(header, format, cube))
        return nullptr;
    if (needsLayeredRead(format))
        return readLayered(data, header, format, false);
    if (format.compressed && format.layers > 1) {
        setError("DDS: block-compressed %s are not read",
                 format.kind == LayerKind::volume ? "volumes" : "texture arrays");
        return nullptr;
    }
    if (!format.compressed)
        return readUncompressed(data, header, format.layout, -1, consume);

    const Compression& compression = format.compression;
    long long size = compressedFaceBytes(header, compression, false);
    long long need = chainBytes(header.width, header.height, header.levels, compression.blockSize);
    if (!byteSizeIsAcceptable(size, need))
        return nullptr;
    return readCompressed(data, header, compression.components, compression, size, -1);
}

bool DdsLoader::loadCubemap(Data& data, Texture* faces[6])
{
    Header header;
    Format format;
    bool dx10Cube = false;
    if (!readHeader(data, header) || !chooseFormat(header, format, dx10Cube))
        return false;
    if (format.kind == LayerKind::volume) {
        setError(format.compressed ? "DDS: block-compressed volumes are not read"
                                   : "DDS: a volume is not a cube map");
        return false;
    }
    unsigned int stored = header.caps2;
    if (header.dx10) {
        if (!dx10Cube) {
            setError("DDS: not a cube map (the DX10 header has no cube flag)");
            return false;
        }
        stored = allFaceBits;
    } else if (!(header.flags & flagCaps) || !(header.caps & capsComplex) ||
               !(header.caps & capsTexture) || !(header.caps2 & caps2Cubemap)) {
        setError("DDS: not a cube map (flags 0x%x, caps 0x%x, caps2 0x%x)", header.flags,
                 header.caps, header.caps2);
        return false;
    }

    const Compression& compression = format.compression;
    long long faceSize = 0;
    int components = format.layout.components;
    if (format.compressed) {
        faceSize = compressedFaceBytes(header, compression, true);
        long long need =
            chainBytes(header.width, header.height, header.levels, compression.blockSize);
        if (!byteSizeIsAcceptable(faceSize, need))
            return false;
        // A cube map's DXT1 faces count their alpha by the flag.
        components = compression.components;
        if (compression.linearSizeRule && compression.blockSize == 8)
            components = (header.pixelFlags & pixelAlpha) ? 4 : 3;
    }

    // The faces are only handed out once every one of them has been made.
    std::unique_ptr<Texture> made[6];
    for (int i = 0; i < 6; i++) {
        if (!(stored & faceBits[i]))
            continue;
        if (format.compressed)
            made[i].reset(readCompressed(data, header, components, compression, faceSize, i));
        else if (format.wide)
            made[i].reset(readLayered(data, header, format, true));
        else
            made[i].reset(readUncompressed(data, header, format.layout, i, false));
        if (!made[i])
            return false;
    }
    for (int i = 0; i < 6; i++)
        faces[i] = made[i].release();
    return true;
}

} // namespace vitrel
