#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "app/scene.h"

namespace {

struct Vec {
  float x, y, z;
};

Vec Position(int vertex) {
  return {cubePositions[3 * vertex], cubePositions[3 * vertex + 1], cubePositions[3 * vertex + 2]};
}

Vec Subtract(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

TEST(CubePositions, EveryCoordinateIsPlusOrMinusOne) {
  for (float coordinate : cubePositions) {
    EXPECT_TRUE(coordinate == 1.0f || coordinate == -1.0f) << coordinate;
  }
}

// Each triangle lies in one face, covers half of it and has its normal (second - first) x
// (third - first) pointing out of that face: clockwise seen from outside in a left-handed
// frame. Each of the six faces gets two triangles.
TEST(CubePositions, TwoOutwardClockwiseTrianglesPerFace) {
  int trianglesPerFace[3][2] = {};
  for (int triangle = 0; triangle < 12; ++triangle) {
    const Vec a = Position(3 * triangle);
    const Vec b = Position(3 * triangle + 1);
    const Vec c = Position(3 * triangle + 2);
    const Vec normal = Cross(Subtract(b, a), Subtract(c, a));
    const float components[3] = {normal.x, normal.y, normal.z};
    const float corner[3][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}};

    int faceAxis = -1;
    for (int axis = 0; axis < 3; ++axis) {
      if (components[axis] != 0.0f) {
        EXPECT_EQ(faceAxis, -1) << "triangle " << triangle << " is not axis-aligned";
        faceAxis = axis;
      }
    }
    ASSERT_NE(faceAxis, -1) << "triangle " << triangle << " is degenerate";
    const float side = corner[faceAxis][0];
    EXPECT_EQ(corner[faceAxis][1], side) << "triangle " << triangle;
    EXPECT_EQ(corner[faceAxis][2], side) << "triangle " << triangle;
    EXPECT_EQ(components[faceAxis], 4.0f * side) << "triangle " << triangle << " faces inward or is not half a face";
    ++trianglesPerFace[faceAxis][side > 0];
  }
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(trianglesPerFace[axis][0], 2) << "axis " << axis << ", side -1";
    EXPECT_EQ(trianglesPerFace[axis][1], 2) << "axis " << axis << ", side +1";
  }
}

// The cube's triangles as the scene describes them: first, second and third vertex.
// clang-format off
const float cubeTable[12][3][3] = {
    {{ 1, -1, -1}, { 1, -1,  1}, {-1, -1,  1}},  //  0  y = -1
    {{ 1, -1, -1}, {-1, -1,  1}, {-1, -1, -1}},  //  1  y = -1
    {{ 1,  1, -1}, {-1,  1, -1}, {-1,  1,  1}},  //  2  y = +1
    {{ 1,  1, -1}, {-1,  1,  1}, { 1,  1,  1}},  //  3  y = +1
    {{ 1, -1, -1}, { 1,  1, -1}, { 1,  1,  1}},  //  4  x = +1
    {{ 1, -1, -1}, { 1,  1,  1}, { 1, -1,  1}},  //  5  x = +1
    {{ 1, -1,  1}, { 1,  1,  1}, {-1,  1,  1}},  //  6  z = +1
    {{ 1, -1,  1}, {-1,  1,  1}, {-1, -1,  1}},  //  7  z = +1
    {{-1, -1,  1}, {-1,  1,  1}, {-1,  1, -1}},  //  8  x = -1
    {{-1, -1,  1}, {-1,  1, -1}, {-1, -1, -1}},  //  9  x = -1
    {{ 1,  1, -1}, { 1, -1, -1}, {-1, -1, -1}},  // 10  z = -1
    {{ 1,  1, -1}, {-1, -1, -1}, {-1,  1, -1}},  // 11  z = -1
};
// clang-format on

TEST(BuildCubeVertices, PositionsAreTheCubeTableInOrderEverythingElseZero) {
  const std::vector<Vertex> vertices = BuildCubeVertices();
  ASSERT_EQ(vertices.size(), 36u);
  for (int i = 0; i < 36; ++i) {
    const Vertex& vertex = vertices[i];
    const float* expected = cubeTable[i / 3][i % 3];
    EXPECT_EQ(vertex.position[0], expected[0]) << "triangle " << i / 3 << ", vertex " << i % 3 << ", x";
    EXPECT_EQ(vertex.position[1], expected[1]) << "triangle " << i / 3 << ", vertex " << i % 3 << ", y";
    EXPECT_EQ(vertex.position[2], expected[2]) << "triangle " << i / 3 << ", vertex " << i % 3 << ", z";
    for (float value : vertex.normal) EXPECT_EQ(value, 0.0f) << "vertex " << i;
    for (float value : vertex.uv) EXPECT_EQ(value, 0.0f) << "vertex " << i;
    for (float value : vertex.color) EXPECT_EQ(value, 0.0f) << "vertex " << i;
  }
}

// The whole block is uploaded every frame, so its reserved bytes must be defined: they start
// as zeros however the block is made.
TEST(FrameConstants, StartsAllZero) {
  const unsigned char zeros[sizeof(FrameConstants)] = {};
  alignas(FrameConstants) unsigned char storage[sizeof(FrameConstants)];
  std::memset(storage, 0xAB, sizeof storage);
  const FrameConstants* placed = new (storage) FrameConstants;
  EXPECT_EQ(std::memcmp(placed, zeros, sizeof zeros), 0);

  const FrameConstants valueInitialised{};
  EXPECT_EQ(std::memcmp(&valueInitialised, zeros, sizeof zeros), 0);
}

}  // namespace
