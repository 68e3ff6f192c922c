// stb_image with its JPEG decoder alone.
#define STBI_ONLY_JPEG
#define FUZZ_STB_LOAD fuzzStbLoadJpeg
#include "StbImage.inc"
