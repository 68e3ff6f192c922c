// What the framework's compatibility-context paths call of desktop OpenGL and GLU, which
// WebGL does not have. A WebGL 2 context is an ES context, so the framework never takes those
// paths there (texture uploads go through texture/uploads/'s ES path); these definitions only
// let the program link, and do nothing. gluErrorString alone is reached, for the words of a
// GL error.

#include <GL/gl.h>
#include <GL/glu.h>

extern "C" {

void glTexImage1D(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)
{
}

void glGetTexLevelParameteriv(GLenum, GLint, GLenum, GLint* params)
{
    if (params)
        *params = 0;
}

GLint gluBuild1DMipmaps(GLenum, GLint, GLsizei, GLenum, GLenum, const void*)
{
    return GLU_INVALID_OPERATION;
}

GLint gluBuild2DMipmaps(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)
{
    return GLU_INVALID_OPERATION;
}

// The words GLU gives the error codes of an ES 3.0 context; null for any other code.
const GLubyte* gluErrorString(GLenum code)
{
    const char* words = nullptr;
    switch (code) {
    case GL_NO_ERROR: words = "no error"; break;
    case GL_INVALID_ENUM: words = "invalid enumerant"; break;
    case GL_INVALID_VALUE: words = "invalid value"; break;
    case GL_INVALID_OPERATION: words = "invalid operation"; break;
    case GL_OUT_OF_MEMORY: words = "out of memory"; break;
    case 0x0506: words = "invalid framebuffer operation"; break;
    default: break;
    }
    return reinterpret_cast<const GLubyte*>(words);
}

} // extern "C"
