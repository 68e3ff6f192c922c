// stb_image's decoders, built with the same compiler flags as ours. STB_IMAGE_STATIC keeps
// every symbol private to this file, so libraries that embed their own copy (SOIL) keep it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

unsigned char* benchStbLoad(const unsigned char* bytes, int length, int* width, int* height,
                            int* components)
{
    return stbi_load_from_memory(bytes, length, width, height, components, 0);
}

void benchStbFree(unsigned char* pixels)
{
    stbi_image_free(pixels);
}

float* benchStbLoadf(const unsigned char* bytes, int length, int* width, int* height,
                     int* components)
{
    return stbi_loadf_from_memory(bytes, length, width, height, components, 0);
}

unsigned short* benchStbLoad16(const unsigned char* bytes, int length, int* width, int* height,
                               int* components)
{
    return stbi_load_16_from_memory(bytes, length, width, height, components, 0);
}
