#include "texture/decoders/PfmLoader.h"

#include "texture/Texture.h"

#include "support/DecoderCases.h"
#include "support/WideSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vitrel::PfmLoader;
using namespace vitrel::test;

namespace {

PfmLoader loader;

// The bytes of a float, little or big-endian.
std::string floatBytes(float value, bool little)
{
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    std::string out(reinterpret_cast<char*>(b), 4);
    if (!little)
        out = std::string(out.rbegin(), out.rend());
    return out;
}

struct Written {
    const char* name;
    const char* file;
    int components;
    const char* description;
};

const Written written[] = {
    {"ColourLittleEndian", "pfm/rgb-lsb.pfm", 3, "PFM, colour, little-endian"},
    {"ColourBigEndian", "pfm/rgb-msb.pfm", 3, "PFM, colour, big-endian"},
};

class PfmWritten : public testing::TestWithParam<Written> {};

// ImageMagick's colour files hold the 8-bit samples over 255, rows bottom to top.
TEST_P(PfmWritten, DecodesToTheSamplesWritten)
{
    const Written& c = GetParam();
    Decoded got = decodeWith(loader, dataFile(c.file));
    ASSERT_TRUE(got.image) << got.error;
    EXPECT_EQ(got.image->getDescription(), c.description);
    ASSERT_EQ(got.image->getNumComponents(), c.components);
    std::vector<double> want = expectedRows(4, 3, 3, smallSample);
    std::vector<double> have = samplesOf(*got.image);
    ASSERT_EQ(have.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(have[i], want[i] / 255.0, 1e-6) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Files, PfmWritten, testing::ValuesIn(written),
                         [](const testing::TestParamInfo<Written>& i) { return i.param.name; });

TEST(PfmLoader, GreyIsOneComponentAndRowsStayBottomFirst)
{
    for (bool little : {true, false}) {
        std::string file = std::string("Pf\n1 2\n") + (little ? "-1.0" : "1.0") + "\n" +
                           floatBytes(0.25f, little) + floatBytes(-3.5f, little);
        Decoded got = decodeWith(loader, file);
        ASSERT_TRUE(got.image) << got.error;
        EXPECT_EQ(got.image->getNumComponents(), 1);
        EXPECT_EQ(samplesOf(*got.image), (std::vector<double>{0.25, -3.5}));
        EXPECT_EQ(got.cursor, static_cast<int>(file.size()));
    }
    Decoded grey = decodeWith(loader, dataFile("pfm/grey-lsb.pfm"));
    ASSERT_TRUE(grey.image) << grey.error;
    EXPECT_EQ(grey.image->getDescription(), "PFM, grey, little-endian");
}

std::vector<Refused> refused()
{
    return {
        {"other signature", "PG\n1 1\n-1\n" + std::string(4, '\0'),
         "PFM: the file does not start with \"PF\" or \"Pf\""},
        {"no scale", "PF\n1 1", "PFM: the header does not hold a width, a height and a scale"},
        {"not numbers", "PF\n1 x\n-1\n" + std::string(12, '\0'),
         "PFM: the header's fields \"1 x -1\" are not numbers"},
        {"zero scale", "PF\n1 1\n0\n" + std::string(12, '\0'), "PFM: a scale of 0 gives no byte order"},
        {"no pixels", "Pf\n0 1\n-1\n", "PFM: image of 0 x 1 has no pixels"},
        {"short data", "PF\n2 1\n-1\n" + std::string(23, '\0'),
         "PFM: 23 bytes of data cannot hold 6 floats"},
        {"huge", "PF\n100000 100000\n-1\n" + std::string(12, '\0'),
         "PFM: 12 bytes of data cannot hold 30000000000 floats"},
    };
}

TEST(PfmLoader, RefusesWithAReason)
{
    expectRefused(loader, refused());
}

} // namespace
