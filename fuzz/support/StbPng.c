// stb_image with its PNG decoder alone.
#define STBI_ONLY_PNG
#define FUZZ_STB_LOAD fuzzStbLoadPng
#include "StbImage.inc"

// One of the builds frees for all: every one allocates with the C library's malloc.
void fuzzStbFree(unsigned char* pixels)
{
    free(pixels);
}
