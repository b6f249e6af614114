#include "app/frame.h"

#include <cmath>

#include "math/matrix.h"

namespace {

const float clearColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const UINT verticesPerDraw = 36;

void WriteCamera(FrameConstants& frameConstants, int frameIndex) {
  double angle = frameIndex * 0.01;
  float eyeX = (float)(3.0 * cos(angle));
  float eyeZ = (float)(3.0 * sin(angle));
  frameConstants.view = MakeLookAt(eyeX, 2.0f, eyeZ, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
  frameConstants.projection = MakePerspective(1.570796f, 1.7777778f, 0.1f, 256.0f);
  frameConstants.time = (float)frameIndex / 60.0f;
}

}  // namespace

void RenderFrame(Device& device, FrameConstants& frameConstants, const std::vector<InstanceData>& instances,
                 const std::vector<int>& renderTargetIds, int frameIndex) {
  WriteCamera(frameConstants, frameIndex);
  UINT instanceBytes = (UINT)(instances.size() * sizeof(InstanceData));

  device.UpdateConstantBuffer(0, &frameConstants, sizeof(FrameConstants));
  device.UpdateConstantBuffer(1, instances.data(), instanceBytes);
  device.BeginPass(renderTargetIds.data(), renderTargetIds.size(), renderTargetIds[0], clearColor);
  if (device.SetEffect(0)) {
    device.SetVertexBuffer(0);
    device.SetConstantBufferTable(0, 0);
    device.SetConstantBufferTable(1, 1);
    device.commandList->DrawInstanced(verticesPerDraw, (UINT)instances.size(), 0, 0);
  }
  device.EndPass((UINT)renderTargetIds.size());

  device.UpdateConstantBuffer(2, &frameConstants, sizeof(FrameConstants));
  device.UpdateConstantBuffer(3, instances.data(), instanceBytes);
  int backBufferIndex = frameIndex % 2;
  device.BeginPass(&backBufferIndex, 1, backBufferIndex, clearColor);
  if (device.SetEffect(1)) {
    device.SetVertexBuffer(0);
    device.SetConstantBufferTable(0, 2);
    device.SetConstantBufferTable(1, 3);
    for (size_t i = 0; i < renderTargetIds.size(); ++i) device.SetTextureTable((UINT)(2 + i), renderTargetIds[i]);
    device.commandList->DrawInstanced(verticesPerDraw, 1, 0, 0);
  }
  device.EndPass(1);

  device.swapChain->Present(1, 0);
}
