#include "app/Demo.h"

#include <gtest/gtest.h>

using namespace vitrel;

TEST(DemoKeysTest, KeysChooseTheSolid)
{
    struct Case { int before; unsigned char key; int after; };
    const Case cases[] = {
        {0, '0', 0}, {0, '5', 5}, {3, '8', 8}, {8, '1', 1},
        {8, '+', 0}, {4, '+', 5}, {0, '-', 8}, {5, '-', 4},
        {2, '9', 2}, {2, 'a', 2}, {2, 'w', 2}, {2, ' ', 2}, {2, '/', 2}, {2, 200, 2},
    };
    for (const Case& c : cases) {
        demo::solid = c.before;
        demo::key(c.key, 10, 20);
        EXPECT_EQ(demo::solid, c.after) << "key " << int(c.key) << " from " << c.before;
    }
    demo::solid = 0;
}

TEST(DemoKeysTest, QuitKeysEndTheProcessWithStatusZero)
{
    for (unsigned char quit : {(unsigned char)27, (unsigned char)'q', (unsigned char)'Q'})
        EXPECT_EXIT(demo::key(quit, 0, 0), testing::ExitedWithCode(0), "") << int(quit);
}
