#include "glsl/GlslProgram.h"

#include "ext/EntryPoints.h"
#include "files/Data.h"
#include "math/Matrix3D.h"
#include "math/Matrix4D.h"
#include "math/Vector2D.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"
#include "support/GlContext.h"
#include "support/TempDir.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <GL/glu.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

using vitrel::Data;
using vitrel::GlslProgram;
using vitrel::Matrix3D;
using vitrel::Matrix4D;
using vitrel::Vector2D;
using vitrel::Vector3D;
using vitrel::Vector4D;
using vitrel::test::TempDir;

namespace {

// The extension directive makes the driver warn, so a good compile has a log of its own.
const char* const warningVertex =
    "#extension GL_VITREL_no_such_extension : warn\n"
    "void main() { gl_Position = ftransform(); }\n";
const char* const plainVertex = "void main() { gl_Position = ftransform(); }\n";
const char* const plainFragment = "void main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n";
const char* const brokenVertex = "void main() { gl_Position = noSuchVariable; }\n";
// Compiles, but a fragment stage without main cannot be linked.
const char* const fragmentWithoutMain = "vec4 shade() { return vec4(1.0); }\n";

// Returns the driver's own info log of an object, the way a reader of the log sees it.
std::string driverLog(GLhandleARB object)
{
    GLint size = 0;
    vitrel::glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &size);
    if (size < 1)
        return "";
    std::string text(static_cast<size_t>(size), '\0');
    vitrel::glGetInfoLogARB(object, size, nullptr, &text[0]);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Returns how many shader objects are attached to a program object.
int attachedCount(GLhandleARB program)
{
    GLint count = -1;
    vitrel::glGetObjectParameterivARB(program, GL_OBJECT_ATTACHED_OBJECTS_ARB, &count);
    return count;
}

// Tells whether the GL still knows the object.
bool objectExists(GLhandleARB object)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint type = 0;
    vitrel::glGetObjectParameterivARB(object, GL_OBJECT_TYPE_ARB, &type);
    return glGetError() == GL_NO_ERROR && type != 0;
}

// Every case starts and ends with no GL error pending.
class GlslProgramGlTest : public testing::Test {
protected:
    void SetUp() override
    {
        VITREL_COMPAT_ONLY();
        drainErrors();
    }
    void TearDown() override
    {
        if (!vitrel::test::compatContext())
            return;
        if (vitrel::glUseProgramObjectARB)
            vitrel::glUseProgramObjectARB(0);
        drainErrors();
    }

    static void drainErrors()
    {
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    std::string file(const std::string& name, const std::string& text)
    {
        return dir.write(name, text);
    }

    TempDir dir;
};

TEST_F(GlslProgramGlTest, SuccessfulLoadLogsEveryStepInOrder)
{
    // The driver keeps compiled shaders on disk and skips the compile, log and all, for a
    // source it has seen; a comment of this moment makes the source new.
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string fresh = "// " + std::to_string(now) + "\n";
    std::string vertex = file("a.vsh", warningVertex + fresh);
    std::string fragment = file("a.fsh", plainFragment);
    GlslProgram program;
    ASSERT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str())) << program.getLog();
    EXPECT_TRUE(program.isOk());
    EXPECT_EQ(program.getGlError(), "");
    EXPECT_NE(program.getProgram(), 0u);
    EXPECT_EQ(attachedCount(program.getProgram()), 2);

    std::string vertexLog = driverLog(program.getVertexShader());
    EXPECT_NE(vertexLog, "") << "the warning of a good compile belongs in the log";
    EXPECT_EQ(program.getLog(), "Loading vertex shader\n" + vertexLog +
                                    "Loading fragment shader\n" +
                                    driverLog(program.getFragmentShader()) +
                                    "Linking programs\n" + driverLog(program.getProgram()));
}

TEST_F(GlslProgramGlTest, VertexShaderThatDoesNotCompileStopsBeforeTheFragmentStage)
{
    std::string vertex = file("bad.vsh", brokenVertex);
    std::string fragment = file("a.fsh", plainFragment);
    GlslProgram program;
    EXPECT_FALSE(program.loadShaders(vertex.c_str(), fragment.c_str()));
    EXPECT_FALSE(program.isOk());
    EXPECT_EQ(program.getFragmentShader(), 0u);
    std::string compileLog = driverLog(program.getVertexShader());
    EXPECT_NE(compileLog.find("noSuchVariable"), std::string::npos) << compileLog;
    EXPECT_EQ(program.getLog(), "Loading vertex shader\n" + compileLog);
}

TEST_F(GlslProgramGlTest, PairThatDoesNotLinkEndsWithTheLinkLog)
{
    std::string vertex = file("a.vsh", plainVertex);
    std::string fragment = file("nomain.fsh", fragmentWithoutMain);
    GlslProgram program;
    EXPECT_FALSE(program.loadShaders(vertex.c_str(), fragment.c_str()));
    EXPECT_FALSE(program.isOk());
    std::string linkLog = driverLog(program.getProgram());
    EXPECT_NE(linkLog, "");
    std::string log = program.getLog();
    std::string tail = "Linking programs\n" + linkLog;
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(program.getGlError(), "");
}

TEST_F(GlslProgramGlTest, MissingOrEmptyFileLeavesItsStageOut)
{
    std::string vertex = file("a.vsh", plainVertex);
    std::string fragment = file("a.fsh", plainFragment);
    std::string empty = file("empty.txt", "");
    std::string missing = dir.path() + "/missing.vsh";
    struct Case {
        const char* name;
        std::string vertexFile;
        std::string fragmentFile;
        std::string note;  // what the file step logs, in front of the stage that remains
    };
    const Case cases[] = {
        {"missing vertex", missing, fragment, "Cannot open \"" + missing + "\""},
        {"empty vertex", empty, fragment, "Error loading vertex shader"},
        {"missing fragment", vertex, missing, "Cannot open \"" + missing + "\""},
        {"empty fragment", vertex, empty, "Error loading fragment shader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlslProgram program;
        EXPECT_TRUE(program.loadShaders(c.vertexFile.c_str(), c.fragmentFile.c_str()))
            << program.getLog();
        std::string stage = program.getVertexShader() != 0
                                ? "Loading vertex shader\n" + driverLog(program.getVertexShader())
                                : "Loading fragment shader\n" +
                                      driverLog(program.getFragmentShader());
        EXPECT_TRUE(program.getVertexShader() == 0 || program.getFragmentShader() == 0);
        EXPECT_EQ(attachedCount(program.getProgram()), 1);
        EXPECT_EQ(program.getLog(), c.note + stage + "Linking programs\n" +
                                        driverLog(program.getProgram()));
    }
}

TEST_F(GlslProgramGlTest, NullFileNamesCountAsFilesThatCannotBeOpened)
{
    std::string fragment = file("a.fsh", plainFragment);
    GlslProgram program;
    EXPECT_TRUE(program.loadShaders(nullptr, fragment.c_str())) << program.getLog();
    EXPECT_EQ(program.getLog(), "Cannot open \"\"Loading fragment shader\n" +
                                    driverLog(program.getFragmentShader()) +
                                    "Linking programs\n" + driverLog(program.getProgram()));
    GlslProgram neither;
    neither.loadShaders(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
    EXPECT_EQ(neither.getLog().substr(0, 28), "Cannot open \"\"Cannot open \"\"");
}

TEST_F(GlslProgramGlTest, BothFilesMissingLinksAnEmptyProgram)
{
    GlslProgram program;
    program.loadShaders("no-such.vsh", "no-such.fsh");
    EXPECT_EQ(program.getVertexShader(), 0u);
    EXPECT_EQ(program.getFragmentShader(), 0u);
    EXPECT_EQ(program.getLog(),
              "Cannot open \"no-such.vsh\"Cannot open \"no-such.fsh\"Linking programs\n" +
                  driverLog(program.getProgram()));
}

TEST_F(GlslProgramGlTest, PendingGlErrorFailsTheLoadBeforeAnyShaderIsCreated)
{
    // The pending error is made on purpose.
    vitrel::test::AllowGlErrors expected;
    std::string vertex = file("a.vsh", plainVertex);
    std::string fragment = file("a.fsh", plainFragment);
    glEnable(0x7FFF);  // not a capability: leaves GL_INVALID_ENUM pending
    GlslProgram program;
    EXPECT_FALSE(program.loadShaders(vertex.c_str(), fragment.c_str()));
    EXPECT_EQ(program.getGlError(),
              reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM)));
    EXPECT_EQ(program.getLog(), "");
    EXPECT_EQ(program.getVertexShader(), 0u);
    EXPECT_EQ(program.getFragmentShader(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the load read the error";

    // The next load starts clean and succeeds on the program object already made.
    GLhandleARB made = program.getProgram();
    EXPECT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str()));
    EXPECT_EQ(program.getProgram(), made);
}

TEST_F(GlslProgramGlTest, SecondLoadWithoutClearAttachesBesideTheFirst)
{
    // Mesa reports GL_INVALID_VALUE for one object query of the reloaded, unlinked pair; the
    // load goes on as it always did.
    vitrel::test::AllowGlErrors expected;
    std::string vertex = file("a.vsh", plainVertex);
    std::string fragment = file("a.fsh", plainFragment);
    GlslProgram program;
    ASSERT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str()));
    GLhandleARB first = program.getProgram();
    GLhandleARB firstVertex = program.getVertexShader();

    // The same pair again: the program is kept, now with two mains per stage, which the
    // driver refuses to link.
    EXPECT_FALSE(program.loadShaders(vertex.c_str(), fragment.c_str()));
    EXPECT_EQ(program.getProgram(), first);
    EXPECT_NE(program.getVertexShader(), firstVertex);
    EXPECT_EQ(attachedCount(first), 4);
    EXPECT_FALSE(program.isOk());

    std::string log = program.getLog();
    program.clear();
    EXPECT_EQ(program.getProgram(), 0u);
    EXPECT_EQ(program.getVertexShader(), 0u);
    EXPECT_EQ(program.getFragmentShader(), 0u);
    EXPECT_FALSE(program.isOk());
    EXPECT_EQ(program.getLog(), log) << "clear keeps the log";
    EXPECT_FALSE(objectExists(first));

    ASSERT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str()));
    EXPECT_EQ(attachedCount(program.getProgram()), 2);
    EXPECT_EQ(program.getLog().substr(0, log.size()), log) << "the log only grows";
}

TEST_F(GlslProgramGlTest, DataFormTakesExactlyTheBytesGivenAndSkipsAbsentStages)
{
    // The source is not terminated, and what follows its length would not compile.
    std::string text = std::string(plainFragment) + "this is not GLSL";
    Data fragment(&text[0], static_cast<int>(std::strlen(plainFragment)));
    Data empty(nullptr, 0);

    GlslProgram fragmentOnly;
    EXPECT_TRUE(fragmentOnly.loadShaders(nullptr, &fragment)) << fragmentOnly.getLog();
    EXPECT_EQ(fragmentOnly.getVertexShader(), 0u);

    GlslProgram withEmpty;
    EXPECT_TRUE(withEmpty.loadShaders(&empty, &fragment)) << withEmpty.getLog();
    EXPECT_EQ(withEmpty.getVertexShader(), 0u);
    EXPECT_EQ(withEmpty.getLog().rfind("Error loading vertex shaderLoading fragment shader\n", 0),
              0u)
        << withEmpty.getLog();
}

TEST_F(GlslProgramGlTest, InfoLogLongerThanTheFixedBufferArrivesWhole)
{
    std::string source = "void main() {\n";
    for (int i = 0; i < 200; i++)
        source += "    undeclaredName" + std::to_string(i) + " = 1.0;\n";
    source += "}\n";
    Data vertex(&source[0], static_cast<int>(source.size()));
    GlslProgram program;
    EXPECT_FALSE(program.loadShaders(&vertex, nullptr));
    std::string compileLog = driverLog(program.getVertexShader());
    EXPECT_GT(compileLog.size(), 2048u);
    EXPECT_EQ(program.getLog(), "Loading vertex shader\n" + compileLog);
}

TEST_F(GlslProgramGlTest, ReleaseWithoutEntryPointOrContextMakesNoGlCall)
{
    std::string vertex = file("a.vsh", plainVertex);
    std::string fragment = file("a.fsh", plainFragment);

    // A driver without GLSL leaves the entry point empty.
    GLhandleARB kept = 0;
    auto saved = vitrel::glDeleteObjectARB;
    {
        GlslProgram program;
        ASSERT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str()));
        kept = program.getProgram();
        vitrel::glDeleteObjectARB = nullptr;
    }
    vitrel::glDeleteObjectARB = saved;
    EXPECT_TRUE(objectExists(kept));
    vitrel::glDeleteObjectARB(kept);

    // At process end the context may already have been let go of.
    {
        vitrel::test::ContextRelease context;
        GlslProgram program;
        ASSERT_TRUE(program.loadShaders(vertex.c_str(), fragment.c_str()));
        kept = program.getProgram();
        ASSERT_TRUE(context.release());
    }
    EXPECT_TRUE(objectExists(kept));
    vitrel::glDeleteObjectARB(kept);

    // Releasing an object that never loaded anything leaves no error behind.
    {
        GlslProgram unused;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A program with one active uniform of every type the setters take, and one attribute.
class GlslUniformGlTest : public GlslProgramGlTest {
protected:
    void SetUp() override
    {
        GlslProgramGlTest::SetUp();
        if (IsSkipped())
            return;
        std::string vertex =
            "uniform vec4 u4; uniform vec3 u3; uniform vec2 u2; uniform float uf;\n"
            "uniform int ui; uniform mat4 m4; uniform mat4 m4raw; uniform mat3 m3;\n"
            "uniform vec4 unused;\n"
            "attribute vec4 weight;\n"
            "varying vec4 colour;\n"
            "void main() {\n"
            "    colour = u4 + vec4(u3, uf) + vec4(u2, float(ui), 0.0) + m4[1] + m4raw[2]\n"
            "           + vec4(m3[2], 0.0) + weight;\n"
            "    gl_Position = ftransform();\n"
            "}\n";
        std::string fragment =
            "uniform sampler2D picture;\n"
            "varying vec4 colour;\n"
            "void main() { gl_FragColor = colour + texture2D(picture, vec2(0.5)); }\n";
        Data vertexData(&vertex[0], static_cast<int>(vertex.size()));
        Data fragmentData(&fragment[0], static_cast<int>(fragment.size()));
        ASSERT_TRUE(program.loadShaders(&vertexData, &fragmentData)) << program.getLog();
        program.bind();
    }

    // Reads every float the GL holds for a uniform (up to a mat4).
    std::vector<float> readUniform(const char* name, int count)
    {
        std::vector<float> values(16, -99.0f);
        vitrel::glGetUniformfvARB(program.getProgram(), program.getUniformLocation(name),
                                  values.data());
        values.resize(static_cast<size_t>(count));
        return values;
    }

    GlslProgram program;
};

void expectVector(const Vector4D& actual, float x, float y, float z, float w)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.z, z);
    EXPECT_FLOAT_EQ(actual.w, w);
}

TEST_F(GlslUniformGlTest, SettersByNameReachTheUniformAndReadBack)
{
    EXPECT_TRUE(program.setUniformVector("u4", Vector4D(1, 2, 3, 4)));
    EXPECT_TRUE(program.setUniformVector("u3", Vector3D(5, 6, 7)));
    EXPECT_TRUE(program.setUniformVector("u2", Vector2D(8, 9)));
    EXPECT_TRUE(program.setUniformFloat("uf", 0.5f));
    EXPECT_TRUE(program.setUniformInt("ui", -3));
    EXPECT_TRUE(program.setTexture("picture", 3));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    expectVector(program.getUniformVector("u4"), 1, 2, 3, 4);
    expectVector(program.getUniformVector("u3"), 5, 6, 7, 0);
    expectVector(program.getUniformVector("u2"), 8, 9, 0, 0);
    expectVector(program.getUniformVector("uf"), 0.5f, 0, 0, 0);
    expectVector(program.getUniformVector("ui"), -3, 0, 0, 0);
    expectVector(program.getUniformVector("picture"), 3, 0, 0, 0);
}

TEST_F(GlslUniformGlTest, MatricesGoColumnByColumn)
{
    float values[16];
    for (int i = 0; i < 16; i++)
        values[i] = static_cast<float>(10 * (i / 4) + i % 4);  // group g, item j: 10g + j
    Matrix4D m4(values);
    Matrix3D m3(values);

    EXPECT_TRUE(program.setUniformMatrix("m4", m4));
    EXPECT_TRUE(program.setUniformMatrix("m4raw", values));
    EXPECT_TRUE(program.setUniformMatrix("m3", m3));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The GL hands matrices back column by column: group i arrived as column i.
    EXPECT_EQ(readUniform("m4", 16), std::vector<float>(values, values + 16));
    EXPECT_EQ(readUniform("m4raw", 16), std::vector<float>(values, values + 16));
    EXPECT_EQ(readUniform("m3", 9), std::vector<float>(values, values + 9));

    // A read-back of a matrix through the 4-float interface gives its first four floats,
    // without the rest of the matrix overrunning anything.
    expectVector(program.getUniformVector("m4"), 0, 1, 2, 3);
    expectVector(program.getUniformVector("m3"), 0, 1, 2, 3);

}

TEST_F(GlslUniformGlTest, SettersByLocationNeedNoLookup)
{
    int location = program.getUniformLocation("u4");
    ASSERT_GE(location, 0);
    EXPECT_TRUE(program.setUniformVector(location, Vector4D(-1, -2, -3, -4)));
    expectVector(program.getUniformVector("u4"), -1, -2, -3, -4);

    struct Case {
        const char* name;
        bool (*set)(GlslProgram&, int);
        Vector4D expected;
    };
    const Case cases[] = {
        {"u3", [](GlslProgram& p, int l) { return p.setUniformVector(l, Vector3D(1, 2, 3)); },
         Vector4D(1, 2, 3, 0)},
        {"u2", [](GlslProgram& p, int l) { return p.setUniformVector(l, Vector2D(4, 5)); },
         Vector4D(4, 5, 0, 0)},
        {"uf", [](GlslProgram& p, int l) { return p.setUniformFloat(l, 6.5f); },
         Vector4D(6.5f, 0, 0, 0)},
        {"ui", [](GlslProgram& p, int l) { return p.setUniformInt(l, 7); }, Vector4D(7, 0, 0, 0)},
        {"picture", [](GlslProgram& p, int l) { return p.setTexture(l, 2); },
         Vector4D(2, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.set(program, program.getUniformLocation(c.name)));
        Vector4D v = program.getUniformVector(c.name);
        expectVector(v, c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }

    // Location -1: the GL ignores a set, but a sampler refuses it before calling the GL.
    EXPECT_FALSE(program.setTexture(-1, 0));
    EXPECT_TRUE(program.setUniformInt(-1, 0));
    EXPECT_TRUE(program.setUniformFloat(-1, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslUniformGlTest, NameWithoutLocationIsRefused)
{
    // "unused" is declared but plays no part, so the linker drops it.
    for (const char* name : {"noSuchUniform", "unused"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(program.getUniformLocation(name), -1);
        EXPECT_FALSE(program.setUniformVector(name, Vector4D(1, 1, 1, 1)));
        EXPECT_FALSE(program.setUniformVector(name, Vector3D(1, 1, 1)));
        EXPECT_FALSE(program.setUniformVector(name, Vector2D(1, 1)));
        EXPECT_FALSE(program.setUniformFloat(name, 1));
        EXPECT_FALSE(program.setUniformInt(name, 1));
        EXPECT_FALSE(program.setUniformMatrix(name, Matrix4D()));
        EXPECT_FALSE(program.setUniformMatrix(name, Matrix4D()[0]));
        EXPECT_FALSE(program.setUniformMatrix(name, Matrix3D()));
        EXPECT_FALSE(program.setTexture(name, 1));
        expectVector(program.getUniformVector(name), 0, 0, 0, 0);
    }
    EXPECT_EQ(program.getUniformLocation(nullptr), -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslUniformGlTest, AttributesBindSetAndReadBack)
{
    int before = program.getAttribLocation("weight");
    ASSERT_GE(before, 0);
    int chosen = before == 5 ? 6 : 5;
    EXPECT_TRUE(program.bindAttributeTo(chosen, "weight"));
    EXPECT_EQ(program.getAttribLocation("weight"), before) << "takes effect at the next link";
    vitrel::glLinkProgramARB(program.getProgram());
    EXPECT_EQ(program.getAttribLocation("weight"), chosen);

    EXPECT_TRUE(program.setAttribute("weight", Vector4D(0.25f, 0.5f, 0.75f, 1)));
    expectVector(program.getAttribute("weight"), 0.25f, 0.5f, 0.75f, 1);
    expectVector(program.getAttribute(chosen), 0.25f, 0.5f, 0.75f, 1);
    EXPECT_TRUE(program.setAttribute(chosen, Vector4D(4, 3, 2, 1)));
    expectVector(program.getAttribute("weight"), 4, 3, 2, 1);

    EXPECT_EQ(program.getAttribLocation("noSuchAttribute"), -1);
    EXPECT_FALSE(program.setAttribute("noSuchAttribute", Vector4D(1, 1, 1, 1)));
    expectVector(program.getAttribute("noSuchAttribute"), 0, 0, 0, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslProgramGlTest, ClassLevelQueriesAnswerFromTheDriver)
{
    // The fallback of version() is checked with an error made on purpose.
    vitrel::test::AllowGlErrors expected;
    EXPECT_TRUE(GlslProgram::isSupported());
    EXPECT_EQ(GlslProgram::version(),
              reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION_ARB)));
    glEnable(0x7FFF);  // an error still pending decides the answer
    EXPECT_EQ(GlslProgram::version(), "1.051");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    struct Limit {
        const char* name;
        int value;
    };
    const Limit limits[] = {
        {"vertex uniform components", GlslProgram::maxVertexUniformComponents()},
        {"vertex attributes", GlslProgram::maxVertexAttribs()},
        {"fragment texture units", GlslProgram::maxFragmentTextureUnits()},
        {"vertex texture units", GlslProgram::maxVertexTextureUnits()},
        {"combined texture units", GlslProgram::maxCombinedTextureUnits()},
        {"varying floats", GlslProgram::maxVaryingFloats()},
        {"fragment uniform components", GlslProgram::maxFragmentUniformComponents()},
        {"texture coordinate sets", GlslProgram::maxTextureCoords()},
    };
    for (const Limit& limit : limits)
        EXPECT_GT(limit.value, 0) << limit.name;
    EXPECT_GE(GlslProgram::maxVertexAttribs(), 16) << "ARB_vertex_shader asks for at least 16";
    EXPECT_GE(GlslProgram::maxCombinedTextureUnits(), GlslProgram::maxFragmentTextureUnits());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslProgramGlTest, DemonstrationShadersCompileAndLinkCleanly)
{
    GlslProgram program;
    std::string directory = std::string(VITREL_SOURCE_DIR) + "/data/shaders/";
    EXPECT_TRUE(program.loadShaders((directory + "vitrel-5.vsh").c_str(),
                                    (directory + "vitrel-5.fsh").c_str()))
        << program.getLog();
    EXPECT_EQ(program.getLog(),
              "Loading vertex shader\nLoading fragment shader\nLinking programs\n")
        << "no warnings either";
}

} // namespace
