// The matrices of math/Transforms.h against the ones the GL's fixed-function calls make, in
// the test's compatibility context.

#include "math/Transforms.h"
#include "support/GlTestContext.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

using namespace vitrel;

namespace {

struct TransformCase {
    const char* name;
    std::function<void()> gl;     // multiplies onto the identity with the GL's calls
    std::function<Matrix4D()> ours;
};

const TransformCase transformCases[] = {
    {"perspective of the demonstration", [] { gluPerspective(60, 1, 1, 60); },
     [] { return perspectiveMatrix(60, 1, 1, 60); }},
    {"wide perspective", [] { gluPerspective(90, 2.5, 0.1, 1000); },
     [] { return perspectiveMatrix(90, 2.5, 0.1, 1000); }},
    {"camera of the demonstration", [] { gluLookAt(0, 0, 0, 5, 5, 5, 0, 1, 0); },
     [] { return lookAtMatrix(Vector3D(0, 0, 0), Vector3D(5, 5, 5), Vector3D(0, 1, 0)); }},
    {"camera away from the origin", [] { gluLookAt(1, -2, 3, -4, 0, 2, 0.2, 0, 1); },
     [] { return lookAtMatrix(Vector3D(1, -2, 3), Vector3D(-4, 0, 2), Vector3D(0.2f, 0, 1)); }},
    {"translation", [] { glTranslatef(2, -3, 0.5f); },
     [] { return translationMatrix(2, -3, 0.5); }},
    {"rotation about an axis of any length", [] { glRotatef(80, 1, 1, 0); },
     [] { return rotationMatrix(80, 1, 1, 0); }},
    {"rotation past a turn", [] { glRotatef(-400, 0, 0.5f, 2); },
     [] { return rotationMatrix(-400, 0, 0.5, 2); }},
    {"the demonstration's solid, in the order of its calls",
     [] {
         gluLookAt(0, 0, 0, 5, 5, 5, 0, 1, 0);
         glTranslatef(2, 2, 2);
         glRotatef(80, 1, 1, 0);
         glRotatef(20, 0, 1, 1);
     },
     [] {
         return lookAtMatrix(Vector3D(0, 0, 0), Vector3D(5, 5, 5), Vector3D(0, 1, 0)) *
                translationMatrix(2, 2, 2) * rotationMatrix(80, 1, 1, 0) *
                rotationMatrix(20, 0, 1, 1);
     }},
};

// Names a case in test listings, in place of its bytes.
void PrintTo(const TransformCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransformsGlTest : public testing::TestWithParam<TransformCase> {};

TEST_P(TransformsGlTest, AgreesWithTheFixedFunctionCall)
{
    VITREL_COMPAT_ONLY();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    GetParam().gl();
    float expected[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, expected);
    glPopMatrix();
    Matrix4D actual = GetParam().ours();
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(actual[0][i], expected[i], 2e-6f * (1 + std::fabs(expected[i])))
            << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(Calls, TransformsGlTest, testing::ValuesIn(transformCases),
                         [](const testing::TestParamInfo<TransformCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
