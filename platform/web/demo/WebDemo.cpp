// The demonstration in a browser: the ES rendition's scene (app/) drawn into the page's canvas
// through a WebGL 2 context, each frame from the browser's animation loop, the keys from the
// page's key events. The page (index.html) fetches pack.zip, hands it over with
// vitrelWebAddPack and then runs main with the query's --solid and --time.
//
// What the page is told comes as lines on standard output, which it shows and a test reads:
// "GL_VERSION: ...", "pack.zip gave NAME (N bytes)", "First frame drawn.", "Solid N.",
// "Stopped by key K.", or the reason the program could not start.

#include "app/Demo.h"

#include "core/Error.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/ZipSource.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <memory>

namespace vitrel {
namespace demo {
namespace {

const char canvasSelector[] = "#canvas";
double startMilliseconds = 0;
bool firstFrameDrawn = false;

// Makes a WebGL 2 context for the canvas, with a depth buffer, and makes it current. The
// drawing buffer is kept after each frame so that the page's picture of the canvas is the
// frame last drawn.
bool makeContext()
{
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.depth = EM_TRUE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_TRUE;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context(canvasSelector, &attributes);
    if (context <= 0) {
        std::printf("No WebGL 2 context (%d).\n", static_cast<int>(context));
        return false;
    }
    emscripten_set_canvas_element_size(canvasSelector, windowWidth, windowHeight);
    return emscripten_webgl_make_context_current(context) == EMSCRIPTEN_RESULT_SUCCESS;
}

// Says which of the files the program reads came out of the pack: they are in no file system
// of the page, so the lookup could only have found them in the registered ZIP.
void reportPackFile(const char* name)
{
    if (fileExists(name))
        return;
    std::unique_ptr<Data> data(getFile(name));
    if (data && data->isOk())
        std::printf("pack.zip gave %s (%d bytes)\n", name, data->getLength());
}

void frame()
{
    double now = emscripten_get_now();
    setAngles(options.fixedTime ? options.timeMilliseconds
                                : static_cast<int>(now - startMilliseconds));
    drawModernFrame(windowWidth, windowHeight);
    if (!firstFrameDrawn) {
        firstFrameDrawn = true;
        std::printf("First frame drawn.\n");
    }
}

// The key a key event stands for as the desktop program's keyboard handler gets it, or 0.
unsigned char keyOf(const EmscriptenKeyboardEvent& event)
{
    if (std::strcmp(event.key, "Escape") == 0)
        return 27;
    if (std::strlen(event.key) == 1)
        return static_cast<unsigned char>(event.key[0]);
    return 0;
}

EM_BOOL onKey(int, const EmscriptenKeyboardEvent* event, void*)
{
    unsigned char key = keyOf(*event);
    if (key == 0)
        return EM_FALSE;
    int before = solid;
    if (!chooseSolid(key)) {
        emscripten_cancel_main_loop();
        std::printf("Stopped by key %s.\n", key == 27 ? "Esc" : event->key);
        return EM_TRUE;
    }
    if (solid != before)
        std::printf("Solid %d.\n", solid);
    return EM_TRUE;
}

} // namespace
} // namespace demo
} // namespace vitrel

extern "C" {

// Registers the archive the page fetched, as the first source after the (empty) file system.
// The block stays the program's until the page is closed.
EMSCRIPTEN_KEEPALIVE int vitrelWebAddPack(void* block, int size)
{
    return vitrel::addZipSource(block, static_cast<std::size_t>(size), "pack.zip") ? 1 : 0;
}

} // extern "C"

// Takes --solid and --time as the desktop program does, readies the WebGL 2 context and hands
// the frames to the browser. Returns (the page goes on drawing) or gives the exit status of a
// failure, after its message.
int main(int argc, char** argv)
{
    using namespace vitrel::demo;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::printf("vitrel-web: %s\n", error.c_str());
        return usageStatus;
    }
    options.gl = GlMode::es;
    solid = options.solid;
    if (!makeContext())
        return 1;
    std::printf("GL_VERSION: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    int status = prepareModern();
    if (status != 0)
        return status;
    reportPackFile(esVertexShaderFile);
    reportPackFile(esFragmentShaderFile);
    reportPackFile(cubeMapFaces[0]);
    if (!cubeMap)
        std::printf("No environment cube map: %s\n", vitrel::lastError());
    glViewport(0, 0, windowWidth, windowHeight);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    startMilliseconds = emscripten_get_now();
    // The program's state outlives main: the loop goes on after it returns.
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
