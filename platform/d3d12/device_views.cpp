// View creation and copy footprints of ID3D12Device: views are descriptor records
// written into the heap slot their handle names.
#include <common/validation.h>

#include "descriptor_heap.h"
#include "device.h"
#include "format.h"
#include "resource.h"

namespace standin::d3d12 {
namespace {

// The slot a CPU handle names in a heap of the expected type; null (reported) otherwise.
DescriptorHeap* SlotFor(Device* device, const char* call, D3D12_CPU_DESCRIPTOR_HANDLE dest,
                        D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t* index) {
  DescriptorHeap* heap = device->FindHeap(dest.ptr, index);
  if (!heap) {
    ReportError("D3D12", call, "invalid-handle", "handle 0x%zx is not a slot of any descriptor heap", dest.ptr);
    return nullptr;
  }
  if (heap->Type() != type) {
    ReportError("D3D12", call, "invalid-handle", "handle 0x%zx lies in a heap of the wrong type", dest.ptr);
    return nullptr;
  }
  return heap;
}

bool FormatFits(const char* call, Resource* resource, DXGI_FORMAT viewFormat) {
  if (viewFormat == DXGI_FORMAT_UNKNOWN || viewFormat == resource->Desc().Format) return true;
  ReportError("D3D12", call, "view-format", "view format %d differs from the resource format %d", viewFormat,
              resource->Desc().Format);
  return false;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

void Device::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  STANDIN_RECORD(calls::Method(this, "CreateConstantBufferView", desc, dest));
  const char* call = "ID3D12Device::CreateConstantBufferView";
  uint32_t index = 0;
  DescriptorHeap* heap = SlotFor(this, call, dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, &index);
  if (!heap) return;
  if (!desc) {
    RefuseArgument(call, E_INVALIDARG, "the description is null");
    return;
  }
  if (desc->SizeInBytes == 0 || desc->SizeInBytes % D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT != 0 ||
      desc->BufferLocation % D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT != 0) {
    ReportError("D3D12", call, "invalid-argument", "location and size must be non-zero multiples of 256");
    return;
  }
  uint64_t offset = 0;
  Resource* buffer = addresses_.Find(desc->BufferLocation, &offset);
  if (!buffer || offset + desc->SizeInBytes > buffer->Desc().Width) {
    ReportError("D3D12", call, "invalid-argument", "the view does not lie inside one buffer");
    return;
  }
  heap->Write(index, Descriptor{DescriptorKind::Cbv, buffer, DXGI_FORMAT_UNKNOWN, offset, desc->SizeInBytes});
}

void Device::CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  STANDIN_RECORD(calls::Method(this, "CreateShaderResourceView", resource, desc, dest));
  const char* call = "ID3D12Device::CreateShaderResourceView";
  uint32_t index = 0;
  DescriptorHeap* heap = SlotFor(this, call, dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, &index);
  if (!heap) return;
  Resource* texture = AsResource(resource);
  if (!texture || texture->IsBuffer()) {
    ReportError("D3D12", call, "invalid-argument", "only texture views are supported");
    return;
  }
  if (texture->Desc().Flags & D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE) {
    ReportError("D3D12", call, "invalid-argument", "the resource denies shader access");
    return;
  }
  if (desc && (desc->ViewDimension != D3D12_SRV_DIMENSION_TEXTURE2D ||
               desc->Shader4ComponentMapping != D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING)) {
    ReportError("D3D12", call, "invalid-argument", "only 2D views with the default component mapping are supported");
    return;
  }
  if (desc && !FormatFits(call, texture, desc->Format)) return;
  heap->Write(index, Descriptor{DescriptorKind::Srv, texture, texture->Desc().Format, 0, 0});
}

void Device::CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  STANDIN_RECORD(calls::Method(this, "CreateRenderTargetView", resource, desc, dest));
  const char* call = "ID3D12Device::CreateRenderTargetView";
  uint32_t index = 0;
  DescriptorHeap* heap = SlotFor(this, call, dest, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, &index);
  if (!heap) return;
  Resource* texture = AsResource(resource);
  if (!texture || !(texture->Desc().Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET)) {
    ReportError("D3D12", call, "invalid-argument", "the resource does not allow render targets");
    return;
  }
  if (desc && (desc->ViewDimension != D3D12_RTV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0)) {
    ReportError("D3D12", call, "invalid-argument", "only views of mip 0 of a 2D texture are supported");
    return;
  }
  if (desc && !FormatFits(call, texture, desc->Format)) return;
  heap->Write(index, Descriptor{DescriptorKind::Rtv, texture, texture->Desc().Format, 0, 0});
}

void Device::CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  STANDIN_RECORD(calls::Method(this, "CreateDepthStencilView", resource, desc, dest));
  const char* call = "ID3D12Device::CreateDepthStencilView";
  uint32_t index = 0;
  DescriptorHeap* heap = SlotFor(this, call, dest, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, &index);
  if (!heap) return;
  Resource* texture = AsResource(resource);
  if (!texture || !(texture->Desc().Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL)) {
    ReportError("D3D12", call, "invalid-argument", "the resource does not allow depth stencils");
    return;
  }
  if (desc && (desc->ViewDimension != D3D12_DSV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0)) {
    ReportError("D3D12", call, "invalid-argument", "only views of mip 0 of a 2D texture are supported");
    return;
  }
  if (desc && !FormatFits(call, texture, desc->Format)) return;
  heap->Write(index, Descriptor{DescriptorKind::Dsv, texture, texture->Desc().Format, 0, 0});
}

void Device::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT firstSubresource, UINT numSubresources,
                                   UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* numRows,
                                   UINT64* rowSizeInBytes, UINT64* totalBytes) {
  const char* call = "ID3D12Device::GetCopyableFootprints";
  bool valid = desc && firstSubresource == 0 && numSubresources == 1;
  bool buffer = valid && desc->Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
  uint32_t texel = valid && !buffer ? TexelSize(desc->Format) : 1;
  if (!valid || texel == 0) {
    ReportError("D3D12", call, "invalid-argument", "only subresource 0 of a buffer or supported 2D texture");
    if (totalBytes) *totalBytes = UINT64_MAX;
    return;
  }
  uint64_t rowSize = desc->Width * texel;
  UINT rows = buffer ? 1 : desc->Height;
  uint64_t pitch = AlignUp(rowSize, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
  if (layouts) {
    layouts->Offset = AlignUp(baseOffset, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    layouts->Footprint = D3D12_SUBRESOURCE_FOOTPRINT{buffer ? DXGI_FORMAT_UNKNOWN : desc->Format,
                                                     static_cast<UINT>(desc->Width), rows, 1,
                                                     static_cast<UINT>(pitch)};
  }
  if (numRows) *numRows = rows;
  if (rowSizeInBytes) *rowSizeInBytes = rowSize;
  if (totalBytes) *totalBytes = pitch * (rows - 1) + rowSize;
}

}  // namespace standin::d3d12
