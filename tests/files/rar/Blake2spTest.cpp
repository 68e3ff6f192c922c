#include "files/rar/Blake2sp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using vitrel::rar::Blake2sp;

namespace {

std::string hex(const unsigned char* bytes, std::size_t count)
{
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Hashes the bytes, handing them over in pieces of the given size (0: all at once).
std::string hashOf(const std::vector<unsigned char>& bytes, std::size_t piece = 0)
{
    Blake2sp hash;
    if (piece == 0) {
        hash.add(bytes.data(), bytes.size());
    } else {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            hash.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    unsigned char digest[Blake2sp::digestSize];
    hash.finish(digest);
    return hex(digest, sizeof digest);
}

// Inputs of n bytes counting up (as the BLAKE2 known-answer tests take them) or counting
// modulo 251 (so that no run of 256 repeats).
std::vector<unsigned char> counting(std::size_t n, unsigned modulus = 256)
{
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i % modulus);
    return bytes;
}

struct Vector {
    const char* what;
    std::vector<unsigned char> input;
    const char* digest;
};

// The expected hashes are those of the BLAKE2 reference code (the empty input's is the first
// line of the BLAKE2sp known-answer file); the lengths put the input's end in the first
// leaf, on a leaf's block edge, and several rounds of the eight leaves on.
const Vector vectors[] = {
    {"empty", {}, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
    {"abc", {'a', 'b', 'c'}, "70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5"},
    {"one whole block", counting(64), "52603b6cbfad4966cb044cb267568385cf35f21e6c45cf30aed19832cb51e9f5"},
    {"256 bytes", counting(256), "5140cfbe0c4ec095dd01713dc470e0ca049e5ba8671984cd28ab510dffee97cd"},
    {"one byte past a round of the leaves", counting(513, 251),
     "8a4bc3330497e681f15daf24fc496044a1c32bf0a837a210399e1ae4af7e92be"},
    {"4000 bytes", counting(4000, 251), "7b8464099ac8118d4f96dacbe4b8be30b99ffb8011c59f20d4d13314a7579d31"},
};

class Blake2spVectorTest : public testing::TestWithParam<Vector> {};

TEST_P(Blake2spVectorTest, MatchesTheReference)
{
    const Vector& v = GetParam();
    EXPECT_EQ(hashOf(v.input), v.digest) << v.what;
    // Pieces of any size, across the blocks' and leaves' edges, give the same hash.
    for (std::size_t piece : {1, 63, 64, 65, 511, 1000})
        EXPECT_EQ(hashOf(v.input, piece), v.digest) << v.what << " in pieces of " << piece;
}

INSTANTIATE_TEST_SUITE_P(Vectors, Blake2spVectorTest, testing::ValuesIn(vectors));

} // namespace
