#include "math/Vector2D.h"
#include "math/RandomUnit.h"
#include "math/Vector3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using vitrel::Vector2D;
using vitrel::Vector3D;

TEST(VectorTest, LengthAndNormalize)
{
    EXPECT_FLOAT_EQ(Vector3D(1, 2, 2).length(), 3.0f);
    EXPECT_FLOAT_EQ(Vector3D(1, 2, 2).lengthSq(), 9.0f);
    Vector3D v(3, 4, 0);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    Vector3D zero = Vector3D::zero;
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.x));
    EXPECT_FLOAT_EQ(Vector2D(3, 4).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vector2D(3, 4).lengthSq(), 25.0f);
}

TEST(VectorTest, ArithmeticAndConstants)
{
    Vector3D v = Vector3D::one;
    v *= 6;
    v /= 2;
    const float* f = v;
    EXPECT_EQ(f, &v.x);
    EXPECT_FLOAT_EQ(f[0], 3);
    EXPECT_FLOAT_EQ(f[2], 3);
    Vector2D w = Vector2D::one;
    w *= -2;
    const float* g = w;
    EXPECT_FLOAT_EQ(g[1], -2);
    EXPECT_FLOAT_EQ(Vector2D::zero.x + Vector3D::zero.z, 0);
    static_assert(sizeof(Vector3D) == 3 * sizeof(float), "contiguous");
    static_assert(sizeof(Vector2D) == 2 * sizeof(float), "contiguous");
}

TEST(VectorTest, ClampLimitsEachComponent)
{
    struct Case { Vector3D in; Vector3D out; };
    const Case cases[] = {
        {{-0.5f, 0.5f, 2}, {0, 0.5f, 1}},
        {{0, 1, 0.25f}, {0, 1, 0.25f}},                  // the ends themselves are left
        {{NAN, -INFINITY, INFINITY}, {0, 0, 1}},        // not a number becomes lo
    };
    for (const Case& c : cases) {
        Vector3D v = c.in;
        v.clamp(0, 1);
        EXPECT_EQ(v.x, c.out.x);
        EXPECT_EQ(v.y, c.out.y);
        EXPECT_EQ(v.z, c.out.z);
    }
}

TEST(VectorTest, RandomVectorsHaveTheAskedLength)
{
    std::srand(1);
    for (float len : {2.0f, 0.5f, -3.0f}) {
        Vector3D v = Vector3D::getRandomVector(len);
        EXPECT_NEAR(v.length(), std::fabs(len), 1e-5f);
        Vector2D w = Vector2D::getRandomVector(len);
        EXPECT_NEAR(w.length(), std::fabs(len), 1e-5f);
    }
    Vector3D none = Vector3D::getRandomVector(0);
    EXPECT_EQ(none.lengthSq(), 0.0f);
}

TEST(VectorTest, RandomDirectionsFillTheWholeCube)
{
    // Every octant (and every quadrant) shows up, and no component leaves -1 to 1 before the
    // vector is scaled to its length.
    std::srand(7);
    bool octants[8] = {};
    bool quadrants[4] = {};
    for (int i = 0; i < 2000; i++) {
        float u = vitrel::randomUnit();
        ASSERT_GE(u, -1.0f);
        ASSERT_LE(u, 1.0f);
        Vector3D v = Vector3D::getRandomVector(1);
        octants[(v.x < 0) + 2 * (v.y < 0) + 4 * (v.z < 0)] = true;
        Vector2D w = Vector2D::getRandomVector(1);
        quadrants[(w.x < 0) + 2 * (w.y < 0)] = true;
    }
    for (bool seen : octants)
        EXPECT_TRUE(seen);
    for (bool seen : quadrants)
        EXPECT_TRUE(seen);
}
