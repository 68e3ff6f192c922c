// stb_image built with its HDR, PNM, GIF and PSD readers only, for the differential targets.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#define STBI_ONLY_PNM
#define STBI_ONLY_GIF
#define STBI_ONLY_PSD
#include "stb_image.h"

// Refuses pictures of more than maxPixels pixels before stb_image allocates them.
static int fits(const unsigned char* bytes, int length, long long maxPixels)
{
    int width = 0, height = 0, components = 0;
    return stbi_info_from_memory(bytes, length, &width, &height, &components) &&
           (long long)width * height <= maxPixels;
}

float* stbiWideLoadHdr(const unsigned char* bytes, int length, long long maxPixels, int* width,
                       int* height, int* components)
{
    if (!fits(bytes, length, maxPixels) || !stbi_is_hdr_from_memory(bytes, length))
        return 0;
    return stbi_loadf_from_memory(bytes, length, width, height, components, 0);
}

unsigned short* stbiWideLoad16(const unsigned char* bytes, int length, long long maxPixels,
                               int* width, int* height, int* components)
{
    if (!fits(bytes, length, maxPixels))
        return 0;
    return stbi_load_16_from_memory(bytes, length, width, height, components, 0);
}

unsigned char* stbiWideLoad8(const unsigned char* bytes, int length, long long maxPixels,
                             int* width, int* height, int* components)
{
    if (!fits(bytes, length, maxPixels))
        return 0;
    return stbi_load_from_memory(bytes, length, width, height, components, 0);
}

void stbiWideFree(void* pixels)
{
    stbi_image_free(pixels);
}
