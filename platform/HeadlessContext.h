#pragma once

// A GL context that needs no window and no display server: on Linux an EGL context on Mesa's
// surfaceless platform (platform/egl/), made current with no surface at all, so everything it
// draws goes into framebuffer objects. Platforms without such contexts (Windows) refuse to
// create one, saying so in lastError().

namespace vitrel {
namespace platform {

// Which API a headless context speaks.
enum class HeadlessApi {
    glCore,           // desktop OpenGL, core profile
    glCompatibility,  // desktop OpenGL, compatibility profile
    es                // OpenGL ES
};

// What to ask the driver for: the API, the lowest version that will do, and the context flags.
struct HeadlessContextRequest {
    HeadlessApi api = HeadlessApi::glCore;
    int majorVersion = 4;
    int minorVersion = 5;
    bool debug = true;               // a debug context (KHR_debug messages are produced)
    bool forwardCompatible = false;  // desktop core contexts only: no deprecated features
};

// Owns one headless context and destroys it when it goes (letting go of it first where it is
// current on the calling thread). Movable, not copyable.
class HeadlessContext {
public:
    HeadlessContext() = default;
    ~HeadlessContext();
    HeadlessContext(HeadlessContext&& other) noexcept;
    HeadlessContext& operator=(HeadlessContext&& other) noexcept;
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    // Creates the context the request describes and makes it current on the calling thread,
    // replacing any context this object held. Returns false, with the reason in lastError()
    // ("HeadlessContext: ..."), when the platform or the driver cannot give one.
    bool create(const HeadlessContextRequest& request);

    // Makes the context current on the calling thread again; false when there is none or the
    // platform refused (the reason in lastError()).
    bool makeCurrent();

    // Lets go of the context on the calling thread if it is current there, and destroys it.
    // A context made afterwards may get the same handle: a program that then makes one of
    // another kind calls forgetContextInfo() (ext/ContextInfo.h) in between.
    void destroy();

    // Tells whether the object holds a context.
    bool isValid() const { return context != nullptr; }

private:
    void* display = nullptr;
    void* context = nullptr;
    unsigned api = 0;  // the platform's name of the API, bound again before each make-current
};

} // namespace platform
} // namespace vitrel
