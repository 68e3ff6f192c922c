#pragma once

namespace vitrel {

// What kind of GL context is current: which API, which version, which profile. Learnt from
// the context itself (GL_VERSION, GL_CONTEXT_PROFILE_MASK, GL_CONTEXT_FLAGS) once per context
// and kept until another context is made current. Texture creation, the extension queries
// and GLSL programs each branch on it in one place: a compatibility context gets the calls of
// GL 1.x and 2.x with the ARB extensions, a core-profile or OpenGL ES context the calls those
// contexts have.
struct ContextInfo {
    bool es = false;                 // OpenGL ES ("OpenGL ES" opens GL_VERSION)
    int majorVersion = 0;            // 0 when no context is current
    int minorVersion = 0;
    bool core = false;               // desktop core profile
    bool forwardCompatible = false;  // desktop, deprecated features removed
    bool webgl = false;              // ES in a browser ("(WebGL" in GL_VERSION): no swizzles

    // Tells whether the context lacks the fixed-function and deprecated parts of the GL
    // (luminance and alpha formats, GLU's mipmaps, GL_GENERATE_MIPMAP, enables of texture
    // targets, glGetString(GL_EXTENSIONS)), so the framework takes the core paths.
    bool modern() const { return es || core || forwardCompatible; }

    // Tells whether the version is at least major.minor.
    bool atLeast(int major, int minor) const
    {
        return majorVersion > major || (majorVersion == major && minorVersion >= minor);
    }
};

// Returns the record of the calling thread's current context, learnt on the first call for
// that context; with no context current, a record of version 0 (not modern). Loads the entry
// points first. The returned record stays valid until the next call.
const ContextInfo& currentContextInfo();

// Forgets what was learnt, so that the next question learns the current context afresh. The
// record is keyed on the window system's handle of the context, and a context made after
// another was destroyed may be handed the same handle: a program that destroys a context and
// makes one of another kind calls this in between.
void forgetContextInfo();

// Returns a number that changes whenever a record is learnt afresh, so that what is derived
// from one (the joined extension string) knows when to derive it again.
unsigned contextInfoGeneration();

} // namespace vitrel
