#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix.h"

namespace {

struct Point {
  float x, y, z, w;
};

// Row vector times matrix, the convention of the matrices under test.
Point Transform(Point p, const Matrix& a) {
  const float* m = a.m;
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14], p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15]};
}

void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "row " << i / 4 << " column " << i % 4;
  }
}

void ExpectMatrixEq(const Matrix& actual, const Matrix& expected) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(actual.m[i], expected.m[i]) << "row " << i / 4 << " column " << i % 4;
  }
}

const Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

TEST(MakeTranslation, ZeroIsIdentityAndOffsetMovesOrigin) {
  ExpectMatrixEq(MakeTranslation(0, 0, 0), kIdentity);

  const Point moved = Transform({0, 0, 0, 1}, MakeTranslation(1.5f, -2.0f, 3.25f));
  EXPECT_EQ(moved.x, 1.5f);
  EXPECT_EQ(moved.y, -2.0f);
  EXPECT_EQ(moved.z, 3.25f);
  EXPECT_EQ(moved.w, 1.0f);
}

TEST(MakeLookAt, EyeOnNegativeZIsIdentityMovedByFive) {
  Matrix expected = kIdentity;
  expected.m[14] = 5.0f;
  ExpectMatrixEq(MakeLookAt(0, 0, -5, 0, 0, 0, 0, 1, 0), expected);
}

TEST(MakeLookAt, FirstFrameCamera) {
  const Matrix view = MakeLookAt(3, 2, 0, 0, 0, 0, 0, 1, 0);
  const Matrix expected = {{
      0, -0.5547002f, -0.8320503f, 0,  //
      0, 0.8320503f, -0.5547002f, 0,   //
      1, 0, 0, 0,                      //
      0, 0, 3.605551f, 1,              //
  }};
  ExpectMatrixNear(view, expected, 1e-6f);

  const Point eye = Transform({3, 2, 0, 1}, view);
  EXPECT_NEAR(eye.x, 0, 1e-6f);
  EXPECT_NEAR(eye.y, 0, 1e-6f);
  EXPECT_NEAR(eye.z, 0, 1e-6f);
  const Point focus = Transform({0, 0, 0, 1}, view);
  EXPECT_NEAR(focus.x, 0, 1e-6f);
  EXPECT_NEAR(focus.y, 0, 1e-6f);
  EXPECT_NEAR(focus.z, std::sqrt(13.0f), 1e-6f);
}

// The view's x axis is cross(up, direction), zero when they are parallel; its y axis follows.
TEST(MakeLookAt, UpParallelToDirectionGivesZeroFirstTwoColumns) {
  struct Case {
    float eye[3], focus[3], up[3];
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 5, 0}, {0, 1, 0}},
      {{1, 2, 3}, {1, -4, 3}, {0, 2, 0}},
      {{0, 0, -5}, {0, 0, 0}, {0, 0, -3}},
  };
  for (const Case& c : cases) {
    const Matrix view = MakeLookAt(c.eye[0], c.eye[1], c.eye[2], c.focus[0], c.focus[1], c.focus[2], c.up[0],
                                   c.up[1], c.up[2]);
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(view.m[4 * row], 0.0f) << "row " << row;
      EXPECT_EQ(view.m[4 * row + 1], 0.0f) << "row " << row;
    }
    EXPECT_FALSE(std::isnan(view.m[14]));
  }
}

TEST(MakePerspective, FrameProjection) {
  const Matrix projection = MakePerspective(1.570796f, 1.7777778f, 0.1f, 256.0f);
  const Matrix expected = {{
      0.5625002f, 0, 0, 0,       //
      0, 1.0000004f, 0, 0,       //
      0, 0, 1.0003908f, 1,       //
      0, 0, -0.1000391f, 0,      //
  }};
  ExpectMatrixNear(projection, expected, 1e-6f);
  EXPECT_EQ(projection.m[11], 1.0f);
  EXPECT_EQ(projection.m[15], 0.0f);
}

TEST(MakePerspective, NearAndFarPlanesMapToDepthZeroAndOne) {
  struct Case {
    float fovY, aspect, nearZ, farZ;
  };
  const Case cases[] = {
      {1.570796f, 1.7777778f, 0.1f, 256.0f},
      {0.8f, 1.0f, 1.0f, 100.0f},
      {2.5f, 0.5f, 0.01f, 10000.0f},
  };
  for (const Case& c : cases) {
    const Matrix projection = MakePerspective(c.fovY, c.aspect, c.nearZ, c.farZ);
    const Point nearPoint = Transform({0.01f, -0.02f, c.nearZ, 1}, projection);
    const Point farPoint = Transform({3, 4, c.farZ, 1}, projection);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-6f) << "near " << c.nearZ;
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-6f) << "far " << c.farZ;
    EXPECT_EQ(farPoint.w, c.farZ);
  }
}

}  // namespace
