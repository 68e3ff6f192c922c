#include "math/Matrix3D.h"
#include "math/Matrix4D.h"
#include "math/Vector4D.h"

#include <gtest/gtest.h>

using vitrel::Matrix3D;
using vitrel::Matrix4D;
using vitrel::Vector4D;

TEST(Vector4DMatrixTest, VectorIsFourContiguousFloats)
{
    Vector4D v(1, 2, 3, 4);
    const float* f = v;
    EXPECT_EQ(f, &v.x);
    EXPECT_EQ(f[3], 4.0f);
    EXPECT_EQ(sizeof(Vector4D), 4 * sizeof(float));
    const float* zero = Vector4D::zero;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(zero[i], 0.0f);
}

TEST(Vector4DMatrixTest, MatricesAreGroupsInOrder)
{
    float values[16];
    for (int i = 0; i < 16; i++)
        values[i] = static_cast<float>(i);
    Matrix4D m4(values);
    Matrix3D m3(values);
    EXPECT_EQ(sizeof(Matrix4D), 16 * sizeof(float));
    EXPECT_EQ(sizeof(Matrix3D), 9 * sizeof(float));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m4[0][i], values[i]) << "group i begins at float 4 i";
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m3[0][i], values[i]) << "group i begins at float 3 i";
    EXPECT_EQ(m4[2][1], 9.0f);
    EXPECT_EQ(m3[2][1], 7.0f);

    // By default each is the identity.
    Matrix4D i4;
    Matrix3D i3;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(i4[i][j], i == j ? 1.0f : 0.0f);
            if (i < 3 && j < 3) {
                EXPECT_EQ(i3[i][j], i == j ? 1.0f : 0.0f);
            }
        }
    }
}
