// The normal matrix of math/Transforms.h, which the GL's fixed-function state cannot be asked
// for.

#include "math/Transforms.h"

#include <gtest/gtest.h>

using namespace vitrel;

TEST(NormalMatrixTest, InvertsAndTransposesTheUpperLeft)
{
    // A rotation turns normals as it turns positions; a stretch along x shrinks them along x;
    // translation does not touch them.
    Matrix4D turn = rotationMatrix(30, 1, 2, 3) * translationMatrix(4, 5, 6);
    Matrix3D n = normalMatrix(turn);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(n.m[i][j], turn.m[i][j], 1e-6f) << i << j;
    }
    const float stretchValues[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1};  // shear too
    Matrix3D s = normalMatrix(Matrix4D(stretchValues));
    const float expected[9] = {0.5f, 0, 0, 0, 1, -1, 0, 0, 1};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(s[0][i], expected[i], 1e-6f) << i;
    const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Matrix3D identity = normalMatrix(Matrix4D(flat));
    EXPECT_EQ(identity.m[2][2], 1.0f);
    EXPECT_EQ(identity.m[0][1], 0.0f);
}

