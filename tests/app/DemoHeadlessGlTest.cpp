// The demonstration in core and ES contexts: the headless picture, drawn with no display at
// all, against the compatibility demonstration's window at the same moment; the clock that
// --time stops, the keys in a core window; the exit statuses of what the modern paths refuse.

#include "app/Demo.h"
#include "support/ChildProcess.h"
#include "support/GlTestContext.h"
#include "support/TempDir.h"
#include "support/WindowControl.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using vitrel::test::ChildOptions;
using vitrel::test::ChildResult;
using vitrel::test::TempDir;
using vitrel::test::runChild;

// Headless contexts are EGL's, which Windows builds lack.
#ifndef _WIN32

namespace {

const std::string runDirectory = std::string(VITREL_BINARY_DIR) + "/demo/examples/vitrel";

// A picture: rows from the top, three bytes per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Reads a PNG file the demonstration wrote through the framework's own decoder, whose rows
// run from the bottom.
Picture readPng(const std::string& path)
{
    Picture picture;
    std::unique_ptr<vitrel::Texture> texture(vitrel::loadTexture(path.c_str()));
    if (!texture || texture->getNumComponents() != 3)
        return picture;
    picture.width = texture->getWidth();
    picture.height = texture->getHeight();
    size_t row = static_cast<size_t>(picture.width) * 3;
    for (int y = picture.height - 1; y >= 0; y--)
        picture.rgb.insert(picture.rgb.end(), texture->getData() + row * y,
                           texture->getData() + row * (y + 1));
    return picture;
}

// Runs the demonstration with no display at all: DISPLAY is taken out of its environment.
ChildResult runWithoutDisplay(const std::vector<std::string>& arguments,
                              const std::string& directory = runDirectory)
{
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", VITREL_DEMO_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.workingDirectory = directory;
    options.timeoutSeconds = 120;
    return runChild(argv, options);
}

void pause(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Tells whether the middle pixel of a picture is lit.
bool showsSomethingInTheMiddle(const Picture& picture)
{
    if (picture.width != 500 || picture.height != 500)
        return false;
    const unsigned char* p = &picture.rgb[(250 * 500 + 250) * 3];
    return p[0] + p[1] + p[2] > 30;
}

// Runs the demonstration in a window with these arguments and grabs its picture twice, half
// a second apart; with a key, sends it and grabs a third picture; then quits it.
struct WindowRun {
    ChildResult result;
    Picture first, second, afterKey;
};

WindowRun runInWindow(const std::vector<std::string>& arguments, const std::string& key = "")
{
    WindowRun run;
    std::vector<std::string> argv = {VITREL_DEMO_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.workingDirectory = runDirectory;
    options.timeoutSeconds = 60;
    options.whileRunning = [&run, &key](int) {
        std::string window = vitrel::test::waitForWindow(vitrel::demo::windowTitle);
        if (window.empty())
            return;
        // Without a window manager the toolkit places the window one pixel off the screen.
        std::system(("xdotool windowmove --sync " + window + " 20 20 >/dev/null 2>&1").c_str());
        pause(1.0);
        auto grab = [&window](Picture& picture) {
            vitrel::test::WindowPicture shown;
            if (vitrel::test::grabWindow(window, shown))
                picture = {shown.width, shown.height, std::move(shown.rgb)};
            pause(0.5);
        };
        // A loaded machine may take a while to the first frame: the first picture is the
        // first that shows the solid in the middle.
        for (int tries = 0; tries < 40; tries++) {
            grab(run.first);
            if (showsSomethingInTheMiddle(run.first))
                break;
        }
        grab(run.second);
        if (!key.empty() && vitrel::test::sendKey(window, key)) {
            pause(0.5);
            grab(run.afterKey);
        }
        vitrel::test::sendKey(window, "q");
    };
    run.result = runChild(argv, options);
    return run;
}

// The mean and the largest difference of two pictures' bytes, and the share of pixels in
// which some channel differs by more than 24 of 255.
struct Difference {
    double mean = 0;
    int largest = 0;
    double farShare = 0;
};

Difference compare(const Picture& a, const Picture& b)
{
    Difference d;
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
        d.mean = d.farShare = 1e9;
        return d;
    }
    long long sum = 0, distant = 0;
    for (size_t p = 0; p < a.rgb.size(); p += 3) {
        int worst = 0;
        for (size_t c = p; c < p + 3; c++) {
            int step = std::abs(int(a.rgb[c]) - int(b.rgb[c]));
            sum += step;
            worst = std::max(worst, step);
        }
        d.largest = std::max(d.largest, worst);
        distant += worst > 24;
    }
    d.mean = double(sum) / a.rgb.size();
    d.farShare = double(distant) / (a.rgb.size() / 3);
    return d;
}

// Expects the teapot of --time 2 where the demonstration has always shown it: lit with many
// colours of the environment in the centre, the sky's blue among them, black at the corners.
void expectTeapot(const Picture& picture)
{
    ASSERT_EQ(picture.width, 500);
    ASSERT_EQ(picture.height, 500);
    int lit = 0, sky = 0;
    std::set<unsigned int> colours;
    for (int y = 150; y < 350; y++) {
        for (int x = 150; x < 350; x++) {
            const unsigned char* p = &picture.rgb[(static_cast<size_t>(y) * 500 + x) * 3];
            if (p[0] <= 8 && p[1] <= 8 && p[2] <= 8)
                continue;
            lit++;
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
            sky += p[2] > p[0] + 20;
        }
    }
    EXPECT_GT(lit, 20000);
    EXPECT_GT(colours.size(), 200u);
    EXPECT_GT(sky, lit / 4);
    for (int corner : {0, 499}) {
        const unsigned char* p = &picture.rgb[(static_cast<size_t>(corner) * 500 + corner) * 3];
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << "background at corner " << corner;
    }
}

TEST(DemoHeadlessGlTest, CoreAndEsPicturesAgreeWithTheCompatibilityWindow)
{
    // The demonstration runs as a child process: once, from the compatibility run, is enough.
    VITREL_COMPAT_ONLY();
    TempDir output;
    Picture pictures[2];
    const char* const apis[2] = {"core", "es"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(apis[i]);
        std::string file = output.path() + "/" + apis[i] + ".png";
        ChildResult result = runWithoutDisplay({"--gl", apis[i], "--headless", file, "--time", "2",
                                                "--solid", "0"});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        pictures[i] = readPng(file);
        expectTeapot(pictures[i]);
    }
    WindowRun compat = runInWindow({"--time", "2", "--solid", "0"});
    EXPECT_EQ(compat.result.status, 0) << compat.result.out << compat.result.err;
    expectTeapot(compat.first);

    // The same meshes, matrices and glass; what remains is rounding: the vertex stage's
    // products, mipmaps made by the GL rather than by GLU, the cube map's edge wrap (clamped
    // to the border in the compatibility demonstration, to the edge here; ES filters across
    // the faces' seams). Measured with llvmpipe: a mean of 0.08 (core) and 0.12 (ES) levels,
    // at most 4 (core) and 32 (ES, at a face's seam), 0 and 0.002 % of the pixels off by more
    // than 24. The bounds leave room for another rasteriser and still catch a solid one pixel
    // out of place, whose outline alone is some 0.5 % of the picture.
    for (int i = 0; i < 2; i++) {
        Difference d = compare(pictures[i], compat.first);
        SCOPED_TRACE(apis[i]);
        EXPECT_LT(d.mean, 0.5) << "largest " << d.largest << ", far share " << d.farShare;
        EXPECT_LT(d.farShare, 0.002) << "mean " << d.mean << ", largest " << d.largest;
    }
}

TEST(DemoHeadlessGlTest, FixedTimeStopsTheClockOfEveryWindowAndKeysStillChoose)
{
    // The demonstration runs as a child process: once, from the compatibility run, is enough.
    VITREL_COMPAT_ONLY();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"compatibility", {"--time", "1.5", "--solid", "4"}},
        {"core", {"--gl", "core", "--time", "1.5", "--solid", "4"}},
    };
    Picture shown[2];
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(cases[i].name);
        // The torus first, then the key for the cube.
        WindowRun run = runInWindow(cases[i].arguments, "2");
        EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
        EXPECT_EQ(run.result.out, "");
        ASSERT_EQ(run.first.width, 500);
        EXPECT_EQ(run.first.rgb, run.second.rgb) << "the same moment in every frame";
        ASSERT_EQ(run.afterKey.width, 500);
        EXPECT_GT(compare(run.first, run.afterKey).farShare, 0.05) << "the key shows the cube";
        shown[i] = run.first;
    }
    Difference d = compare(shown[0], shown[1]);
    EXPECT_LT(d.mean, 0.5) << "largest " << d.largest;
    EXPECT_LT(d.farShare, 0.002);
}

TEST(DemoHeadlessGlTest, HeadlessFailuresEndWithTheirStatus)
{
    // The demonstration runs as a child process: once, from the compatibility run, is enough.
    VITREL_COMPAT_ONLY();
    TempDir run;
    // A run directory whose core vertex stage does not compile, and no cube map beside it.
    for (const char* shader : {"vitrel-5-core.vsh", "vitrel-5-core.fsh"})
        run.write(shader, vitrel::test::readFile(runDirectory + "/" + shader));
    run.write("vitrel-5-core.vsh",
              "#version 330 core\nvoid main() { gl_Position = noSuchThing; }\n");

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string directory;
        int status;
        const char* outStart;
    };
    const Case cases[] = {
        {"shaders that do not compile", {"--gl", "core", "--headless", "x.png"}, run.path(), 2,
         "Error loading shaders:\nLoading vertex shader\n"},
        {"a picture that cannot be written",
         {"--gl", "es", "--headless", run.path() + "/no/such/folder/x.png"}, runDirectory, 1,
         "Cannot write "},
        {"a command line it does not understand", {"--gl", "core", "--solid", "x"}, runDirectory,
         3, "vitrel-demo: --solid: \"x\" is not a solid from 0 to 8\nUsage: vitrel-demo "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult result = runWithoutDisplay(c.arguments, c.directory);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_EQ(result.out.rfind(c.outStart, 0), 0u) << result.out;
    }
}

} // namespace

#endif
