// Tolerant comparisons of the renderer's vectors and matrices for the Model tests.
#pragma once

#include <gtest/gtest.h>

#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace zintrel {

inline void expectNear(Vec3f actual, Vec3f expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectNear(const Mat4f& actual, const Mat4f& expected, float tolerance) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "row " << r << " column " << c;
}

}  // namespace zintrel
