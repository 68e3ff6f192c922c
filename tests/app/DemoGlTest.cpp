// The demonstration as a user meets it: the program started as a child process from a run
// directory, on the test display, driven by key presses and read back from its window.

#include "app/Demo.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WindowControl.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using vitrel::test::ChildOptions;
using vitrel::test::ChildResult;
using vitrel::test::TempDir;
using vitrel::test::readFile;
using vitrel::test::runChild;
using vitrel::test::sendKey;
using vitrel::test::waitForWindow;

namespace {

const std::string runDirectory = std::string(VITREL_BINARY_DIR) + "/demo/examples/vitrel";
const std::string cubeMapDirectory = std::string(VITREL_BINARY_DIR) + "/demo/Textures/Cubemaps";
const char* const faceNames[6] = {"cm_left.tga", "cm_right.tga", "cm_top.tga",
                                  "cm_bottom.tga", "cm_back.tga", "cm_front.tga"};

void pause(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Runs the demonstration from a run directory; while it runs, drive is handed its window
// (empty when none appeared).
ChildResult runDemo(const std::string& directory,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::function<void(const std::string& window)>& drive = nullptr)
{
    ChildOptions options;
    options.workingDirectory = directory;
    options.env = environment;
    options.timeoutSeconds = 60;
    if (drive)
        options.whileRunning = [&drive](int) { drive(waitForWindow(vitrel::demo::windowTitle)); };
    return runChild({VITREL_DEMO_PATH}, options);
}

// A run directory of its own: the demonstration's shaders (replaced where a case says) and
// the faces beside it, less the ones a case leaves out.
class RunDirectory {
public:
    RunDirectory()
    {
        for (const char* shader : {"vitrel-5.vsh", "vitrel-5.fsh"})
            root.write("examples/vitrel/" + std::string(shader),
                       readFile(runDirectory + "/" + shader));
        for (const char* face : faceNames)
            root.write("Textures/Cubemaps/" + std::string(face),
                       readFile(cubeMapDirectory + "/" + face));
    }

    std::string path() const { return root.path() + "/examples/vitrel"; }
    void write(const std::string& name, const std::string& text) const
    {
        root.write("examples/vitrel/" + name, text);
    }
    void remove(const std::string& relative) const
    {
        std::error_code ignored;
        std::filesystem::remove(root.path() + "/" + relative, ignored);
    }

private:
    TempDir root;
};

TEST(DemoGlTest, RefusesADriverWithoutGlsl)
{
    VITREL_COMPAT_ONLY();
    // Without the fragment-shader extension the driver still offers cube maps, so the second
    // check is the one that ends the program.
    ChildResult result =
        runDemo(runDirectory, {{"MESA_EXTENSION_OVERRIDE", "-GL_ARB_fragment_shader"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(vitrel::test::withoutMesaWarnings(result.out), "GLSL not supported.\n");
    EXPECT_EQ(result.err, "");
}

TEST(DemoGlTest, ShadersThatDoNotLoadEndWithTheLog)
{
    VITREL_COMPAT_ONLY();
    struct Case {
        const char* name;
        const char* file;
        const char* source;
        const char* logged;     // the step the log must show
        const char* notLogged;  // a step it must not reach
    };
    const Case cases[] = {
        {"vertex shader does not compile", "vitrel-5.vsh",
         "void main() { gl_Position = noSuchThing; }\n", "noSuchThing", "Loading fragment shader"},
        {"pair does not link", "vitrel-5.fsh", "vec4 shade() { return vec4(1.0); }\n",
         "Linking programs\n", "Cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory run;
        run.write(c.file, c.source);
        ChildResult result = runDemo(run.path(), {});
        EXPECT_EQ(result.status, 2);
        std::string out = result.out;
        EXPECT_EQ(out.rfind("Error loading shaders:\nLoading vertex shader\n", 0), 0u) << out;
        EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        EXPECT_EQ(out.find(c.notLogged), std::string::npos) << out;
        EXPECT_EQ(out.back(), '\n');
    }
}

TEST(DemoGlTest, MissingFaceOrShaderFileDoesNotStopIt)
{
    VITREL_COMPAT_ONLY();
    struct Case {
        const char* name;
        const char* removed;
        const char* expectedErr;
        const char* quitKey;
    };
    const Case cases[] = {
        {"missing face", "Textures/Cubemaps/cm_top.tga",
         "Cannot load \"../../Textures/Cubemaps/cm_top.tga\"\n", "q"},
        // The fragment stage links alone; the log is not printed when loading succeeds.
        {"missing vertex shader", "examples/vitrel/vitrel-5.vsh", "", "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory run;
        run.remove(c.removed);
        bool runningAfterStart = false, sent = false;
        ChildResult result = runDemo(run.path(), {}, [&](const std::string& window) {
            pause(1.0);
            // The window still there a second later: the program is in its main loop.
            runningAfterStart =
                !window.empty() && waitForWindow(vitrel::demo::windowTitle, 1) == window;
            sent = runningAfterStart && sendKey(window, c.quitKey);
        });
        EXPECT_TRUE(runningAfterStart) << result.out << result.err;
        EXPECT_TRUE(sent);
        EXPECT_EQ(result.status, 0) << "ended by the quit key";
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.expectedErr);
    }
}

// A picture read back from a window: rows from the top, three bytes per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const
    {
        return &rgb[(static_cast<size_t>(y) * width + x) * 3];
    }
    static bool lit(const unsigned char* p) { return p[0] > 8 || p[1] > 8 || p[2] > 8; }

    // Counts the pixels that are not background black.
    int coverage() const
    {
        int count = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++)
                count += lit(at(x, y));
        }
        return count;
    }
};

// Reads what the window shows.
Picture grab(const std::string& window)
{
    vitrel::test::WindowPicture shown;
    Picture picture;
    if (vitrel::test::grabWindow(window, shown)) {
        picture.width = shown.width;
        picture.height = shown.height;
        picture.rgb = std::move(shown.rgb);
    }
    return picture;
}

TEST(DemoGlTest, EachKeyShowsItsSolidInTheEnvironmentsColours)
{
    VITREL_COMPAT_ONLY();
    std::vector<Picture> pictures;
    bool sent = true;
    ChildResult result = runDemo(runDirectory, {}, [&](const std::string& window) {
        ASSERT_NE(window, "");
        // Without a window manager the toolkit places the window one pixel off the screen;
        // the screen's pixels are what can be read back.
        std::system(("xdotool windowmove --sync " + window + " 20 20 >/dev/null 2>&1").c_str());
        pause(0.5);
        for (int key = 0; key < 9; key++) {
            sent = sent && sendKey(window, std::to_string(key));
            pause(0.4);
            pictures.push_back(grab(window));
        }
        sent = sent && sendKey(window, "Escape");
    });
    EXPECT_TRUE(sent);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(pictures.size(), 9u);

    const char* const solids[9] = {"teapot", "sphere", "cube", "cone", "torus", "dodecahedron",
                                   "octahedron", "tetrahedron", "icosahedron"};
    for (int key = 0; key < 9; key++) {
        SCOPED_TRACE(solids[key]);
        const Picture& picture = pictures[key];
        ASSERT_EQ(picture.width, 500);
        ASSERT_EQ(picture.height, 500);

        // The central box, large enough that the torus's hole cannot fill it: the solid is
        // there, lit with many colours of the environment rather than one flat or black tone.
        int lit = 0, sky = 0;
        std::set<unsigned int> colours;
        for (int y = 150; y < 350; y++) {
            for (int x = 150; x < 350; x++) {
                const unsigned char* p = picture.at(x, y);
                if (!Picture::lit(p))
                    continue;
                lit++;
                colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
                sky += p[2] > p[0] + 20;
            }
        }
        EXPECT_GT(lit, 2000);
        EXPECT_GT(colours.size(), 200u);
        EXPECT_GT(sky, lit / 4) << "the blue of the sky shows through";
    }

    // Each solid fits inside, or contains, the unit sphere around the point it turns about,
    // whatever the angle, so its outline is smaller or larger than the sphere's.
    int sphere = pictures[1].coverage();
    for (int inside : {2, 6, 7, 8})
        EXPECT_LT(pictures[inside].coverage(), sphere) << solids[inside];
    EXPECT_GT(pictures[5].coverage(), sphere) << "the dodecahedron reaches past the sphere";
    for (int key = 1; key < 9; key++)
        EXPECT_NE(pictures[key].rgb, pictures[key - 1].rgb) << solids[key];
}

} // namespace
