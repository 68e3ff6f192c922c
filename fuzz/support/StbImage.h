#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// stb_image, the second opinion of the differential targets, built once per format with only
// that format's decoder (StbBmp.c, StbJpeg.c, StbPng.c, StbTga.c), so that it never reads an
// input as another format than the framework's decoder does.
//
// Each returns the picture stb_image decodes from the bytes (top row first, its own component
// count in *components, 8 bits a sample), freed with fuzzStbFree, or null when it refuses them
// or their picture would hold more than maxPixels pixels (asked of stb_image's header reader
// first, so that no input makes it allocate more than the framework would).
unsigned char* fuzzStbLoadBmp(const unsigned char* bytes, int length, long long maxPixels,
                              int* width, int* height, int* components);
unsigned char* fuzzStbLoadJpeg(const unsigned char* bytes, int length, long long maxPixels,
                               int* width, int* height, int* components);
unsigned char* fuzzStbLoadPng(const unsigned char* bytes, int length, long long maxPixels,
                              int* width, int* height, int* components);
unsigned char* fuzzStbLoadTga(const unsigned char* bytes, int length, long long maxPixels,
                              int* width, int* height, int* components);

// Reads only the header of a JPEG file as stb_image's JPEG decoder does: true with the
// picture's width, height and component count when it takes the file.
int fuzzStbInfoJpeg(const unsigned char* bytes, int length, int* width, int* height,
                    int* components);

// Frees a picture from any of them; null is allowed.
void fuzzStbFree(unsigned char* pixels);

#ifdef __cplusplus
}
#endif
