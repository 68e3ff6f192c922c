#include "texture/decoders/PixelRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace vitrel;

namespace {

// A converter under test, its bytes per pixel, and what it makes of one stored pixel.
struct ConverterCase {
    const char* name;
    void (*convert)(unsigned char*, const unsigned char*, int);
    int pixelBytes;
    void (*expect)(const unsigned char* stored, unsigned char* pixel);
};

const ConverterCase converterCases[] = {
    {"BGR to RGB", storeBgrAsRgb, 3,
     [](const unsigned char* s, unsigned char* p) { p[0] = s[2], p[1] = s[1], p[2] = s[0]; }},
    {"BGRA to RGBA", storeBgraAsRgba, 4,
     [](const unsigned char* s, unsigned char* p) {
         p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = s[3];
     }},
    {"BGRX to opaque RGBA", storeBgrxAsOpaqueRgba, 4,
     [](const unsigned char* s, unsigned char* p) {
         p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = 255;
     }},
};

const RowKernels kernelKinds[] = {RowKernels::portable, RowKernels::ssse3, RowKernels::avx2,
                                  RowKernels::best};

// Bytes that differ from pixel to pixel and from channel to channel.
std::vector<unsigned char> storedBytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    std::uint32_t state = 12345;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 23);
    }
    return bytes;
}

class PixelRowsTest : public ::testing::Test {
protected:
    void TearDown() override { selectRowKernels(RowKernels::best); }
};

} // namespace

// Every implementation the processor runs converts runs of every length around the vector
// block sizes exactly, into another buffer, in place and forward within one buffer, and
// writes nothing past the run.
TEST_F(PixelRowsTest, EveryImplementationConvertsEveryRunLengthExactly)
{
    const unsigned char guard = 0xA5;
    for (RowKernels kernels : kernelKinds) {
        if (!selectRowKernels(kernels))
            continue;  // the processor does not run this one
        for (const ConverterCase& c : converterCases) {
            for (int count = 0; count <= 70; count++) {
                SCOPED_TRACE(testing::Message() << c.name << ", kernels "
                                                << static_cast<int>(kernels) << ", " << count
                                                << " pixels");
                const size_t bytes = static_cast<size_t>(count) * c.pixelBytes;
                std::vector<unsigned char> stored = storedBytes(bytes + 1);
                stored[bytes] = guard;
                std::vector<unsigned char> expected(bytes + 1, guard);
                for (int i = 0; i < count; i++)
                    c.expect(&stored[i * c.pixelBytes], &expected[i * c.pixelBytes]);

                std::vector<unsigned char> out(bytes + 1, guard);
                c.convert(out.data(), stored.data(), count);
                EXPECT_EQ(out, expected) << "into another buffer";

                // In place, and forward into the same buffer as a file's pixels are moved
                // to the start of its block.
                for (size_t shift : {0, 1, 18, 54}) {
                    std::vector<unsigned char> block(shift, 0);
                    block.insert(block.end(), stored.begin(), stored.end());
                    c.convert(block.data(), block.data() + shift, count);
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end() - 1, block.begin()))
                        << "moved " << shift << " bytes forward";
                }
            }
        }
    }
}
