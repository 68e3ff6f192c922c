#include "ext/Extensions.h"

#include <gtest/gtest.h>

using vitrel::isExtensionInString;

TEST(ExtensionStringTest, AcceptsOnlyOccurrencesThatEndAWord)
{
    struct Case { const char* name; const char* extensions; bool found; };
    const Case cases[] = {
        {"GL_B", "GL_A GL_B", true},                 // last word, ended by the NUL
        {"GL_A", "GL_A GL_B", true},
        {"GL_A", "GL_A_long GL_Ab", false},           // only the beginning of longer names
        {"GL_A", "GL_A_long GL_A\tGL_C", true},       // a later whole word
        {"GL_A", "GL_A_long\nGL_A", true},
        {"GL_A", "XGL_A GL_B", true},                 // the tail of a longer name counts
        {"GL_A", "GL_A\r", true},
        {"GL_A", "GL_A\v", true},
        {"GL_A", "GL_A\f", true},
        {"GL_A", "", false},
        {"GL_A", nullptr, false},
        {"", "GL_A", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isExtensionInString(c.name, c.extensions), c.found)
            << c.name << " in " << (c.extensions ? c.extensions : "(null)");
}
