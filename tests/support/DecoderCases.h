#pragma once

#include "texture/Texture.h"
#include "texture/TextureLoader.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vitrel {
namespace test {

// What decoder tests share: byte builders for inline fixtures, one decode from an exact-size
// copy, tables of files that decode with their expected pictures, and the checks every
// decoder of whole files passes (every cut refused, files written by real tools).

// Returns the bytes of values, each taken modulo 256.
std::string bytes(std::initializer_list<int> values);

// Returns v as two or four little-endian bytes.
std::string le16(int v);
std::string le32(long long v);

// The result of one decode: the image (or null), where the cursor was left, and the reason
// the decoder set (empty when it set none).
struct Decoded {
    std::unique_ptr<Texture> image;
    int cursor = 0;
    std::string error;
};

// Decodes bytes with loader from a block of exactly their size, so that the sanitizers see
// any read past it.
Decoded decodeWith(TextureLoader& loader, const std::string& file);

// Returns every byte of the image's pixels, rows from row 0 up.
std::vector<int> pixelsOf(const Texture& image);

// A file that decodes: its expected image, rows from the bottom (row 0) up, the bytes the
// decoder consumes (-1 for the whole file) and, when not null, the expected description.
struct Good {
    const char* name;
    std::string file;
    int width;
    int height;
    int components;
    std::vector<int> pixels;
    int consumed = -1;
    const char* description = nullptr;
};

// Checks that got is the image c describes; where names the case in failures.
void expectImage(const Decoded& got, const Good& c, const std::string& where);

// Checks that got is null where expected is, and otherwise holds the same pixels.
void expectSameResult(const Decoded& got, const Texture* expected, const std::string& where);

// Checks every cut of each file: shorter than the bytes the decoder needs, refused with a
// reason and the cursor at 0 or at the end; longer, the same image.
void expectCutsRefused(TextureLoader& loader, const std::vector<Good>& cases);

// A file that is refused: the reason the decoder must give and, unless -1, where it must
// leave the cursor.
struct Refused {
    const char* name;
    std::string file;
    const char* reason;
    int cursor = -1;
};

// Checks that each file is refused with its reason.
void expectRefused(TextureLoader& loader, const std::vector<Refused>& cases);

// A file under the test data directory and its expected picture beside it, as rows of
// bytes from row 0 up.
struct Fixture {
    const char* file;
    const char* expected;
    int components;
};

// Checks that each fixture decodes to its expected picture of width x height, and that each
// cut of it short of the bytes consumed is refused.
void expectFixtures(TextureLoader& loader, const std::vector<Fixture>& fixtures, int width,
                    int height);

// Checks that loadConsuming, given each file and every cut of it in a block the Data owns,
// gives what load gives: the same pixels, shape and description, or null with the same
// reason.
void expectConsumingAgrees(TextureLoader& loader, const std::vector<std::string>& files);

// Returns the bytes of a file under the test data directory; empty when it cannot be read.
std::string dataFile(const std::string& name);

} // namespace test
} // namespace vitrel
