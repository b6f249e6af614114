#include "app/scene.h"

// clang-format off
const float cubePositions[108] = {
     1, -1, -1,    1, -1,  1,   -1, -1,  1,  // y = -1
     1, -1, -1,   -1, -1,  1,   -1, -1, -1,
     1,  1, -1,   -1,  1, -1,   -1,  1,  1,  // y = +1
     1,  1, -1,   -1,  1,  1,    1,  1,  1,
     1, -1, -1,    1,  1, -1,    1,  1,  1,  // x = +1
     1, -1, -1,    1,  1,  1,    1, -1,  1,
     1, -1,  1,    1,  1,  1,   -1,  1,  1,  // z = +1
     1, -1,  1,   -1,  1,  1,   -1, -1,  1,
    -1, -1,  1,   -1,  1,  1,   -1,  1, -1,  // x = -1
    -1, -1,  1,   -1,  1, -1,   -1, -1, -1,
     1,  1, -1,    1, -1, -1,   -1, -1, -1,  // z = -1
     1,  1, -1,   -1, -1, -1,   -1,  1, -1,
};
// clang-format on

RandomState randomState = {1, 2345678, 9012345};

std::uint32_t RandomInt() {
  randomState.s0 += randomState.s1;
  randomState.s1 += randomState.s2;
  randomState.s2 += randomState.s0;
  return randomState.s0 >> 16;
}

float RandomUnit() { return static_cast<float>(RandomInt()) / 65535.0f; }

float RandomSigned() { return 2.0f * RandomUnit() - 1.0f; }

std::vector<Vertex> BuildCubeVertices() {
  std::vector<Vertex> vertices;
  vertices.reserve(36);
  for (int i = 0; i < 36; ++i) {
    Vertex vertex = {};
    vertex.position[0] = cubePositions[3 * i];
    vertex.position[1] = cubePositions[3 * i + 1];
    vertex.position[2] = cubePositions[3 * i + 2];
    vertices.push_back(vertex);
  }
  return vertices;
}

std::vector<InstanceData> BuildInstances(int count) {
  std::vector<InstanceData> instances;
  for (int i = 0; i < count; ++i) {
    // The draw order is part of the scene: z first, x third, then the colour.
    const float z = 3.0f * RandomSigned();
    const float y = 3.0f * RandomSigned();
    const float x = 3.0f * RandomSigned();
    const float r = RandomUnit();
    const float g = RandomUnit();
    const float b = RandomUnit();

    InstanceData instance;
    instance.world = MakeTranslation(x, y, z);
    instance.world.m[0] = 0.1f;
    instance.world.m[5] = 0.1f;
    instance.world.m[10] = 0.1f;
    instance.color[0] = r;
    instance.color[1] = g;
    instance.color[2] = b;
    instance.color[3] = 1.0f;
    instances.push_back(instance);
  }
  return instances;
}
