#include "device/device.h"

#include <cstdio>
#include <cstring>

namespace {

const int constantBufferIdCount = 32;
// A root signature holds at most 64 parameters.
const UINT rootParameterLimit = sizeof(Device::passConstantBufferIds) / sizeof(int);

bool IsRegistered(const std::map<int, ID3D12Resource*>& registry, int id) {
  auto entry = registry.find(id);
  return entry != registry.end() && entry->second;
}

// Points the root parameter at the copy of the constant buffer's view in srvHeap.
void BindConstantBufferMirror(Device& d, UINT rootParameterIndex, int constantBufferId) {
  d.commandList->SetGraphicsRootDescriptorTable(rootParameterIndex,
                                                d.srvGpuHandles[constantBufferMirrorSlot + constantBufferId]);
}

}  // namespace

// The tables of one draw must lie in the one CBV/SRV/UAV heap set for it. Constant-buffer
// tables use cbvHeap until the pass binds a texture table; from then on the pass runs on
// srvHeap, and its constant-buffer tables are re-pointed at mirrored views there.
void Device::SetConstantBufferTable(UINT rootParameterIndex, int constantBufferId) {
  if (rootParameterIndex >= rootParameterLimit) {
    printf("Device::SetConstantBufferTable : Invalid RootParameter %u\n", rootParameterIndex);
    return;
  }
  if (constantBufferId < 0 || constantBufferId >= constantBufferIdCount ||
      !IsRegistered(constantBuffers, constantBufferId)) {
    printf("Device::SetConstantBufferTable : Invalid ID %d\n", constantBufferId);
    return;
  }
  passConstantBufferIds[rootParameterIndex] = constantBufferId;
  if (passUsesSrvHeap) {
    commandList->SetDescriptorHeaps(1, &srvHeap);
    BindConstantBufferMirror(*this, rootParameterIndex, constantBufferId);
    return;
  }
  commandList->SetDescriptorHeaps(1, &cbvHeap);
  commandList->SetGraphicsRootDescriptorTable(rootParameterIndex, cbvGpuHandles[constantBufferId]);
}

void Device::SetTextureTable(UINT rootParameterIndex, int renderTargetId) {
  if (rootParameterIndex >= rootParameterLimit) {
    printf("Device::SetTextureTable : Invalid RootParameter %u\n", rootParameterIndex);
    return;
  }
  // Only the offscreen targets 2-65 have texture views.
  if (renderTargetId < 2 || renderTargetId >= renderTargetCount) {
    printf("Device::SetTextureTable : Invalid ID %d\n", renderTargetId);
    return;
  }
  commandList->SetDescriptorHeaps(1, &srvHeap);
  if (!passUsesSrvHeap) {
    passUsesSrvHeap = true;
    for (UINT parameter = 0; parameter < rootParameterLimit; ++parameter) {
      if (passConstantBufferIds[parameter] >= 0 && parameter != rootParameterIndex) {
        BindConstantBufferMirror(*this, parameter, passConstantBufferIds[parameter]);
      }
    }
  }
  passConstantBufferIds[rootParameterIndex] = -1;
  commandList->SetGraphicsRootDescriptorTable(rootParameterIndex, srvGpuHandles[renderTargetId]);
}

void Device::SetVertexBuffer(int bufferId) {
  D3D12_VERTEX_BUFFER_VIEW view = vertexBufferViews[bufferId];
  commandList->IASetVertexBuffers(0, 1, &view);
}

// Uploads never write past the end of the buffer nor through a null resource.
void Device::UploadToResource(ID3D12Resource* resource, const void* data, UINT byteCount) {
  if (!resource) {
    printf("Device::UploadToResource : Invalid Resource\n");
    return;
  }
  if (byteCount > resource->GetDesc().Width) {
    printf("Device::UploadToResource : Invalid Size %u\n", byteCount);
    return;
  }
  void* mapped = nullptr;
  resource->Map(0, nullptr, &mapped);
  if (!mapped) {
    printf("Failed Map\n");
    return;
  }
  memcpy(mapped, data, byteCount);
  resource->Unmap(0, nullptr);
}

void Device::UpdateConstantBuffer(int constantBufferId, const void* data, UINT byteCount) {
  if (!IsRegistered(constantBuffers, constantBufferId)) {
    printf("Device::UpdateConstantBuffer : Invalid ID %d\n", constantBufferId);
    return;
  }
  UploadToResource(constantBuffers[constantBufferId], data, byteCount);
}

// A view is registered only over bytes that fit in the buffer.
void Device::CreateVertexBuffer(int bufferId, const void* data, UINT byteCount, UINT stride) {
  if (!IsRegistered(buffers, bufferId)) {
    printf("Device::CreateVertexBuffer : Invalid ID %d\n", bufferId);
    return;
  }
  ID3D12Resource* buffer = buffers[bufferId];
  if (byteCount > buffer->GetDesc().Width) {
    printf("Device::CreateVertexBuffer : Invalid Size %u\n", byteCount);
    return;
  }
  D3D12_VERTEX_BUFFER_VIEW view = {};
  view.SizeInBytes = byteCount;
  view.StrideInBytes = stride;
  view.BufferLocation = buffer->GetGPUVirtualAddress();
  UploadToResource(buffer, data, byteCount);
  vertexBufferViews[bufferId] = view;
}
