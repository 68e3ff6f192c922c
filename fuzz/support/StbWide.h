#pragma once

// stb_image's readers of HDR, PNM, GIF and PSD, the second opinion of the differential targets
// of those formats (StbWide.c). Each returns the pixels (top row first, components channels
// a pixel) that stbiWideFree releases, or null when stb_image refuses the input or it has more
// than maxPixels pixels.
extern "C" {
float* stbiWideLoadHdr(const unsigned char* bytes, int length, long long maxPixels, int* width,
                       int* height, int* components);
unsigned short* stbiWideLoad16(const unsigned char* bytes, int length, long long maxPixels,
                               int* width, int* height, int* components);
unsigned char* stbiWideLoad8(const unsigned char* bytes, int length, long long maxPixels,
                             int* width, int* height, int* components);
void stbiWideFree(void* pixels);
}
