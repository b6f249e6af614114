/*
 * Brackets the recording of one draw pass and runs it to completion on the GPU. BeginPass checks
 * the IDs, prepares the barriers for both ends of the pass, reopens the command list and clears
 * the targets; the caller then records its draws, and EndPass restores the resource states,
 * submits the list and waits on the fence. Because of that wait a single command allocator is
 * enough. The two calls must alternate: passTargetCount and endBarriers carry the pass's state
 * from the first to the second.
 */
#include "device/device.h"

#include <cstdio>
#include <cstring>

namespace {

D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier;
  memset(&barrier, 0, sizeof(barrier));
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

// Uses find, not operator[], so checking an unknown ID adds no entry.
bool IsRegistered(const std::map<int, ID3D12Resource*>& registry, int id) {
  auto entry = registry.find(id);
  return entry != registry.end() && entry->second;
}

// A pass names at most 4 registered colour targets and a registered depth buffer; anything
// else is refused before it can reach the fixed arrays or a null resource.
bool PassIsValid(const Device& d, const int* renderTargetIds, size_t count, int depthBufferId) {
  if (count > 4) {
    printf("Device::BeginPass : Invalid Count %llu\n", (unsigned long long)count);
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!IsRegistered(d.renderTargets, renderTargetIds[i])) {
      printf("Device::BeginPass : Invalid RenderTarget %d\n", renderTargetIds[i]);
      return false;
    }
  }
  if (!IsRegistered(d.depthBuffers, depthBufferId)) {
    printf("Device::BeginPass : Invalid DepthBuffer %d\n", depthBufferId);
    return false;
  }
  return true;
}

}  // namespace

// A refused pass is still opened, so that the caller's recording and EndPass find a
// recording command list, but it binds and clears nothing.
void Device::BeginPass(const int* renderTargetIds, size_t count, int depthBufferId, const float* clearColor) {
  bool valid = PassIsValid(*this, renderTargetIds, count, depthBufferId);
  UINT targets = valid ? (UINT)count : 0;

  viewport.TopLeftX = 0.0f;
  viewport.TopLeftY = 0.0f;
  viewport.Width = 1280.0f;
  viewport.Height = 720.0f;
  viewport.MinDepth = 0.0f;
  viewport.MaxDepth = 1.0f;
  scissorRect.right = 1280;
  scissorRect.bottom = 720;

  for (UINT i = 0; i < targets; ++i) {
    passRtvHandles[i] = rtvCpuHandles[renderTargetIds[i]];
    ID3D12Resource* target = renderTargets[renderTargetIds[i]];
    // COMMON and PRESENT are the same state value in Direct3D 12, so swap-chain buffers and
    // offscreen targets can share this pair of barriers.
    beginBarriers[i] = Transition(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    endBarriers[i] = Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  }
  if (valid) passDsvHandle = dsvCpuHandles[depthBufferId];
  passTargetCount = targets;
  for (int& id : passConstantBufferIds) id = -1;
  passUsesSrvHeap = false;

  // Direct3D allows this reset only once the GPU has finished the allocator's commands, which the
  // wait in EndPass ensures for the pass before. The list must be closed by then; its own reset
  // comes second, as it starts recording into the allocator.
  commandAllocator->Reset();
  commandList->Reset(commandAllocator, nullptr);
  commandList->RSSetViewports(1, &viewport);
  commandList->RSSetScissorRects(1, &scissorRect);
  if (valid) {
    // The clears below need the targets already in the render-target state.
    commandList->ResourceBarrier(targets, beginBarriers);
    commandList->OMSetRenderTargets(targets, passRtvHandles, FALSE, &passDsvHandle);
    for (UINT i = 0; i < targets; ++i) commandList->ClearRenderTargetView(passRtvHandles[i], clearColor, 0, nullptr);
    commandList->ClearDepthStencilView(passDsvHandle, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
  }
  commandList->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void Device::EndPass(UINT barrierCount) {
  // After a refused pass passTargetCount is 0, so a caller's 4 becomes 0 and no barrier is
  // recorded.
  if (barrierCount > passTargetCount) {
    printf("Device::EndPass : Invalid Count %u\n", barrierCount);
    barrierCount = passTargetCount;
  }
  commandList->ResourceBarrier(barrierCount, endBarriers);
  commandList->Close();
  ID3D12CommandList* lists[] = {commandList};
  commandQueue->ExecuteCommandLists(1, lists);

  // With fenceValue 5, the queue signals 5 after the list, the CPU blocks until the fence reads at
  // least 5, and 6 is stored for the next pass. Values must keep rising, or an older completed
  // value would end the wait early.
  UINT64 value = fenceValue;
  commandQueue->Signal(fence, value);
  if (fence->GetCompletedValue() < value) {
    fence->SetEventOnCompletion(value, fenceEvent);
    WaitForSingleObject(fenceEvent, INFINITE);
  }
  fenceValue = value + 1;
}
