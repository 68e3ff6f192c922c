#include "bench/ImagePeers.h"

#include "files/Data.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

#include <IL/il.h>
#include <SOIL/SOIL.h>
#include <benchmark/benchmark.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <png.h>

extern "C" {
unsigned char* benchStbLoad(const unsigned char* bytes, int length, int* width, int* height,
                            int* components);
void benchStbFree(unsigned char* pixels);
float* benchStbLoadf(const unsigned char* bytes, int length, int* width, int* height,
                     int* components);
unsigned short* benchStbLoad16(const unsigned char* bytes, int length, int* width, int* height,
                               int* components);
}

namespace vitrel {
namespace bench {

namespace {

// Fills out from pixels of the given component count (1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA), whose rows come top first unless bottomFirst.
void convert(const unsigned char* pixels, int width, int height, int components,
             bool bottomFirst, Picture* out)
{
    out->width = width;
    out->height = height;
    out->components = components;
    out->rgba.assign(static_cast<size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; y++) {
        int sourceRow = bottomFirst ? height - 1 - y : y;
        const unsigned char* source = pixels + static_cast<size_t>(sourceRow) * width * components;
        unsigned char* dest = out->rgba.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; x++, source += components, dest += 4) {
            switch (components) {
            case 1: dest[0] = dest[1] = dest[2] = source[0]; break;
            case 2: dest[0] = dest[1] = dest[2] = source[0]; dest[3] = source[1]; break;
            case 3: std::memcpy(dest, source, 3); break;
            default: std::memcpy(dest, source, 4); break;
            }
        }
    }
}

// Returns count channels narrowed to bytes: floats clamped to 0 to 1 and scaled (rounded),
// 16-bit values by their high byte; the same for every decoder, so that wide pictures compare.
std::vector<unsigned char> narrow(const void* channels, size_t count, ChannelType type)
{
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; i++) {
        if (type == ChannelType::f32) {
            float v = static_cast<const float*>(channels)[i];
            bytes[i] = v > 0 ? v < 1 ? static_cast<unsigned char>(v * 255 + 0.5f) : 255 : 0;
        } else if (type == ChannelType::u16) {
            bytes[i] = static_cast<unsigned char>(static_cast<const unsigned short*>(channels)[i] >> 8);
        } else {
            bytes[i] = static_cast<const unsigned char*>(channels)[i];
        }
    }
    return bytes;
}

// DevIL is set up once: the library itself, and bottom-first rows for every image loaded.
void initDevil()
{
    static bool done = [] {
        ilInit();
        ilEnable(IL_ORIGIN_SET);
        ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
        return true;
    }();
    (void)done;
}

// libpng's source: the bytes not read yet.
struct PngSource {
    const unsigned char* next;
    size_t left;
};

void readPngBytes(png_structp png, png_bytep buffer, png_size_t count)
{
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->left)
        png_error(png, "Read error");
    std::memcpy(buffer, source->next, count);
    source->next += count;
    source->left -= count;
}

// libjpeg's error manager with a way back to the decoding function.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

} // namespace

bool decodeOurs(TextureLoader& loader, const Bytes& file, Picture* out)
{
    Data data(const_cast<unsigned char*>(file.data()), static_cast<int>(file.size()));
    std::unique_ptr<Texture> image(loader.load(data));
    if (!image || !image->getData())
        return false;
    benchmark::DoNotOptimize(image->getData());
    if (out && image->getChannelType() != ChannelType::u8) {
        size_t count = static_cast<size_t>(image->getWidth()) * image->getHeight() *
                       image->getNumComponents();
        std::vector<unsigned char> bytes = narrow(image->getData(), count, image->getChannelType());
        convert(bytes.data(), image->getWidth(), image->getHeight(), image->getNumComponents(),
                true, out);
    } else if (out) {
        convert(image->getData(), image->getWidth(), image->getHeight(),
                image->getNumComponents(), true, out);
    }
    return true;
}

bool decodeStbWide(const Bytes& file, bool floats, Picture* out)
{
    int width = 0;
    int height = 0;
    int components = 0;
    void* pixels = floats ? static_cast<void*>(benchStbLoadf(file.data(), static_cast<int>(file.size()),
                                                             &width, &height, &components))
                          : static_cast<void*>(benchStbLoad16(file.data(), static_cast<int>(file.size()),
                                                              &width, &height, &components));
    if (!pixels)
        return false;
    benchmark::DoNotOptimize(pixels);
    if (out) {
        size_t count = static_cast<size_t>(width) * height * components;
        std::vector<unsigned char> bytes =
            narrow(pixels, count, floats ? ChannelType::f32 : ChannelType::u16);
        convert(bytes.data(), width, height, components, false, out);
    }
    benchStbFree(static_cast<unsigned char*>(pixels));
    return true;
}

bool decodeStb(const Bytes& file, Picture* out)
{
    int width = 0;
    int height = 0;
    int components = 0;
    unsigned char* pixels =
        benchStbLoad(file.data(), static_cast<int>(file.size()), &width, &height, &components);
    if (!pixels)
        return false;
    benchmark::DoNotOptimize(pixels);
    if (out)
        convert(pixels, width, height, components, false, out);
    benchStbFree(pixels);
    return true;
}

bool decodeSoil(const Bytes& file, Picture* out)
{
    int width = 0;
    int height = 0;
    int components = 0;
    unsigned char* pixels = SOIL_load_image_from_memory(
        file.data(), static_cast<int>(file.size()), &width, &height, &components, SOIL_LOAD_AUTO);
    if (!pixels)
        return false;
    benchmark::DoNotOptimize(pixels);
    if (out)
        convert(pixels, width, height, components, false, out);
    SOIL_free_image_data(pixels);
    return true;
}

bool decodeDevil(const Bytes& file, unsigned int type, Picture* out)
{
    initDevil();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    bool loaded = ilLoadL(type, file.data(), static_cast<ILuint>(file.size())) == IL_TRUE;
    if (loaded && out) {
        ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE);
        convert(ilGetData(), ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT), 4, true,
                out);
    }
    ilDeleteImages(1, &image);
    return loaded;
}

bool decodePngFloor(const Bytes& file, Picture* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    unsigned char* pixels = nullptr;
    png_bytep* rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::free(pixels);
        std::free(rows);
        return false;
    }
    PngSource source{file.data(), file.size()};
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    int components = png_get_channels(png, info);
    pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = pixels + (height - 1 - y) * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels);
    if (out)
        convert(pixels, static_cast<int>(width), static_cast<int>(height), components, true, out);
    std::free(pixels);
    std::free(rows);
    return true;
}

bool decodeJpegFloor(const Bytes& file, Picture* out)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    unsigned char* volatile pixels = nullptr;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    size_t rowBytes = static_cast<size_t>(info.output_width) * info.output_components;
    pixels = static_cast<unsigned char*>(std::malloc(rowBytes * info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + (info.output_height - 1 - info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    int width = static_cast<int>(info.output_width);
    int height = static_cast<int>(info.output_height);
    int components = info.output_components;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels);
    if (out)
        convert(pixels, width, height, components, true, out);
    std::free(pixels);
    return true;
}

bool copyFloor(const Bytes& file, long long offset, long long size)
{
    if (offset < 0 || size <= 0 || offset + size > static_cast<long long>(file.size()))
        return false;
    void* block = std::malloc(static_cast<size_t>(size));
    if (!block)
        return false;
    benchmark::DoNotOptimize(block);
    std::memcpy(block, file.data() + offset, static_cast<size_t>(size));
    benchmark::ClobberMemory();
    std::free(block);
    return true;
}

} // namespace bench
} // namespace vitrel
