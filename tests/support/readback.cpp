#include "readback.h"

#include <cmath>
#include <cstring>

#include <standin.h>

namespace testsupport {
namespace {

UINT TexelBytes(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R32_FLOAT: return 4;
    default: return 0;
  }
}

int Channels(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_D32_FLOAT || format == DXGI_FORMAT_R32_FLOAT ? 1 : 4;
}

std::string Format(const Rgba& value, int channels) {
  std::string text = "(";
  for (int i = 0; i < channels; ++i) {
    text += std::to_string(value[i]);
    if (i + 1 < channels) text += ", ";
  }
  return text + ")";
}

template <class T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

Rgba Texels::At(UINT x, UINT y) const {
  UINT size = TexelBytes(format);
  const uint8_t* texel = bytes.data() + (size_t(y) * width + x) * size;
  Rgba value{0, 0, 0, 0};
  if (format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM) {
    for (int i = 0; i < 4; ++i) value[i] = texel[i] / 255.0f;
    if (format == DXGI_FORMAT_B8G8R8A8_UNORM) std::swap(value[0], value[2]);
  } else {
    std::memcpy(value.data(), texel, size);
  }
  return value;
}

Texels ReadBack(ID3D12Device* device, ID3D12CommandQueue* queue, ID3D12Resource* texture,
                D3D12_RESOURCE_STATES state) {
  Texels texels;
  D3D12_RESOURCE_DESC desc = texture->GetDesc();
  texels.width = static_cast<UINT>(desc.Width);
  texels.height = desc.Height;
  texels.format = desc.Format;
  UINT texelSize = TexelBytes(desc.Format);
  EXPECT_NE(texelSize, 0u) << "read-back of format " << desc.Format << " is not supported";
  if (texelSize == 0) return texels;

  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT64 total = 0;
  device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);

  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Resource* readback = nullptr;
  ID3D12Fence* fence = nullptr;
  device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                 reinterpret_cast<void**>(&allocator));
  device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr, IID_ID3D12GraphicsCommandList,
                            reinterpret_cast<void**>(&list));
  D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  D3D12_RESOURCE_DESC bufferDesc{};
  bufferDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  bufferDesc.Width = total;
  bufferDesc.Height = 1;
  bufferDesc.DepthOrArraySize = 1;
  bufferDesc.MipLevels = 1;
  bufferDesc.SampleDesc = {1, 0};
  bufferDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &bufferDesc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                  IID_ID3D12Resource, reinterpret_cast<void**>(&readback));
  device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void**>(&fence));
  EXPECT_TRUE(allocator && list && readback && fence) << "read-back objects could not be created";
  if (allocator && list && readback && fence) {
    bool move = state != D3D12_RESOURCE_STATE_COPY_SOURCE;
    D3D12_RESOURCE_BARRIER there = Transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_RESOURCE_BARRIER back = Transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    if (move) list->ResourceBarrier(1, &there);
    D3D12_TEXTURE_COPY_LOCATION dst{};
    dst.pResource = readback;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION src{};
    src.pResource = texture;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.SubresourceIndex = 0;
    list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    if (move) list->ResourceBarrier(1, &back);
    list->Close();
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    queue->Signal(fence, 1);
    fence->SetEventOnCompletion(1, nullptr);  // no event: blocks until the copy is done
    void* mapped = nullptr;
    EXPECT_EQ(readback->Map(0, nullptr, &mapped), S_OK);
    if (mapped) {
      size_t row = size_t(texels.width) * texelSize;
      texels.bytes.resize(row * texels.height);
      for (UINT y = 0; y < texels.height; ++y) {
        std::memcpy(texels.bytes.data() + y * row,
                    static_cast<uint8_t*>(mapped) + footprint.Offset + size_t(y) * footprint.Footprint.RowPitch, row);
      }
      readback->Unmap(0, nullptr);
    }
  }
  Release(fence);
  Release(readback);
  Release(list);
  Release(allocator);
  return texels;
}

::testing::AssertionResult TexelNear(const Texels& texels, UINT x, UINT y, const Rgba& expected, float tolerance) {
  if (x >= texels.width || y >= texels.height || texels.bytes.empty()) {
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is outside the " << texels.width << "x"
                                         << texels.height << " texels read back";
  }
  Rgba actual = texels.At(x, y);
  int channels = Channels(texels.format);
  for (int i = 0; i < channels; ++i) {
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
      return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): expected "
                                           << Format(expected, channels) << ", actual " << Format(actual, channels);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AllTexelsNear(const Texels& texels, const Rgba& expected, float tolerance) {
  if (texels.bytes.empty()) return ::testing::AssertionFailure() << "nothing was read back";
  for (UINT y = 0; y < texels.height; ++y) {
    for (UINT x = 0; x < texels.width; ++x) {
      ::testing::AssertionResult result = TexelNear(texels, x, y, expected, tolerance);
      if (!result) return result;
    }
  }
  return ::testing::AssertionSuccess();
}

int LiveObjectsExceptWindows() {
  return standin::LiveObjectsTotal() - standin::LiveObjects(standin::ObjectKind::Window);
}

void StandinTest::SetUp() {
  liveAtStart_ = LiveObjectsExceptWindows();
  standin::ResetValidationErrors();
}

void StandinTest::TearDown() {
  EXPECT_EQ(LiveObjectsExceptWindows(), liveAtStart_) << "stand-in objects were left alive";
  int expectedTotal = 0;
  for (const auto& [rule, count] : expectedErrors_) {
    EXPECT_EQ(standin::ValidationErrors(rule.c_str()), count) << "breaches of rule " << rule;
    expectedTotal += count;
  }
  EXPECT_EQ(standin::ValidationErrors(), expectedTotal) << "unexpected validation errors (see stderr)";
}

}  // namespace testsupport
