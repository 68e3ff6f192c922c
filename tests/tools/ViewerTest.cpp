// vitrel-view's headless picture, run as a child process: the first view of a file is its
// level 0 texel for texel, the right way up, and equals that level's cell in the sheet that
// vitrel-image draws of the same file.

#include "support/ChildProcess.h"
#include "support/DdsWriter.h"
#include "support/TempDir.h"

#include "core/Error.h"
#include "platform/HeadlessContext.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#if defined(VITREL_IMAGE_TOOL_PATH) && defined(VITREL_VIEW_TOOL_PATH)

namespace {

using vitrel::test::ChildResult;

class ViewerTest : public testing::Test {
protected:
    ChildResult run(const char* program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        vitrel::test::ChildOptions options;
        options.workingDirectory = work.path();
        // The headless context needs no display; Mesa's software driver draws.
        options.env = {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"DISPLAY", ""}};
        return vitrel::test::runChild(argv, options);
    }

    std::unique_ptr<vitrel::Texture> load(const std::string& name)
    {
        const std::string path = work.path() + "/" + name;
        return std::unique_ptr<vitrel::Texture>(vitrel::loadTexture(path.c_str()));
    }

    // Compares the viewer's picture with the sheet's first cell, which lies at the place the
    // sheet's second line of output gives. Both files decode with their bottom row first.
    void expectPictureIsTheFirstCell(const std::string& file)
    {
        ChildResult view = run(VITREL_VIEW_TOOL_PATH, {"--headless", "view.png", file});
        ASSERT_EQ(view.status, 0) << view.err;
        ChildResult sheet = run(VITREL_IMAGE_TOOL_PATH, {"sheet", file, "sheet.png"});
        ASSERT_EQ(sheet.status, 0) << sheet.err;
        int x = -1, y = -1;
        size_t line = sheet.out.find('\n');
        ASSERT_NE(line, std::string::npos);
        size_t at = sheet.out.find(" at ", line);
        ASSERT_EQ(std::sscanf(sheet.out.c_str() + at, " at %d,%d", &x, &y), 2) << sheet.out;

        std::unique_ptr<vitrel::Texture> picture = load("view.png");
        std::unique_ptr<vitrel::Texture> whole = load("sheet.png");
        ASSERT_TRUE(picture && whole) << vitrel::lastError();
        ASSERT_EQ(picture->getNumComponents(), 3);
        const int w = picture->getWidth();
        const int h = picture->getHeight();
        int differing = 0;
        for (int row = 0; row < h; row++) {
            for (int column = 0; column < w; column++) {
                const unsigned char* p =
                    picture->getData() + (static_cast<size_t>(h - 1 - row) * w + column) * 3;
                const size_t sheetRow = static_cast<size_t>(whole->getHeight() - 1 - (y + row));
                const unsigned char* s =
                    whole->getData() + (sheetRow * whole->getWidth() + x + column) * 3;
                differing += p[0] != s[0] || p[1] != s[1] || p[2] != s[2];
            }
        }
        EXPECT_EQ(differing, 0) << "of " << w * h << " pixels";
    }

    void SetUp() override
    {
        vitrel::platform::HeadlessContextRequest request;
        request.majorVersion = 3;
        request.minorVersion = 3;
        request.debug = false;
        vitrel::platform::HeadlessContext probe;
        if (!probe.create(request))
            GTEST_SKIP() << "no headless context here: " << vitrel::lastError();
    }

    vitrel::test::TempDir work;
};

TEST_F(ViewerTest, HeadlessPictureOfADdsIsItsSheetCell)
{
    // 4 x 3 pixels of 24-bit colour, every one different; rows as stored, top first.
    std::string pixels;
    for (int i = 0; i < 12; i++)
        pixels += std::string{static_cast<char>(i * 20), static_cast<char>(250 - i * 9),
                              static_cast<char>(i * i)};
    work.write("plain.dds", vitrel::test::ddsFile(4, 3, false, 0, nullptr, pixels));
    expectPictureIsTheFirstCell("plain.dds");
}

TEST_F(ViewerTest, HeadlessPictureOfACubeMapIsItsFirstFace)
{
    std::string data;
    for (int face = 0; face < 6; face++) {
        std::string block(8, '\0');
        block[0] = block[2] = static_cast<char>(face * 37);
        block[1] = block[3] = static_cast<char>(0x80 | face * 8);
        data += block + block + block + block;  // 8 x 8: four blocks
    }
    work.write("cube.dds", vitrel::test::ddsFile(8, 8, true, 0xFE00, "DXT1", data));
    expectPictureIsTheFirstCell("cube.dds");
}

// vitrel-image view hands its command line to the viewer beside it, exit status included.
TEST_F(ViewerTest, VitrelImageViewRunsTheViewer)
{
    work.write("plain.dds", vitrel::test::ddsFile(2, 2, false, 0, nullptr, std::string(16, 'a')));
    ChildResult direct = run(VITREL_VIEW_TOOL_PATH, {"--headless", "direct.png", "plain.dds"});
    ChildResult handed =
        run(VITREL_IMAGE_TOOL_PATH, {"view", "--headless", "handed.png", "plain.dds"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    ASSERT_EQ(handed.status, 0) << handed.err;
    EXPECT_EQ(vitrel::test::readFile(work.path() + "/handed.png"),
              vitrel::test::readFile(work.path() + "/direct.png"));
    EXPECT_EQ(run(VITREL_IMAGE_TOOL_PATH, {"view"}).status, 2);
}

TEST_F(ViewerTest, RefusalsEndWithTheirStatus)
{
    EXPECT_EQ(run(VITREL_VIEW_TOOL_PATH, {}).status, 2);
    EXPECT_EQ(run(VITREL_VIEW_TOOL_PATH, {"--headless"}).status, 2);
    EXPECT_EQ(run(VITREL_VIEW_TOOL_PATH, {"--bogus", "a.png"}).status, 2);
    ChildResult missing = run(VITREL_VIEW_TOOL_PATH, {"--headless", "out.png", "no-such.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no-such.png"), std::string::npos) << missing.err;
}

} // namespace

#endif
