// The scene as the GPU sees it, built with the system's own scene and matrix code so the
// baseline draws exactly the same vertices, instances and per-frame constants.
#pragma once

#include <cstdint>
#include <vector>

namespace baseline {

constexpr uint32_t kInstanceCount = 256;
constexpr uint32_t kCubeVertexCount = 36;
constexpr uint32_t kFrameConstantsSize = 272;

struct SceneBytes {
  std::vector<uint8_t> vertices;   // 36 records of 48 bytes
  std::vector<uint8_t> instances;  // 256 records of 80 bytes
};

SceneBytes BuildSceneBytes();

// Camera on its orbit, the fixed projection and the time of frame frameIndex.
void WriteFrameConstants(int frameIndex, void* destination);

}  // namespace baseline
