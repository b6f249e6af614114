#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/matrix.h"

// The records the CPU hands to the GPU. The effect files read them byte for byte, so every
// size and offset below is fixed; the constant-buffer records keep each matrix, colour and
// the time on a 16-byte boundary, matching HLSL constant-buffer packing.

// One element of vertex buffer 0 (stride 48).
struct Vertex {
  float position[3];
  float normal[3];
  float uv[2];
  float color[4];
};

// One drawn cube, read by the effects from a constant buffer with a stride of 80.
struct InstanceData {
  Matrix world;
  float color[4];
};

// The per-frame constant block. Only view, projection and time are written each frame;
// the reserved parts start as zeros so the bytes uploaded every frame are defined.
struct FrameConstants {
  Matrix reserved0 = {};
  Matrix view = {};
  Matrix projection = {};
  Matrix reserved1 = {};
  float time = 0.0f;
  float reserved2[3] = {};
};

static_assert(sizeof(Vertex) == 48, "Vertex layout");
static_assert(offsetof(Vertex, position) == 0, "Vertex layout");
static_assert(offsetof(Vertex, normal) == 12, "Vertex layout");
static_assert(offsetof(Vertex, uv) == 24, "Vertex layout");
static_assert(offsetof(Vertex, color) == 32, "Vertex layout");

static_assert(sizeof(InstanceData) == 80, "InstanceData layout");
static_assert(offsetof(InstanceData, world) == 0, "InstanceData layout");
static_assert(offsetof(InstanceData, color) == 64, "InstanceData layout");

static_assert(sizeof(FrameConstants) == 272, "FrameConstants layout");
static_assert(offsetof(FrameConstants, reserved0) == 0, "FrameConstants layout");
static_assert(offsetof(FrameConstants, view) == 64, "FrameConstants layout");
static_assert(offsetof(FrameConstants, projection) == 128, "FrameConstants layout");
static_assert(offsetof(FrameConstants, reserved1) == 192, "FrameConstants layout");
static_assert(offsetof(FrameConstants, time) == 256, "FrameConstants layout");
static_assert(offsetof(FrameConstants, reserved2) == 260, "FrameConstants layout");

// The cube with corners at ±1: 12 triangles of three x, y, z positions, two per face,
// each clockwise seen from outside.
extern const float cubePositions[108];

// The generator's state, one for the whole process and never reseeded, so every run
// builds the same scene.
struct RandomState {
  std::uint32_t s0;
  std::uint32_t s1;
  std::uint32_t s2;
};

extern RandomState randomState;

// One generator step: an integer in 0 to 65535.
std::uint32_t RandomInt();

// One step scaled to [0, 1].
float RandomUnit();

// One step scaled to [-1, 1].
float RandomSigned();

std::vector<Vertex> BuildCubeVertices();

// count cubes of edge 0.2 placed within [-3, 3] on every axis with random colours; six
// draws per record.
std::vector<InstanceData> BuildInstances(int count);
