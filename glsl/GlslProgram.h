#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace vitrel {

class Data;
class Matrix3D;
class Matrix4D;
class Vector2D;
class Vector3D;
class Vector4D;

// One GLSL program object of the ARB shader-object extensions with at most one vertex and one
// fragment shader, and the readable log of loading them. Loads sources from files (found
// through getFile) or from Data buffers, compiles, links, binds, sets and reads uniforms and
// attributes; the class-level operations test for GLSL and read its limits. In a core-profile
// or OpenGL ES context, which lack the ARB shader-object calls, every call goes to the GL 2.0
// function of the same meaning (glCreateShader, glCreateProgram, glGetShaderInfoLog, ...);
// handles, log, messages and results are the same.
//
// Ownership: the object owns its program and shader objects and deletes them in clear() and
// in its destructor. It is constructed without any GL call, so a process-wide instance may
// exist before a context does. Every GL call newer than 1.1 goes through the extension table
// (initExtensions must have run); an entry point that is empty is never called: the
// operation then does nothing and answers false, -1 or (0, 0, 0, 0), and a load records
// "GLSL entry points not loaded" as its error. A null name has no location. Release makes no
// GL call at all when no context is current any more.
class GlslProgram {
public:
    GlslProgram() = default;
    ~GlslProgram();

    GlslProgram(const GlslProgram&) = delete;
    GlslProgram& operator=(const GlslProgram&) = delete;

    // Loads the two named shader files through getFile, compiles them and links the program.
    // A file that is missing or empty leaves its stage out (the log says so) and the rest goes
    // on. Returns true when the program linked.
    bool loadShaders(const char* vertexFileName, const char* fragmentFileName);

    // Compiles the two sources and links the program; a null buffer leaves its stage out, and
    // a buffer with no bytes does too, logged as "Error loading vertex shader" (or fragment).
    // The buffers stay the caller's. The program object is created by the first load and
    // kept by later ones, which attach their shaders beside the earlier ones: loading another
    // pair takes a clear() first. Returns true when the program linked; false at once after a
    // GL error (recorded in getGlError), a failed compile or a failed link (logged).
    bool loadShaders(Data* vertexSource, Data* fragmentSource);

    // Hands the whole of source to the shader object and compiles it, appending the compile
    // log. Returns true when it compiled.
    bool loadShader(GLhandleARB shader, Data* source);

    // Reads one GL error; true when there was none, else records its text in getGlError().
    bool checkGlError();

    // Appends the driver's info log of object to the log (nothing when it is empty).
    void loadLog(GLhandleARB object);

    // Makes the program current.
    void bind();

    // Makes no program current: back to fixed-function processing.
    void unbind();

    // Deletes the program and its shader objects and resets the handles and isOk; the log and
    // the error text stay.
    void clear();

    // Returns a copy of the loading log: every step's message and every info log, in order.
    std::string getLog() const { return log; }

    // Returns the text of the last GL error that checkGlError found, empty before any.
    const std::string& getGlError() const { return glError; }

    // Tells whether the latest load linked.
    bool isOk() const { return ok; }

    // The GL handles, 0 where there is none.
    GLhandleARB getProgram() const { return program; }
    GLhandleARB getVertexShader() const { return vertexShader; }
    GLhandleARB getFragmentShader() const { return fragmentShader; }

    // Sets a uniform of the current program by name; false, with no further GL call, when the
    // name has no location in this program. The program must be current (bind) first.
    bool setUniformVector(const char* name, const Vector4D& value);
    bool setUniformVector(const char* name, const Vector3D& value);
    bool setUniformVector(const char* name, const Vector2D& value);
    bool setUniformFloat(const char* name, float value);
    bool setUniformInt(const char* name, int value);
    bool setUniformMatrix(const char* name, const Matrix4D& value);
    bool setUniformMatrix(const char* name, const float* value);  // 16 floats, column by column
    bool setUniformMatrix(const char* name, const Matrix3D& value);

    // Points a sampler uniform at a texture unit; false when the name has no location.
    bool setTexture(const char* name, int unit);

    // Sets a uniform of the current program at a location found before; true, whatever the
    // GL makes of the location.
    bool setUniformVector(int location, const Vector4D& value);
    bool setUniformVector(int location, const Vector3D& value);
    bool setUniformVector(int location, const Vector2D& value);
    bool setUniformFloat(int location, float value);
    bool setUniformInt(int location, int value);

    // Points a sampler at a texture unit; false, with no GL call, for a negative location.
    bool setTexture(int location, int unit);

    // Returns the location of a uniform in this program, -1 when it has none.
    int getUniformLocation(const char* name);

    // Returns the first four components of a uniform of this program, (0, 0, 0, 0) when the
    // name has no location; components the uniform lacks are 0. A matrix uniform gives its
    // first four floats in column order (a mat4: its first column).
    Vector4D getUniformVector(const char* name);

    // Binds a generic attribute index to a name; takes effect at the next link. Returns true.
    bool bindAttributeTo(int index, const char* name);

    // Sets the current value of an attribute by name; false when the name has no location.
    bool setAttribute(const char* name, const Vector4D& value);

    // Sets the current value of the attribute at index; returns true.
    bool setAttribute(int index, const Vector4D& value);

    // Returns the index of an attribute in this program, -1 when it has none.
    int getAttribLocation(const char* name);

    // Returns the current value of an attribute, (0, 0, 0, 0) when the name has no location.
    Vector4D getAttribute(const char* name);
    Vector4D getAttribute(int index);

    // Tells whether the driver offers GLSL: GL_ARB_shading_language_100, GL_ARB_shader_objects,
    // GL_ARB_vertex_shader and GL_ARB_fragment_shader, asked in this order until one is absent;
    // always in a core-profile or ES context, where GLSL is part of the GL.
    static bool isSupported();

    // Returns the driver's GLSL version text, or "1.051" when the query raises a GL error (an
    // error already pending does too) or gives no text.
    static std::string version();

    // The driver's GLSL limits, each one glGetIntegerv query; 0 when the driver rejects it.
    static int maxVertexUniformComponents();
    static int maxVertexAttribs();
    static int maxFragmentTextureUnits();
    static int maxVertexTextureUnits();
    static int maxCombinedTextureUnits();
    static int maxVaryingFloats();
    static int maxFragmentUniformComponents();
    static int maxTextureCoords();  // 0 in core and ES contexts, which have no such sets

private:
    // Compiles one stage and attaches it: the shared part of the vertex and fragment steps.
    bool loadStage(GLenum type, GLhandleARB& shader, const char* message, Data* source);

    GLhandleARB program = 0;
    GLhandleARB vertexShader = 0;
    GLhandleARB fragmentShader = 0;
    bool ok = false;
    std::string glError;
    std::string log;
};

} // namespace vitrel
