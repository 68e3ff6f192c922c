// stb_image with its TGA decoder alone.
#define STBI_ONLY_TGA
#define FUZZ_STB_LOAD fuzzStbLoadTga
#include "StbImage.inc"
