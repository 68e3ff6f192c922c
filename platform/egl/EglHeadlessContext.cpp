#include "platform/HeadlessContext.h"

#include "core/Error.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <utility>

namespace vitrel {
namespace platform {

namespace {

// Tells whether name stands as a whole word in the space-separated list.
bool hasWord(const char* list, const char* name)
{
    if (!list)
        return false;
    size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// Returns the surfaceless display, initialised, or EGL_NO_DISPLAY with the reason set.
EGLDisplay openSurfacelessDisplay()
{
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasWord(clientExtensions, "EGL_MESA_platform_surfaceless") ||
        !hasWord(clientExtensions, "EGL_EXT_platform_base")) {
        setError("HeadlessContext: EGL offers no surfaceless platform "
                 "(EGL_MESA_platform_surfaceless)");
        return EGL_NO_DISPLAY;
    }
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay
                             ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                  EGL_DEFAULT_DISPLAY, nullptr)
                             : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY) {
        setError("HeadlessContext: EGL gave no surfaceless display");
        return EGL_NO_DISPLAY;
    }
    // Initialising a display that is already initialised changes nothing, so several
    // contexts share it; it is never terminated, as that would end the others' contexts.
    if (!eglInitialize(display, nullptr, nullptr)) {
        setError("HeadlessContext: the surfaceless display cannot be initialised "
                 "(EGL error 0x%04x)", eglGetError());
        return EGL_NO_DISPLAY;
    }
    return display;
}

// Returns a configuration that renders with the requested API, or null with the reason set.
EGLConfig chooseConfig(EGLDisplay display, HeadlessApi api)
{
    EGLint renderable = api == HeadlessApi::es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, 0,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                 EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
        setError("HeadlessContext: the surfaceless display has no configuration for %s",
                 api == HeadlessApi::es ? "OpenGL ES 3" : "OpenGL");
        return nullptr;
    }
    return config;
}

// Creates the context with the request's version, profile and flags, or null with the
// reason set.
EGLContext createContext(EGLDisplay display, EGLConfig config, const HeadlessContextRequest& r)
{
    EGLint flags = r.debug ? EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR : 0;
    if (r.api == HeadlessApi::glCore && r.forwardCompatible)
        flags |= EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR;
    EGLint attributes[16];
    int n = 0;
    attributes[n++] = EGL_CONTEXT_MAJOR_VERSION_KHR;
    attributes[n++] = r.majorVersion;
    attributes[n++] = EGL_CONTEXT_MINOR_VERSION_KHR;
    attributes[n++] = r.minorVersion;
    if (r.api != HeadlessApi::es) {
        attributes[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR;
        attributes[n++] = r.api == HeadlessApi::glCore
                              ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR
                              : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT_KHR;
    }
    attributes[n++] = EGL_CONTEXT_FLAGS_KHR;
    attributes[n++] = flags;
    attributes[n++] = EGL_NONE;
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        const char* apiName = r.api == HeadlessApi::es ? "OpenGL ES"
                              : r.api == HeadlessApi::glCore ? "OpenGL core"
                                                             : "OpenGL compatibility";
        setError("HeadlessContext: the driver refused an %s %d.%d context (EGL error 0x%04x)",
                 apiName, r.majorVersion, r.minorVersion, eglGetError());
    }
    return context;
}

} // namespace

HeadlessContext::~HeadlessContext()
{
    destroy();
}

HeadlessContext::HeadlessContext(HeadlessContext&& other) noexcept
    : display(std::exchange(other.display, nullptr)),
      context(std::exchange(other.context, nullptr)), api(other.api)
{
}

HeadlessContext& HeadlessContext::operator=(HeadlessContext&& other) noexcept
{
    if (this != &other) {
        destroy();
        display = std::exchange(other.display, nullptr);
        context = std::exchange(other.context, nullptr);
        api = other.api;
    }
    return *this;
}

bool HeadlessContext::create(const HeadlessContextRequest& request)
{
    destroy();
    EGLenum eglApi = request.api == HeadlessApi::es ? EGL_OPENGL_ES_API : EGL_OPENGL_API;
    EGLDisplay eglDisplay = openSurfacelessDisplay();
    if (eglDisplay == EGL_NO_DISPLAY)
        return false;
    if (!hasWord(eglQueryString(eglDisplay, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        setError("HeadlessContext: the display cannot make a context current without a "
                 "surface (EGL_KHR_surfaceless_context)");
        return false;
    }
    if (!eglBindAPI(eglApi)) {
        setError("HeadlessContext: EGL does not offer the API (EGL error 0x%04x)", eglGetError());
        return false;
    }
    EGLConfig config = chooseConfig(eglDisplay, request.api);
    if (!config)
        return false;
    EGLContext eglContext = createContext(eglDisplay, config, request);
    if (eglContext == EGL_NO_CONTEXT)
        return false;
    display = eglDisplay;
    context = eglContext;
    api = eglApi;
    if (!makeCurrent()) {
        destroy();
        return false;
    }
    return true;
}

bool HeadlessContext::makeCurrent()
{
    if (!context) {
        setError("HeadlessContext: there is no context to make current");
        return false;
    }
    // The bound API is the thread's own state: another thread, or a context of the other API
    // made current since, may have changed it.
    eglBindAPI(api);
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        setError("HeadlessContext: the context cannot be made current (EGL error 0x%04x)",
                 eglGetError());
        return false;
    }
    return true;
}

void HeadlessContext::destroy()
{
    if (!context)
        return;
    eglBindAPI(api);
    if (eglGetCurrentContext() == context)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    context = nullptr;
    display = nullptr;
}

} // namespace platform
} // namespace vitrel
