#include "glsl/GlslProgram.h"

#include "core/Error.h"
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

// Tells whether every entry point that loading needs is present.
bool loadingEntryPointsPresent()
{
    return glCreateProgramObjectARB && glCreateShaderObjectARB && glShaderSourceARB &&
           glCompileShaderARB && glGetObjectParameterivARB && glGetInfoLogARB &&
           glAttachObjectARB && glLinkProgramARB;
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
        program = glCreateProgramObjectARB();
    if (!checkGlError())
        return false;

    if (!loadStage(GL_VERTEX_SHADER_ARB, vertexShader, "Loading vertex shader\n", vertexSource))
        return false;
    if (!loadStage(GL_FRAGMENT_SHADER_ARB, fragmentShader, "Loading fragment shader\n",
                   fragmentSource))
        return false;

    log += "Linking programs\n";
    glLinkProgramARB(program);
    if (!checkGlError())
        return false;

    GLint linked = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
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
    shader = glCreateShaderObjectARB(type);
    log += message;
    if (!loadShader(shader, source))
        return false;
    glAttachObjectARB(program, shader);
    return true;
}

bool GlslProgram::loadShader(GLhandleARB shader, Data* source)
{
    if (!source || !source->getPtrAt(0) || !glShaderSourceARB || !glCompileShaderARB ||
        !glGetObjectParameterivARB)
        return false;

    // One string with an explicit length: the source is taken byte for byte and needs no
    // terminating NUL.
    const GLcharARB* sourceText = reinterpret_cast<const GLcharARB*>(source->getPtrAt(0));
    GLint sourceLength = source->getLength();
    glShaderSourceARB(shader, 1, &sourceText, &sourceLength);
    glCompileShaderARB(shader);
    if (!checkGlError())
        return false;

    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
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
    if (!glGetObjectParameterivARB || !glGetInfoLogARB)
        return;

    GLint logSize = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &logSize);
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
    glGetInfoLogARB(object, logSize, &written, buffer);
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
    if (glUseProgramObjectARB)
        glUseProgramObjectARB(program);
}

void GlslProgram::unbind()
{
    ensureEntryPoints();
    if (glUseProgramObjectARB)
        glUseProgramObjectARB(0);
}

void GlslProgram::clear()
{
    // At process end the context may be gone, or GLSL may never have been available (the
    // entry point is then empty): the handles are forgotten without a GL call.
    if (glDeleteObjectARB && platform::hasCurrentContext()) {
        glDeleteObjectARB(program);
        glDeleteObjectARB(vertexShader);
        glDeleteObjectARB(fragmentShader);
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
    if (location < 0 || !value || !glUniformMatrix4fvARB)
        return false;
    glUniformMatrix4fvARB(location, 1, GL_FALSE, value);
    return true;
}

bool GlslProgram::setUniformMatrix(const char* name, const Matrix3D& value)
{
    ensureEntryPoints();
    int location = getUniformLocation(name);
    if (location < 0 || !glUniformMatrix3fvARB)
        return false;
    glUniformMatrix3fvARB(location, 1, GL_FALSE, value[0]);
    return true;
}

bool GlslProgram::setTexture(const char* name, int unit)
{
    return setTexture(getUniformLocation(name), unit);
}

bool GlslProgram::setUniformVector(int location, const Vector4D& value)
{
    ensureEntryPoints();
    if (!glUniform4fvARB)
        return false;
    glUniform4fvARB(location, 1, value);
    return true;
}

bool GlslProgram::setUniformVector(int location, const Vector3D& value)
{
    ensureEntryPoints();
    if (!glUniform3fvARB)
        return false;
    glUniform3fvARB(location, 1, value);
    return true;
}

bool GlslProgram::setUniformVector(int location, const Vector2D& value)
{
    ensureEntryPoints();
    if (!glUniform2fvARB)
        return false;
    glUniform2fvARB(location, 1, value);
    return true;
}

bool GlslProgram::setUniformFloat(int location, float value)
{
    ensureEntryPoints();
    if (!glUniform1fARB)
        return false;
    glUniform1fARB(location, value);
    return true;
}

bool GlslProgram::setUniformInt(int location, int value)
{
    ensureEntryPoints();
    if (!glUniform1iARB)
        return false;
    glUniform1iARB(location, value);
    return true;
}

bool GlslProgram::setTexture(int location, int unit)
{
    return location >= 0 && setUniformInt(location, unit);
}

int GlslProgram::getUniformLocation(const char* name)
{
    ensureEntryPoints();
    if (!name || !glGetUniformLocationARB)
        return -1;
    return glGetUniformLocationARB(program, name);
}

Vector4D GlslProgram::getUniformVector(const char* name)
{
    ensureEntryPoints();
    int location = getUniformLocation(name);
    if (location < 0 || !glGetUniformfvARB)
        return Vector4D::zero;
    // Room for the largest uniform one location holds, so that a matrix cannot make the
    // driver write past the buffer; its first column is returned.
    GLfloat values[maxUniformFloats] = {};
    glGetUniformfvARB(program, location, values);
    return toVector(values);
}

bool GlslProgram::bindAttributeTo(int index, const char* name)
{
    ensureEntryPoints();
    if (!name || !glBindAttribLocationARB)
        return false;
    glBindAttribLocationARB(program, static_cast<GLuint>(index), name);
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
    if (!glVertexAttrib4fvARB)
        return false;
    glVertexAttrib4fvARB(static_cast<GLuint>(index), value);
    return true;
}

int GlslProgram::getAttribLocation(const char* name)
{
    ensureEntryPoints();
    if (!name || !glGetAttribLocationARB)
        return -1;
    return glGetAttribLocationARB(program, name);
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
    if (!glGetVertexAttribfvARB)
        return Vector4D::zero;
    GLfloat values[4] = {};
    glGetVertexAttribfvARB(static_cast<GLuint>(index), GL_CURRENT_VERTEX_ATTRIB_ARB, values);
    return toVector(values);
}

bool GlslProgram::isSupported()
{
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
    return queryLimit(GL_MAX_TEXTURE_COORDS_ARB);
}

} // namespace vitrel
