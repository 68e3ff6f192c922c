#include "app/Demo.h"

#include <gtest/gtest.h>

namespace demo = vitrel::demo;

namespace {

TEST(DemoTest, KeysChooseTheSolid)
{
    struct Case {
        int before;
        unsigned char key;
        int after;
    };
    const Case cases[] = {
        {3, '0', 0}, {0, '8', 8}, {2, '5', 5},  // digits choose directly
        {8, '+', 0}, {4, '+', 5},               // + wraps from 8 to 0
        {0, '-', 8}, {4, '-', 3},               // - wraps from 0 to 8
        {4, '9', 4}, {4, 'a', 4}, {4, 'x', 4},  // anything else changes nothing
        {4, ' ', 4}, {4, '/', 4}, {4, 200, 4},
    };
    for (const Case& c : cases) {
        demo::solid = c.before;
        demo::key(c.key, 0, 0);
        EXPECT_EQ(demo::solid, c.after) << "key " << static_cast<int>(c.key) << " from " << c.before;
    }
    demo::solid = 0;
}

// The exit runs the process-end release of the shader program, here with the extension table
// never loaded: release must not call through its empty entry points.
TEST(DemoTest, QuitKeysEndTheProcessWithStatusZero)
{
    for (unsigned char quit : {'\x1b', 'q', 'Q'})
        EXPECT_EXIT(demo::key(quit, 0, 0), testing::ExitedWithCode(0), "") << static_cast<int>(quit);
}

} // namespace
