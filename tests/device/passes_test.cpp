// Passes: what their clears leave in the targets, the states the targets rest in, the fence
// values they signal, and refused passes.
#include <gtest/gtest.h>
#include <standin.h>

#include "app/frame.h"
#include "app/scene.h"
#include "device/environment.h"

namespace tessarok_test {
namespace {

const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class PassesTest : public DeviceSuite {
 protected:
  // One frame of the scene, so that targets and depth buffers hold more than a clear.
  static void DrawScene() {
    std::vector<Vertex> vertices = BuildCubeVertices();
    device->CreateVertexBuffer(0, vertices.data(), (UINT)(vertices.size() * sizeof(Vertex)), sizeof(Vertex));
    std::vector<InstanceData> instances = BuildInstances(256);
    std::vector<int> targets = {2, 3, 4, 5};
    FrameConstants constants;
    RenderFrame(*device, constants, instances, targets, 0);
  }

  static testsupport::Rgba Colour(const float value[4]) { return {value[0], value[1], value[2], value[3]}; }

  static float MinimumDepth(int depthBufferId) {
    testsupport::Texels texels = Read(device->depthBuffers[depthBufferId], D3D12_RESOURCE_STATE_DEPTH_WRITE);
    float minimum = 1.0f;
    for (UINT y = 0; y < texels.height; ++y) {
      for (UINT x = 0; x < texels.width; ++x) minimum = std::min(minimum, texels.At(x, y)[0]);
    }
    return minimum;
  }
};

TEST_F(PassesTest, AGeometryPassClearsItsFourTargetsAndItsDepthBuffer) {
  DrawScene();
  ASSERT_LT(MinimumDepth(2), 1.0f);

  const float colour[4] = {0.25f, 0.5f, 0.75f, 0.125f};
  int targets[] = {2, 3, 4, 5};
  device->BeginPass(targets, 4, 2, colour);
  device->EndPass(4);
  for (int id : targets) {
    EXPECT_TRUE(testsupport::AllTexelsNear(Read(device->renderTargets[id], D3D12_RESOURCE_STATE_COMMON), Colour(colour), 0))
        << "render target " << id;
  }
  EXPECT_EQ(MinimumDepth(2), 1.0f);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(PassesTest, APassWithoutColourTargetsClearsOnlyTheDepth) {
  DrawScene();
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  int target = 3;
  device->BeginPass(&target, 1, 7, red);
  device->EndPass(1);
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  device->BeginPass(nullptr, 0, 2, green);
  device->EndPass(0);
  EXPECT_TRUE(testsupport::AllTexelsNear(Read(device->renderTargets[3], D3D12_RESOURCE_STATE_COMMON), Colour(red), 0));
  EXPECT_EQ(MinimumDepth(2), 1.0f);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(PassesTest, ASwapChainBufferPassEndsReadyForPresent) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int buffer = 0; buffer < 2; ++buffer) {
    device->BeginPass(&buffer, 1, buffer, grey);
    device->EndPass(1);
    EXPECT_TRUE(testsupport::AllTexelsNear(Read(device->renderTargets[buffer], D3D12_RESOURCE_STATE_COMMON),
                                           Colour(grey), 0.5f / 255.0f + 1e-6f));
    device->swapChain->Present(0, 0);
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(PassesTest, ConsecutivePassesSignalConsecutiveFenceValues) {
  UINT64 first = device->fenceValue;
  int targets[] = {2, 3, 4, 5};
  for (UINT64 pass = 0; pass < 3; ++pass) {
    device->BeginPass(targets, 4, 2, white);
    device->EndPass(4);
    EXPECT_EQ(device->fenceValue, first + pass + 1);
    EXPECT_EQ(device->fence->GetCompletedValue(), first + pass);
  }
}

TEST_F(PassesTest, AHundredPassesRaiseNoValidationError) {
  int offscreen[] = {2, 3, 4, 5};
  for (int pass = 0; pass < 100; ++pass) {
    int buffer = pass % 2;
    if (pass % 3 == 0) {
      device->BeginPass(offscreen, 4, 2, white);
      device->EndPass(4);
    } else {
      device->BeginPass(&buffer, 1, buffer, white);
      device->EndPass(1);
    }
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(PassesTest, RefusedPassesAreReportedAndRecordNothing) {
  int five[] = {2, 3, 4, 5, 6};
  int unknown[] = {2, 66};
  struct Case {
    const int* targets;
    size_t count;
    int depth;
    UINT endCount;
    const char* expected;
  };
  const Case cases[] = {
      {five, 5, 2, 5, "Device::BeginPass : Invalid Count 5\nDevice::EndPass : Invalid Count 5\n"},
      {unknown, 2, 2, 2, "Device::BeginPass : Invalid RenderTarget 66\nDevice::EndPass : Invalid Count 2\n"},
      {five, 1, -1, 1, "Device::BeginPass : Invalid DepthBuffer -1\nDevice::EndPass : Invalid Count 1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapturedStdout([&] {
                device->BeginPass(c.targets, c.count, c.depth, white);
                device->EndPass(c.endCount);
              }),
              c.expected);
  }
  EXPECT_EQ(device->renderTargets.size(), 66u);
  EXPECT_EQ(device->depthBuffers.size(), 66u);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

}  // namespace
}  // namespace tessarok_test
