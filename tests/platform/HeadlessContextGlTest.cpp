// Headless contexts beside the test program's own: the program's context is let go for the
// case and made current again afterwards (ContextRelease), so these run in every kind.

#include "platform/HeadlessContext.h"

#include "core/Error.h"
#include "ext/ContextInfo.h"
#include "ext/Extensions.h"
#include "platform/Platform.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <string>
#include <utility>

using vitrel::platform::HeadlessApi;
using vitrel::platform::HeadlessContext;
using vitrel::platform::HeadlessContextRequest;

namespace {

// WGL makes no context without a window: that platform refuses, saying so.
bool platformHasHeadlessContexts()
{
    return std::strcmp(vitrel::platform::windowSystemPrefix, "WGL_") != 0;
}

struct HeadlessCase {
    const char* name;
    HeadlessApi api;
    int major, minor;
    bool forwardCompatible;
};

const HeadlessCase headlessCases[] = {
    {"Es32", HeadlessApi::es, 3, 2, false},
    {"Es30", HeadlessApi::es, 3, 0, false},
    {"Core33ForwardCompatible", HeadlessApi::glCore, 3, 3, true},
    {"Core45", HeadlessApi::glCore, 4, 5, false},
    {"Compatibility21", HeadlessApi::glCompatibility, 2, 1, false},
};

void PrintTo(const HeadlessCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadlessContextGlTest : public testing::TestWithParam<HeadlessCase> {};

// Each kind of context is made current, is the kind asked for (a version at least the one
// asked), is a debug context, and answers the framework's queries through EGL.
TEST_P(HeadlessContextGlTest, MakesTheKindAskedForCurrent)
{
    const HeadlessCase& c = GetParam();
    vitrel::test::ContextRelease programContext;
    ASSERT_TRUE(programContext.release());
    HeadlessContextRequest request;
    request.api = c.api;
    request.majorVersion = c.major;
    request.minorVersion = c.minor;
    request.forwardCompatible = c.forwardCompatible;
    HeadlessContext context;
    // The case before may have destroyed a context of another kind at the same handle.
    vitrel::forgetContextInfo();
    if (!platformHasHeadlessContexts()) {
        EXPECT_FALSE(context.create(request));
        EXPECT_STREQ(vitrel::lastError(),
                     "HeadlessContext: this platform has no contexts without a window");
        return;
    }
    ASSERT_TRUE(context.create(request)) << vitrel::lastError();
    EXPECT_TRUE(context.isValid());
    EXPECT_TRUE(vitrel::platform::hasCurrentContext());

    const vitrel::ContextInfo& info = vitrel::currentContextInfo();
    EXPECT_EQ(info.es, c.api == HeadlessApi::es);
    EXPECT_EQ(info.core, c.api == HeadlessApi::glCore);
    EXPECT_EQ(info.modern(), c.api != HeadlessApi::glCompatibility);
    EXPECT_TRUE(info.atLeast(c.major, c.minor)) << info.majorVersion << "." << info.minorVersion;
    if (c.forwardCompatible) {
        EXPECT_TRUE(info.forwardCompatible);
    }
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_NE(flags & GL_CONTEXT_FLAG_DEBUG_BIT, 0);

    // The window-system string is the EGL display's, and the GL's own is there too.
    EXPECT_EQ(std::string(vitrel::getWglExtensions()).rfind("EGL_", 0), 0u);
    EXPECT_TRUE(vitrel::isExtensionSupported("GL_KHR_debug"));
    EXPECT_TRUE(vitrel::isExtensionSupported("EGL_KHR_surfaceless_context"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeadlessContextGlTest, testing::ValuesIn(headlessCases),
                         [](const testing::TestParamInfo<HeadlessCase>& info) {
                             return info.param.name;
                         });

// Moving hands the context over; destroying lets go of it; a context that is gone cannot be
// made current, and says why.
TEST(HeadlessContextOwnershipGlTest, MovesDestroysAndRefusesWhatIsGone)
{
    if (!platformHasHeadlessContexts())
        GTEST_SKIP() << "this platform has no headless contexts";
    vitrel::test::ContextRelease programContext;
    ASSERT_TRUE(programContext.release());
    HeadlessContextRequest request;
    request.api = HeadlessApi::es;
    request.majorVersion = 3;
    request.minorVersion = 0;
    HeadlessContext first;
    ASSERT_TRUE(first.create(request)) << vitrel::lastError();
    HeadlessContext second(std::move(first));
    EXPECT_FALSE(first.isValid());
    EXPECT_TRUE(second.isValid());
    EXPECT_TRUE(vitrel::platform::hasCurrentContext());
    EXPECT_FALSE(first.makeCurrent());
    EXPECT_STREQ(vitrel::lastError(), "HeadlessContext: there is no context to make current");
    EXPECT_TRUE(second.makeCurrent());

    second.destroy();
    vitrel::forgetContextInfo();
    EXPECT_FALSE(second.isValid());
    EXPECT_FALSE(vitrel::platform::hasCurrentContext());
    EXPECT_FALSE(second.makeCurrent());

    // A driver that cannot give the version asked for refuses, naming it.
    request.majorVersion = 9;
    EXPECT_FALSE(second.create(request));
    EXPECT_NE(std::strstr(vitrel::lastError(), "refused an OpenGL ES 9.0 context"), nullptr)
        << vitrel::lastError();
}

} // namespace
