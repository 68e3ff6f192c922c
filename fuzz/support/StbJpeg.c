// stb_image with its JPEG decoder alone.
#define STBI_ONLY_JPEG
#define FUZZ_STB_LOAD fuzzStbLoadJpeg
#include "StbImage.inc"

int fuzzStbInfoJpeg(const unsigned char* bytes, int length, int* width, int* height,
                    int* components)
{
    return stbi_info_from_memory(bytes, length, width, height, components);
}
