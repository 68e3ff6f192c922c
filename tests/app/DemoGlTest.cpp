// The demonstration as a user meets it: the program started as a child process from a run
// directory, on the test display, driven by key presses and read back from its window.

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using vitrel::test::TempDir;
using vitrel::test::readFile;

namespace {

const std::string runDirectory = std::string(VITREL_BINARY_DIR) + "/demo/examples/vitrel";
const std::string cubeMapDirectory = std::string(VITREL_BINARY_DIR) + "/demo/Textures/Cubemaps";
const char* const faceNames[6] = {"cm_left.tga", "cm_right.tga", "cm_top.tga",
                                  "cm_bottom.tga", "cm_back.tga", "cm_front.tga"};

void pause(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Runs a shell command and returns what it printed on standard output.
std::string capture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Drops the lines the driver prints for an extension override it cannot honour fully.
std::string withoutDriverWarnings(const std::string& text)
{
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.rfind("Warning: extension", 0) != 0)
            kept += line;
        start = end;
    }
    return kept;
}

// One run of the demonstration, started from a run directory with its output in files.
class DemoProcess {
public:
    DemoProcess(const std::string& directory, const std::vector<std::string>& extraEnvironment)
        : outPath(logs.path() + "/out.txt"), errPath(logs.path() + "/err.txt")
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e; e++)
            environment.push_back(*e);
        for (const std::string& e : extraEnvironment)
            environment.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string program = VITREL_DEMO_PATH;
        char* argv[] = {&program[0], nullptr};

        // Only calls that are safe between fork and exec run in the child.
        pid = fork();
        if (pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(directory.c_str()) != 0)
                _exit(127);
            dup2(out, 1);
            dup2(err, 2);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
    }

    ~DemoProcess()
    {
        if (pid > 0 && status == notFinished) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Waits up to the given time for the process to end; returns its exit status, or -1 when
    // it is still running (or was ended by a signal).
    int wait(double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (status == notFinished) {
            int raw = 0;
            pid_t done = waitpid(pid, &raw, WNOHANG);
            if (done == pid)
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -2;
            else if (std::chrono::steady_clock::now() > deadline)
                return -1;
            else
                pause(0.05);
        }
        return status;
    }

    // Returns the X window of the process, or the empty text when none shows up in time. The
    // toolkit does not name its process on the window, so the title finds it: one
    // demonstration runs at a time.
    std::string window()
    {
        for (int i = 0; i < 200 && wait(0) == -1; i++) {
            std::string id = capture(
                "xdotool search --name '^OpenGL Vitrel example \\(using formula 4\\)$' 2>/dev/null");
            if (!id.empty())
                return id.substr(0, id.find('\n'));
            pause(0.05);
        }
        return "";
    }

    // Gives the window the keyboard and presses a key there.
    void press(const std::string& windowId, const std::string& key)
    {
        std::system(("xdotool windowfocus --sync " + windowId + " key " + key).c_str());
    }

    std::string out() const { return readFile(outPath); }
    std::string err() const { return readFile(errPath); }

    pid_t pid = -1;

private:
    static const int notFinished = -100;
    TempDir logs;
    std::string outPath;
    std::string errPath;
    int status = notFinished;
};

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
        ::unlink((root.path() + "/" + relative).c_str());
    }

private:
    TempDir root;
};

TEST(DemoGlTest, RefusesADriverWithoutGlslOrCubeMaps)
{
    struct Case {
        const char* override;
        const char* message;
    };
    const Case cases[] = {
        {"-GL_ARB_fragment_shader", "GLSL not supported.\n"},
        {"-GL_ARB_texture_cube_map", "ARB_texture_cube_map NOT supported.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.override);
        DemoProcess demo(runDirectory, {std::string("MESA_EXTENSION_OVERRIDE=") + c.override});
        EXPECT_EQ(demo.wait(30), 1);
        EXPECT_EQ(withoutDriverWarnings(demo.out()), c.message);
        EXPECT_EQ(demo.err(), "");
    }
}

TEST(DemoGlTest, ShadersThatDoNotLoadEndWithTheLog)
{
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
        DemoProcess demo(run.path(), {});
        EXPECT_EQ(demo.wait(30), 2);
        std::string out = demo.out();
        EXPECT_EQ(out.rfind("Error loading shaders:\nLoading vertex shader\n", 0), 0u) << out;
        EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        EXPECT_EQ(out.find(c.notLogged), std::string::npos) << out;
        EXPECT_EQ(out.back(), '\n');
    }
}

TEST(DemoGlTest, MissingFaceOrShaderFileDoesNotStopIt)
{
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
        DemoProcess demo(run.path(), {});
        std::string window = demo.window();
        ASSERT_NE(window, "") << demo.out() << demo.err();
        pause(1.0);
        EXPECT_EQ(demo.wait(0), -1) << "still running";
        demo.press(window, c.quitKey);
        EXPECT_EQ(demo.wait(30), 0);
        EXPECT_EQ(demo.out(), "");
        EXPECT_EQ(demo.err(), c.expectedErr);
    }
}

// A picture read back from a window: rows from the top, three bytes per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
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

// Reads the window's pixels through ImageMagick as a binary PPM.
Picture grab(const std::string& window)
{
    Picture picture;
    std::string ppm = capture("import -window " + window + " -depth 8 ppm:- 2>/dev/null");
    int maxValue = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maxValue,
                    &consumed) != 3 || maxValue != 255)
        return Picture();
    size_t size = static_cast<size_t>(picture.width) * picture.height * 3;
    if (ppm.size() < consumed + 1 + size)
        return Picture();
    picture.rgb.assign(ppm.begin() + consumed + 1, ppm.begin() + consumed + 1 + size);
    return picture;
}

TEST(DemoGlTest, EachKeyShowsItsSolidInTheEnvironmentsColours)
{
    DemoProcess demo(runDirectory, {});
    std::string window = demo.window();
    ASSERT_NE(window, "") << demo.out() << demo.err();
    // Without a window manager the toolkit places the window one pixel off the screen; the
    // screen's pixels are what can be read back.
    std::system(("xdotool windowmove --sync " + window + " 20 20").c_str());
    pause(0.5);

    const char* const solids[9] = {"teapot", "sphere", "cube", "cone", "torus", "dodecahedron",
                                   "octahedron", "tetrahedron", "icosahedron"};
    std::vector<Picture> pictures;
    for (int key = 0; key < 9; key++) {
        SCOPED_TRACE(solids[key]);
        demo.press(window, std::to_string(key));
        pause(0.4);
        Picture picture = grab(window);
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
        pictures.push_back(picture);
    }

    // Each solid fits inside, or contains, the unit sphere around the point it turns about,
    // whatever the angle, so its outline is smaller or larger than the sphere's.
    int sphere = pictures[1].coverage();
    for (int inside : {2, 6, 7, 8})
        EXPECT_LT(pictures[inside].coverage(), sphere) << solids[inside];
    EXPECT_GT(pictures[5].coverage(), sphere) << "the dodecahedron reaches past the sphere";
    for (int key = 1; key < 9; key++)
        EXPECT_NE(pictures[key].rgb, pictures[key - 1].rgb) << solids[key];

    demo.press(window, "Escape");
    EXPECT_EQ(demo.wait(30), 0);
    EXPECT_EQ(demo.out(), "");
    EXPECT_EQ(demo.err(), "");
}

} // namespace
