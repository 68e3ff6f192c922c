#pragma once

#include <string>

namespace vitrel {
namespace test {

// Builds a DDS file: the signature and the 124-byte header (24-bit RGB pixels, or blocks of
// the fourCC when it is not null; a cube map of the faces caps2 names when cubeMap is true;
// the mipmap count levels, declared when above 1), then data as it is.
std::string ddsFile(int width, int height, bool cubeMap, unsigned int caps2, const char* fourCC,
                    const std::string& data, int levels = 1);

} // namespace test
} // namespace vitrel
