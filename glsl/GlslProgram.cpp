#include "glsl/GlslProgram.h"

#include "core/Error.h"
#include "ext/ContextInfo.h"
#include "ext/EntryPoints.h"
#include "ext/Extensions.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "math/Matrix3D.h"
#include "math/Matrix4D.h"
#include "math/Vector2D.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"
#include "platform/Platform.h"

#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vitrel {

namespace {

// Info logs up to this size are fetched without touching the heap.
const int fixedLogSize = 2048;

// The most floats a read-back of one uniform location can write: a mat4.
const int maxUniformFloats = 16;

// The shader calls of the current context. A compatibility context gets the
// GL_ARB_shader_objects and GL_ARB_vertex_shader calls it always got; a core-profile or ES
// context, which lacks them, the GL 2.0 calls of the same meaning. Each helper asks the
// context record, which costs a comparison once the record is learnt.

bool coreShaders()
{
    return currentContextInfo().modern();
}

// Tells whether every entry point that loading needs is present.
bool loadingEntryPointsPresent()
{
    if (coreShaders())
        return glCreateProgram && glCreateShader && glShaderSource && glCompileShader &&
               glGetShaderiv && glGetShaderInfoLog && glGetProgramiv && glGetProgramInfoLog &&
               glAttachShader && glLinkProgram;
    return glCreateProgramObjectARB && glCreateShaderObjectARB && glShaderSourceARB &&
           glCompileShaderARB && glGetObjectParameterivARB && glGetInfoLogARB &&
           glAttachObjectARB && glLinkProgramARB;
}

// Tells whether the entry points that compiling one shader needs are present.
bool compilingEntryPointsPresent()
{
    if (coreShaders())
        return glShaderSource && glCompileShader && glGetShaderiv;
    return glShaderSourceARB && glCompileShaderARB && glGetObjectParameterivARB;
}

GLhandleARB createProgramObject()
{
    return coreShaders() ? glCreateProgram() : glCreateProgramObjectARB();
}

GLhandleARB createShaderObject(GLenum type)
{
    return coreShaders() ? glCreateShader(type) : glCreateShaderObjectARB(type);
}

void attachShader(GLhandleARB program, GLhandleARB shader)
{
    if (coreShaders())
        glAttachShader(program, shader);
    else
        glAttachObjectARB(program, shader);
}

void linkProgram(GLhandleARB program)
{
    if (coreShaders())
        glLinkProgram(program);
    else
        glLinkProgramARB(program);
}

void compileShader(GLhandleARB shader, const GLcharARB* text, GLint length)
{
    if (coreShaders()) {
        const GLchar* texts[1] = {text};
        glShaderSource(shader, 1, texts, &length);
        glCompileShader(shader);
    } else {
        glShaderSourceARB(shader, 1, &text, &length);
        glCompileShaderARB(shader);
    }
}

// Asks one parameter of a shader or (isProgram) a program object; the status and log-length
// names of both APIs have the same values.
void getObjectParameter(GLhandleARB object, bool isProgram, GLenum name, GLint* value)
{
    if (!coreShaders())
        glGetObjectParameterivARB(object, name, value);
    else if (isProgram)
        glGetProgramiv(object, name, value);
    else
        glGetShaderiv(object, name, value);
}

bool infoLogEntryPointsPresent()
{
    if (coreShaders())
        return glGetShaderiv && glGetProgramiv && glGetShaderInfoLog && glGetProgramInfoLog;
    return glGetObjectParameterivARB && glGetInfoLogARB;
}

void getInfoLog(GLhandleARB object, bool isProgram, GLsizei size, GLsizei* written,
                GLcharARB* buffer)
{
    if (!coreShaders())
        glGetInfoLogARB(object, size, written, buffer);
    else if (isProgram)
        glGetProgramInfoLog(object, size, written, buffer);
    else
        glGetShaderInfoLog(object, size, written, buffer);
}

// Returns the entry point of one call in the current context: the core one in core and ES
// contexts, the ARB one otherwise. The two have the same parameters.
template <typename Core, typename Arb>
Core pick(Core core, Arb arb)
{
    return coreShaders() ? core : reinterpret_cast<Core>(arb);
}

// Returns one integer limit of the driver; 0 when the driver stores nothing.
int queryLimit(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Turns a 4-float buffer into a vector.
Vector4D toVector(const GLfloat* values)
{
    return Vector4D(values[0], values[1], values[2], values[3]);
}

// Reads a file for one stage: null when it is missing or empty, with the reason logged.
Data* readStage(const char* fileName, const char* emptyMessage, std::string& log)
{
    Data* data = getFile(fileName);
    if (!data) {
        log += "Cannot open \"";
        log += fileName ? fileName : "";
        log += "\"";
        return nullptr;
    }
    if (!data->isOk() || data->atEnd()) {
        log += emptyMessage;
        delete data;
        return nullptr;
    }
    return data;
}

} // namespace

GlslProgram::~GlslProgram()
{
    clear();
}

bool GlslProgram::loadShaders(const char* vertexFileName, const char* fragmentFileName)
{
    ok = false;
    std::unique_ptr<Data> vertex(readStage(vertexFileName, "Error loading vertex shader", log));
    std::unique_ptr<Data> fragment(
        readStage(fragmentFileName, "Error loading fragment shader", log));
    return loadShaders(vertex.get(), fragment.get());
}

bool GlslProgram::loadShaders(Data* vertexSource, Data* fragmentSource)
{
    ok = false;
    if (!ensureEntryPoints()) {
        glError = lastError();
        return false;
    }
    if (!loadingEntryPointsPresent()) {
        glError = "GLSL entry points not loaded";
        setError("GLSL: the driver does not offer the shader entry points");
        return false;
    }

    if (program == 0)
        program = createProgramObject();
    if (!checkGlError())
        return false;

    if (!loadStage(GL_VERTEX_SHADER_ARB, vertexShader, "Loading vertex shader\n", vertexSource))
        return false;
    if (!loadStage(GL_FRAGMENT_SHADER_ARB, fragmentShader, "Loading fragment shader\n",
                   fragmentSource))
        return false;

    log += "Linking programs\n";
    linkProgram(program);
    if (!checkGlError())
        return false;

    GLint linked = 0;
    getObjectParameter(program, true, GL_OBJECT_LINK_STATUS_ARB, &linked);
    loadLog(program);
    if (linked == 0) {
        setError("GLSL: the program does not link (its log says why)");
        return false;
    }
    ok = true;
    return true;
}

bool GlslProgram::loadStage(GLenum type, GLhandleARB& shader, const char* message, Data* source)
{
    if (!source)
        return true;
    if (!source->getPtrAt(0)) {
        // A buffer without a single byte: the stage is left out, as a file form load leaves
        // out an empty file.
        log += type == GL_VERTEX_SHADER_ARB ? "Error loading vertex shader"
                                            : "Error loading fragment shader";
        return true;
    }
    shader = createShaderObject(type);
    log += message;
    if (!loadShader(shader, source))
        return false;
    attachShader(program, shader);
    return true;
}

bool GlslProgram::loadShader(GLhandleARB shader, Data* source)
{
    if (!source || !source->getPtrAt(0) || !compilingEntryPointsPresent())
        return false;

    // One string with an explicit length: the source is taken byte for byte and needs no
    // terminating NUL.
    const GLcharARB* sourceText = reinterpret_cast<const GLcharARB*>(source->getPtrAt(0));
    GLint sourceLength = source->getLength();
    compileShader(shader, sourceText, sourceLength);
    if (!checkGlError())
        return false;

    GLint compiled = 0;
    getObjectParameter(shader, false, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    // Fetched whatever the status, so that the warnings of a good compile reach the log.
    loadLog(shader);
    if (compiled == 0)
        setError("GLSL: a shader does not compile (the program's log says why)");
    return compiled != 0;
}

bool GlslProgram::checkGlError()
{
    GLenum code = glGetError();
    if (code == GL_NO_ERROR)
        return true;
    // GLU has no words for some codes (a lost context among them); name those by number.
    const GLubyte* words = gluErrorString(code);
    if (words) {
        glError = reinterpret_cast<const char*>(words);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "unknown GL error 0x%04x", static_cast<unsigned>(code));
        glError = text;
    }
    setError("GLSL: GL error: %s", glError.c_str());
    return false;
}

void GlslProgram::loadLog(GLhandleARB object)
{
    if (!infoLogEntryPointsPresent())
        return;

    const bool isProgram = object == program;
    GLint logSize = 0;
    getObjectParameter(object, isProgram, GL_OBJECT_INFO_LOG_LENGTH_ARB, &logSize);
    if (!checkGlError())
        return;
    if (logSize < 1)
        return;

    GLcharARB fixedBuffer[fixedLogSize];
    GLcharARB* buffer = fixedBuffer;
    if (logSize > fixedLogSize) {
        buffer = static_cast<GLcharARB*>(std::malloc(static_cast<size_t>(logSize)));
        if (!buffer) {
            log = "ERROR: Could not allocate log buffer";
            return;
        }
    }

    GLsizei written = 0;
    getInfoLog(object, isProgram, logSize, &written, buffer);
    // The driver terminates the text; the last byte is set anyway so that a driver which
    // does not cannot make the append read past the buffer.
    buffer[logSize - 1] = '\0';
    log += buffer;

    if (buffer != fixedBuffer)
        std::free(buffer);
}

void GlslProgram::bind()
{
    ensureEntryPoints();
    if (auto use = pick(glUseProgram, glUseProgramObjectARB))
        use(program);
}

void GlslProgram::unbind()
{
    ensureEntryPoints();
    if (auto use = pick(glUseProgram, glUseProgramObjectARB))
        use(0);
}

void GlslProgram::clear()
{
    // At process end the context may be gone, or GLSL may never have been available (the
    // entry point is then empty): the handles are forgotten without a GL call.
    if (platform::hasCurrentContext()) {
        if (coreShaders() && glDeleteProgram && glDeleteShader) {
            glDeleteProgram(program);
            glDeleteShader(vertexShader);
            glDeleteShader(fragmentShader);
        } else if (!coreShaders() && glDeleteObjectARB) {
            glDeleteObjectARB(program);
            glDeleteObjectARB(vertexShader);
            glDeleteObjectARB(fragmentShader);
        }
    }
    program = 0;
    vertexShader = 0;
    fragmentShader = 0;
    ok = false;
}

bool GlslProgram::setUniformVector(const char* name, const Vector4D& value)
{
    int location = getUniformLocation(name);
    return location >= 0 && setUniformVector(location, value);
}

bool GlslProgram::setUniformVector(const char* name, const Vector3D& value)
{
    int location = getUniformLocation(name);
    return location >= 0 && setUniformVector(location, value);
}

bool GlslProgram::setUniformVector(const char* name, const Vector2D& value)
{
    int location = getUniformLocation(name);
    return location >= 0 && setUniformVector(location, value);
}

bool GlslProgram::setUniformFloat(const char* name, float value)
{
    int location = getUniformLocation(name);
    return location >= 0 && setUniformFloat(location, value);
}

bool GlslProgram::setUniformInt(const char* name, int value)
{
    int location = getUniformLocation(name);
    return location >= 0 && setUniformInt(location, value);
}

bool GlslProgram::setUniformMatrix(const char* name, const Matrix4D& value)
{
    return setUniformMatrix(name, value[0]);
}

bool GlslProgram::setUniformMatrix(const char* name, const float* value)
{
    ensureEntryPoints();
    int location = getUniformLocation(name);
    auto call = pick(glUniformMatrix4fv, glUniformMatrix4fvARB);
    if (location < 0 || !value || !call)
        return false;
    call(location, 1, GL_FALSE, value);
    return true;
}

bool GlslProgram::setUniformMatrix(const char* name, const Matrix3D& value)
{
    ensureEntryPoints();
    int location = getUniformLocation(name);
    auto call = pick(glUniformMatrix3fv, glUniformMatrix3fvARB);
    if (location < 0 || !call)
        return false;
    call(location, 1, GL_FALSE, value[0]);
    return true;
}

bool GlslProgram::setTexture(const char* name, int unit)
{
    return setTexture(getUniformLocation(name), unit);
}

bool GlslProgram::setUniformVector(int location, const Vector4D& value)
{
    ensureEntryPoints();
    auto call = pick(glUniform4fv, glUniform4fvARB);
    if (!call)
        return false;
    call(location, 1, value);
    return true;
}

bool GlslProgram::setUniformVector(int location, const Vector3D& value)
{
    ensureEntryPoints();
    auto call = pick(glUniform3fv, glUniform3fvARB);
    if (!call)
        return false;
    call(location, 1, value);
    return true;
}

bool GlslProgram::setUniformVector(int location, const Vector2D& value)
{
    ensureEntryPoints();
    auto call = pick(glUniform2fv, glUniform2fvARB);
    if (!call)
        return false;
    call(location, 1, value);
    return true;
}

bool GlslProgram::setUniformFloat(int location, float value)
{
    ensureEntryPoints();
    auto call = pick(glUniform1f, glUniform1fARB);
    if (!call)
        return false;
    call(location, value);
    return true;
}

bool GlslProgram::setUniformInt(int location, int value)
{
    ensureEntryPoints();
    auto call = pick(glUniform1i, glUniform1iARB);
    if (!call)
        return false;
    call(location, value);
    return true;
}

bool GlslProgram::setTexture(int location, int unit)
{
    return location >= 0 && setUniformInt(location, unit);
}

int GlslProgram::getUniformLocation(const char* name)
{
    ensureEntryPoints();
    auto call = pick(glGetUniformLocation, glGetUniformLocationARB);
    if (!name || !call)
        return -1;
    return call(program, name);
}

Vector4D GlslProgram::getUniformVector(const char* name)
{
    ensureEntryPoints();
    int location = getUniformLocation(name);
    auto call = pick(glGetUniformfv, glGetUniformfvARB);
    if (location < 0 || !call)
        return Vector4D::zero;
    // Room for the largest uniform one location holds, so that a matrix cannot make the
    // driver write past the buffer; its first column is returned.
    GLfloat values[maxUniformFloats] = {};
    call(program, location, values);
    return toVector(values);
}

bool GlslProgram::bindAttributeTo(int index, const char* name)
{
    ensureEntryPoints();
    auto call = pick(glBindAttribLocation, glBindAttribLocationARB);
    if (!name || !call)
        return false;
    call(program, static_cast<GLuint>(index), name);
    return true;
}

bool GlslProgram::setAttribute(const char* name, const Vector4D& value)
{
    int location = getAttribLocation(name);
    return location >= 0 && setAttribute(location, value);
}

bool GlslProgram::setAttribute(int index, const Vector4D& value)
{
    ensureEntryPoints();
    auto call = pick(glVertexAttrib4fv, glVertexAttrib4fvARB);
    if (!call)
        return false;
    call(static_cast<GLuint>(index), value);
    return true;
}

int GlslProgram::getAttribLocation(const char* name)
{
    ensureEntryPoints();
    auto call = pick(glGetAttribLocation, glGetAttribLocationARB);
    if (!name || !call)
        return -1;
    return call(program, name);
}

Vector4D GlslProgram::getAttribute(const char* name)
{
    int location = getAttribLocation(name);
    if (location < 0)
        return Vector4D::zero;
    return getAttribute(location);
}

Vector4D GlslProgram::getAttribute(int index)
{
    ensureEntryPoints();
    auto call = pick(glGetVertexAttribfv, glGetVertexAttribfvARB);
    if (!call)
        return Vector4D::zero;
    GLfloat values[4] = {};
    call(static_cast<GLuint>(index), GL_CURRENT_VERTEX_ATTRIB_ARB, values);
    return toVector(values);
}

bool GlslProgram::isSupported()
{
    // GLSL is part of every core-profile and ES 3 context, which no longer name it among
    // their extensions.
    if (currentContextInfo().modern())
        return true;
    return isExtensionSupported("GL_ARB_shading_language_100") &&
           isExtensionSupported("GL_ARB_shader_objects") &&
           isExtensionSupported("GL_ARB_vertex_shader") &&
           isExtensionSupported("GL_ARB_fragment_shader");
}

std::string GlslProgram::version()
{
    const GLubyte* versionText = glGetString(GL_SHADING_LANGUAGE_VERSION_ARB);
    // A driver that does not know the query raises an error; one read decides, so an error
    // still pending from earlier calls gives the fallback as well.
    if (glGetError() != GL_NO_ERROR || !versionText)
        return "1.051";
    return reinterpret_cast<const char*>(versionText);
}

int GlslProgram::maxVertexUniformComponents()
{
    return queryLimit(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB);
}

int GlslProgram::maxVertexAttribs()
{
    return queryLimit(GL_MAX_VERTEX_ATTRIBS_ARB);
}

int GlslProgram::maxFragmentTextureUnits()
{
    return queryLimit(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
}

int GlslProgram::maxVertexTextureUnits()
{
    return queryLimit(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB);
}

int GlslProgram::maxCombinedTextureUnits()
{
    return queryLimit(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB);
}

int GlslProgram::maxVaryingFloats()
{
    return queryLimit(GL_MAX_VARYING_FLOATS_ARB);
}

int GlslProgram::maxFragmentUniformComponents()
{
    return queryLimit(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB);
}

int GlslProgram::maxTextureCoords()
{
    // Texture coordinate sets belong to the fixed-function pipeline, which core and ES
    // contexts do not have.
    if (currentContextInfo().modern())
        return 0;
    return queryLimit(GL_MAX_TEXTURE_COORDS_ARB);
}

} // namespace vitrel
