#include <windows.h>

#include <climits>
#include <vector>

#include "app/frame.h"
#include "app/scene.h"
#include "app/window.h"
#include "device/device.h"

namespace {

// The counter wraps to 0 after its largest value, which is odd, so the back buffer
// choice (frameIndex mod 2) keeps alternating and never sees a negative index.
int NextFrameIndex(int frameIndex) { return frameIndex == INT_MAX ? 0 : frameIndex + 1; }

}  // namespace

int main() {
  HWND window = CreateAppWindow("tessarok", 1280, 720);
  Device device(window);

  std::vector<Vertex> cubeVertices = BuildCubeVertices();
  device.CreateVertexBuffer(0, cubeVertices.data(), (UINT)(cubeVertices.size() * sizeof(Vertex)), sizeof(Vertex));
  std::vector<InstanceData> instances = BuildInstances(256);
  std::vector<int> renderTargetIds;
  renderTargetIds.push_back(2);
  renderTargetIds.push_back(3);
  renderTargetIds.push_back(4);
  renderTargetIds.push_back(5);
  FrameConstants frameConstants;

  int frameIndex = 0;
  while (PumpMessages()) {
    // A press since the last turn reloads the effects before this turn's frame.
    if (GetAsyncKeyState(VK_F5) & 1) device.LoadEffects();
    RenderFrame(device, frameConstants, instances, renderTargetIds, frameIndex);
    frameIndex = NextFrameIndex(frameIndex);
  }

  // Leaving scope frees renderTargetIds, instances and cubeVertices, then destroys the
  // Device: the reverse order of construction.
  return 0;
}
