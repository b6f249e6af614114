/*
 * Creates the device's committed GPU resources, buffers and 2D textures alike, each with its own
 * implicit heap.
 */
#include "device/device.h"

// The height alone decides: below 2 a buffer in an upload heap, which the CPU writes
// through Map; otherwise a 2D texture in a default heap.
ID3D12Resource* Device::CreateResource(UINT width, UINT height, DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags,
                                       D3D12_RESOURCE_STATES initialState) {
  // Width 256 with height 1 gives a 256-byte buffer, while 1280 by 720 gives a texture. For a
  // buffer Direct3D also expects the format UNKNOWN and, in an upload heap, the initial state
  // GENERIC_READ.
  bool isBuffer = height < 2;

  D3D12_HEAP_PROPERTIES heapProperties = {};
  heapProperties.Type = isBuffer ? D3D12_HEAP_TYPE_UPLOAD : D3D12_HEAP_TYPE_DEFAULT;
  heapProperties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
  heapProperties.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
  heapProperties.CreationNodeMask = 1;
  heapProperties.VisibleNodeMask = 1;

  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = isBuffer ? D3D12_RESOURCE_DIMENSION_BUFFER : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Alignment = 0;
  desc.Width = (UINT64)width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  // Direct3D accepts buffers only with the row-major layout.
  desc.Layout = isBuffer ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR : D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = flags;

  // Stays null when creation fails; otherwise the caller receives the reference.
  ID3D12Resource* resource = nullptr;
  device->CreateCommittedResource(&heapProperties, D3D12_HEAP_FLAG_NONE, &desc, initialState, nullptr,
                                  IID_ID3D12Resource, (void**)&resource);
  return resource;
}
