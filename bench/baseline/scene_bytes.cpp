#include "scene_bytes.h"

#include "app/scene.h"
#include "math/matrix.h"

#include <cmath>
#include <cstring>

namespace baseline {
namespace {

template <typename Record>
std::vector<uint8_t> BytesOf(const std::vector<Record>& records) {
  std::vector<uint8_t> bytes(records.size() * sizeof(Record));
  std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

}  // namespace

static_assert(sizeof(FrameConstants) == kFrameConstantsSize, "the frame's constant block");

SceneBytes BuildSceneBytes() {
  return SceneBytes{BytesOf(BuildCubeVertices()), BytesOf(BuildInstances(kInstanceCount))};
}

void WriteFrameConstants(int frameIndex, void* destination) {
  // Kept across frames, as the system keeps its block: only view, projection and time move.
  static FrameConstants frameConstants;
  const double angle = frameIndex * 0.01;
  const float eyeX = static_cast<float>(3.0 * std::cos(angle));
  const float eyeZ = static_cast<float>(3.0 * std::sin(angle));
  frameConstants.view = MakeLookAt(eyeX, 2.0f, eyeZ, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
  frameConstants.projection = MakePerspective(1.570796f, 1.7777778f, 0.1f, 256.0f);
  frameConstants.time = static_cast<float>(frameIndex) / 60.0f;
  std::memcpy(destination, &frameConstants, sizeof(frameConstants));
}

}  // namespace baseline
