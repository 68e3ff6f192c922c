// stb_image with its BMP decoder alone.
#define STBI_ONLY_BMP
#define FUZZ_STB_LOAD fuzzStbLoadBmp
#include "StbImage.inc"
