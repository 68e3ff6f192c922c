// vitrel-view: shows image files as textures that the framework created, in a GLUT window of a
// 3.3 core-profile context, with keys for the file, level, face, channels and zoom; or, with
// --headless OUT.png, draws the first view into a framebuffer object of a headless context and
// writes it as a PNG file. A program of its own, apart from vitrel-image, so that the tool's
// file commands never load the GL's libraries.

#include "ViewScene.h"

#include "core/Error.h"
#include "core/Version.h"
#include "ext/EntryPoints.h"
#include "platform/HeadlessContext.h"
#include "texture/ImageWriter.h"

#include <GL/freeglut.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vitrel::view::Channels;
using vitrel::view::ViewedFile;
using vitrel::view::ViewScene;
using vitrel::view::ViewState;

// Has to be kept in step with key(), the options read in main() and the exit codes below.
const char* const helpText =
    "usage: vitrel-view [--headless OUT.png] NAME...\n"
    "       vitrel-view --help | --version\n"
    "\n"
    "Shows each image NAME as the texture the vitrel framework creates from it (a 2D texture\n"
    "with its mipmaps, or a cube map from a DDS cube-map file), texel for texel, the right way\n"
    "up, over a checkerboard that shows alpha.\n"
    "\n"
    "Keys:\n"
    "  n, space     the next file            p, backspace  the previous file\n"
    "  .            the next level           ,             the previous level\n"
    "  f            the next face            F             the previous face\n"
    "  r, g, b, a   that channel alone, as grey\n"
    "  c            colour over the checkerboard by alpha   o  colour, opaque\n"
    "  +            zoom in                  -             zoom out\n"
    "  q, Esc       quit\n"
    "The window's title holds the file, the level, face and size shown, the channels and what\n"
    "the decoder found.\n"
    "\n"
    "Options:\n"
    "  --headless OUT.png  draws the first view (level 0, face +X, colour, zoom 1) at the\n"
    "                      size of the first image into a framebuffer object of a headless\n"
    "                      context (no window, no display) and writes it as an RGB PNG file\n"
    "  -h, --help          prints this text\n"
    "  --version           prints the version\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  no NAME can be loaded, no GL context or the picture cannot be written\n"
    "  2  a wrong command line\n";

const int exitFailed = 1;
const int exitUsage = 2;

// GLUT callbacks take no argument for user data, so the viewer's state is kept here, where
// display() and key() can reach it.
std::vector<std::string> names;
// Holds just the files that loaded, so it can be shorter than names. The functions that index it
// with current rely on it not being empty, which loadFiles() reports.
std::vector<ViewedFile> files;
size_t current = 0;
ViewState state;
// Its destructor runs after main() has returned, when it must find nothing left to delete.
ViewScene scene;

// Leaving out a default label lets compilers warn when an enumerator is added without a name; the
// empty string covers values outside the enumeration.
const char* channelName(Channels channels)
{
    switch (channels) {
    case Channels::colour: return "colour";
    case Channels::opaque: return "colour, opaque";
    case Channels::red: return "red";
    case Channels::green: return "green";
    case Channels::blue: return "blue";
    case Channels::alpha: return "alpha";
    }
    return "";
}

// Loads every name; those that fail are said and left out. False when none loads.
bool loadFiles()
{
    for (const std::string& name : names) {
        ViewedFile file;
        if (vitrel::view::loadViewedFile(name, file))
            files.push_back(file);
        else
            std::fprintf(stderr, "vitrel-view: %s\n", vitrel::lastError());  // names the file
    }
    return !files.empty();
}

// Joins what the view shows, for example "vitrel-view: a.png (1 of 2): L1 32x16, red, zoom 2" for
// a 64 x 32 image at level 1. The face appears for cube maps only, and the zoom only above 1.
std::string title()
{
    const ViewedFile& file = files[current];
    std::string text = "vitrel-view: " + file.name + " (" + std::to_string(current + 1) +
                       " of " + std::to_string(files.size()) + "): L" +
                       std::to_string(state.level) + " ";
    if (file.cubeMap)
        text += std::string(vitrel::view::faceName(state.face)) + " ";
    text += std::to_string(vitrel::view::levelSide(file.width, state.level)) + "x" +
            std::to_string(vitrel::view::levelSide(file.height, state.level)) + ", " +
            channelName(state.channels);
    if (state.zoom > 1)
        text += ", zoom " + std::to_string(state.zoom);
    if (!file.description.empty())
        text += " (" + file.description + ")";
    return text;
}

void display()
{
    // Takes the window's real size, not the image's: the user may have resized it, and fitWindow()
    // limits it. The shader fills what lies beyond the picture with the background colour.
    scene.draw(files[current], state, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    glutSwapBuffers();
}

// Sizes the window to the level shown at the zoom, within what a screen holds.
void fitWindow()
{
    const ViewedFile& file = files[current];
    int width = vitrel::view::levelSide(file.width, state.level) * state.zoom;
    int height = vitrel::view::levelSide(file.height, state.level) * state.zoom;
    // A 16-pixel side at zoom 1 still gets 256, and 300 at zoom 8, which is 2400, is cut to 2048.
    // The picture keeps its zoom, so the part that does not fit is not shown.
    width = width < 256 ? 256 : width > 2048 ? 2048 : width;
    height = height < 256 ? 256 : height > 2048 ? 2048 : height;
    glutReshapeWindow(width, height);
    glutSetWindowTitle(title().c_str());
    // Asked for explicitly because a change of channel or face can leave the window size as it
    // was, and then no resize would bring a redraw.
    glutPostRedisplay();
}

// Steps a value by delta within 0 to count - 1, wrapping around.
int step(int value, int delta, int count)
{
    // The % operator keeps the sign of its left side, hence the second round: stepping 0 by -1
    // among 3 gives -1, then 2, then 2. A count of 0 gives 0 instead of a division by zero.
    return count > 0 ? ((value + delta) % count + count) % count : 0;
}

// Each handled key changes the shared state, which is then made valid for the current file before
// fitWindow() resizes, retitles and redraws. Quitting and unknown keys return early and redraw
// nothing.
void key(unsigned char k, int, int)
{
    // Names the file shown before the key. The n and p cases move current, so the checks after the
    // switch index files again.
    const ViewedFile& file = files[current];
    const int count = static_cast<int>(files.size());
    switch (k) {
    case 'q': case 'Q': case 27: glutLeaveMainLoop(); return;
    case 'n': case ' ': current = step(static_cast<int>(current), 1, count); state.level = 0; break;
    case 'p': case 8: current = step(static_cast<int>(current), -1, count); state.level = 0; break;
    case '.': state.level = step(state.level, 1, file.levels); break;
    case ',': state.level = step(state.level, -1, file.levels); break;
    case 'f': state.face = step(state.face, 1, file.cubeMap ? 6 : 1); break;
    case 'F': state.face = step(state.face, -1, file.cubeMap ? 6 : 1); break;
    case 'r': state.channels = Channels::red; break;
    case 'g': state.channels = Channels::green; break;
    case 'b': state.channels = Channels::blue; break;
    case 'a': state.channels = Channels::alpha; break;
    case 'c': state.channels = Channels::colour; break;
    case 'o': state.channels = Channels::opaque; break;
    // Doubling and halving keep the zoom a power of two from 1 to 32. It must not reach 0, because
    // the shader divides by it.
    case '+': case '=': state.zoom = state.zoom < 32 ? state.zoom * 2 : 32; break;
    case '-': state.zoom = state.zoom > 1 ? state.zoom / 2 : 1; break;
    default: return;
    }
    // A face chosen on one cube map carries over to the next cube map, but a 2D texture has only
    // face 0.
    if (!files[current].cubeMap)
        state.face = 0;
    if (state.level >= files[current].levels)
        state.level = 0;
    fitWindow();
}

// The order matters: the context settings must precede glutCreateWindow(), which makes the context
// current, and the extension entry points, the program and the textures need that context. The
// callbacks are set once files is known to hold something to show.
int runWindow(int argc, char** argv)
{
    // May remove arguments from argv, which does not matter here because main() has already copied
    // the names.
    glutInit(&argc, argv);
    glutInitContextVersion(3, 3);
    glutInitContextProfile(GLUT_CORE_PROFILE);
    glutInitContextFlags(GLUT_FORWARD_COMPATIBLE);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowSize(256, 256);
    glutCreateWindow("vitrel-view");
    // Without this, closing the window would end the process inside glutMainLoop() instead of
    // returning here.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    vitrel::initExtensions();
    if (!scene.create()) {
        std::fprintf(stderr, "%s\n", vitrel::lastError());
        return exitFailed;
    }
    if (!loadFiles())
        return exitFailed;
    glutDisplayFunc(display);
    glutKeyboardFunc(key);
    fitWindow();
    glutMainLoop();
    scene.destroy();
    return 0;
}

// Draws the first view at the first image's size into a framebuffer object and writes it.
int drawHeadless(const char* out)
{
    using namespace vitrel;  // the GL entry points of the table
    // The first file that loaded, which need not be the first name given. No key has touched state
    // in this mode, so it still holds its defaults: level 0, face 0, colour, zoom 1.
    const ViewedFile& file = files[0];
    GLuint framebuffer = 0;
    GLuint colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, file.width, file.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Failures are noted here rather than returned at once, so that the clean-up at the end runs
    // on each path.
    int status = 0;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "vitrel-view: no framebuffer object of %d x %d\n", file.width,
                     file.height);
        status = exitFailed;
    } else {
        scene.draw(file, state, file.width, file.height);
        // The cast makes the whole product a size_t, so a large image does not overflow int.
        std::vector<unsigned char> rgba(static_cast<size_t>(file.width) * file.height * 4);
        // Keeps the rows tightly packed, as the loop below assumes, whatever alignment was set
        // before.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, file.width, file.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Drops alpha in place. Each write lands at or before the byte it reads, so no unread byte
        // is lost: pixel 1 moves from bytes 4 to 6 to bytes 3 to 5. The vector keeps its size, but
        // only its first three quarters are used afterwards.
        for (size_t i = 0; i < rgba.size() / 4; i++) {
            for (int c = 0; c < 3; c++)
                rgba[i * 3 + c] = rgba[i * 4 + c];
        }
        vitrel::PixelRows rows;
        rows.pixels = rgba.data();
        rows.width = file.width;
        rows.height = file.height;
        rows.components = 3;
        // glReadPixels() delivers the bottom row first; the writer has to know this or the picture
        // would be upside down.
        rows.order = vitrel::RowOrder::bottomFirst;
        if (!vitrel::writeImageFile(out, rows, vitrel::ImageFileFormat::png)) {
            std::fprintf(stderr, "vitrel-view: %s\n", vitrel::lastError());
            status = exitFailed;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &framebuffer);
    return status;
}

// The context is a local object, so the textures and the program are deleted before it goes out of
// scope. The status starts as failed and changes only when drawHeadless() has run. Names that fail
// to load are reported but do not make the run fail while another one loads.
int runHeadless(const char* out)
{
    vitrel::platform::HeadlessContextRequest request;
    request.api = vitrel::platform::HeadlessApi::glCore;
    request.majorVersion = 3;
    request.minorVersion = 3;
    request.debug = false;
    request.forwardCompatible = true;
    vitrel::platform::HeadlessContext context;
    if (!context.create(request)) {
        std::fprintf(stderr, "vitrel-view: no headless context: %s\n", vitrel::lastError());
        return exitFailed;
    }
    vitrel::initExtensions();
    int status = exitFailed;
    if (!scene.create())
        std::fprintf(stderr, "%s\n", vitrel::lastError());
    else if (loadFiles())
        status = drawHeadless(out);
    for (ViewedFile& file : files)
        glDeleteTextures(1, &file.texture);
    scene.destroy();
    return status;
}

// Returns the exit status so that main() can report and leave in one statement.
int usageError(const std::string& reason)
{
    std::fprintf(stderr, "vitrel-view: %s\nusage: vitrel-view [--headless OUT.png] NAME...; "
                 "vitrel-view --help tells more\n", reason.c_str());
    return exitUsage;
}

} // namespace

// Options come before the names, and the first argument without a leading dash ends them. With
// "--headless out.png a.dds", at goes from 1 to 2 for the value and to 3 for the first name. Help
// and version return at once, whatever follows them.
int main(int argc, char** argv)
{
    const char* headless = nullptr;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "-", 1) == 0; at++) {
        const std::string option = argv[at];
        // Lets a name that begins with a dash be given after it.
        if (option == "--") {
            at++;
            break;
        }
        if (option == "-h" || option == "--help") {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("vitrel-view %s\n", VITREL_VERSION_STRING);
            return 0;
        }
        if (option != "--headless")
            return usageError("unknown option '" + option + "'");
        if (at + 1 >= argc)
            return usageError("--headless needs OUT.png");
        // Takes the next argument whatever it looks like, and steps past it so that it is not read
        // as a name. If the option is repeated, the last value counts.
        headless = argv[++at];
    }
    names.assign(argv + at, argv + argc);
    if (names.empty())
        return usageError("no NAME given");
    return headless ? runHeadless(headless) : runWindow(argc, argv);
}
