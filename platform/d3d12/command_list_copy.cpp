// Copies: buffer to buffer, and texture to or from a buffer with a placed footprint.
#include <common/validation.h>

#include "command_list.h"
#include "device.h"
#include "format.h"
#include "resource.h"

namespace standin::d3d12 {
namespace {

const char* const kCopyTexture = "ID3D12GraphicsCommandList::CopyTextureRegion";

struct Region {
  uint32_t left, top, width, height;
};

bool IsTexture(const D3D12_TEXTURE_COPY_LOCATION& location) {
  return location.Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
}

// The buffer side of a texture copy: checks the footprint against the texture and the
// buffer, and describes it to Vulkan.
bool FootprintCopy(const D3D12_TEXTURE_COPY_LOCATION& bufferSide, Resource* texture, const Region& region,
                   uint32_t bufferX, uint32_t bufferY, VkBufferImageCopy* copy) {
  Resource* buffer = AsResource(bufferSide.pResource);
  const D3D12_SUBRESOURCE_FOOTPRINT& footprint = bufferSide.PlacedFootprint.Footprint;
  uint32_t texel = TexelSize(texture->Desc().Format);
  if (!buffer->IsBuffer() || footprint.Format != texture->Desc().Format || texel == 0) {
    ReportError("D3D12", kCopyTexture, "copy-footprint", "the footprint's format does not match the texture");
    return false;
  }
  if (footprint.RowPitch % D3D12_TEXTURE_DATA_PITCH_ALIGNMENT != 0 ||
      bufferSide.PlacedFootprint.Offset % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT != 0 ||
      footprint.RowPitch < footprint.Width * texel) {
    ReportError("D3D12", kCopyTexture, "copy-footprint",
                "RowPitch must be a multiple of 256 covering a row, Offset a multiple of 512");
    return false;
  }
  if (bufferX + region.width > footprint.Width || bufferY + region.height > footprint.Height) {
    ReportError("D3D12", kCopyTexture, "copy-range", "the copied region does not fit the footprint");
    return false;
  }
  uint64_t first = bufferSide.PlacedFootprint.Offset + uint64_t(bufferY) * footprint.RowPitch + uint64_t(bufferX) * texel;
  uint64_t end = first + uint64_t(region.height - 1) * footprint.RowPitch + uint64_t(region.width) * texel;
  if (end > buffer->Desc().Width) {
    ReportError("D3D12", kCopyTexture, "copy-range", "the footprint runs past the end of the buffer");
    return false;
  }
  copy->bufferOffset = first;
  copy->bufferRowLength = footprint.RowPitch / texel;
  copy->bufferImageHeight = footprint.Height;
  copy->imageSubresource = {texture->Aspect(), 0, 0, 1};
  copy->imageOffset = {int32_t(region.left), int32_t(region.top), 0};
  copy->imageExtent = {region.width, region.height, 1};
  return true;
}

}  // namespace

void CommandList::CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                                   UINT64 numBytes) {
  const char* call = "ID3D12GraphicsCommandList::CopyBufferRegion";
  if (!CheckRecording(call)) return;
  Resource* to = AsResource(dst);
  Resource* from = AsResource(src);
  if (!to || !from || !to->IsBuffer() || !from->IsBuffer()) {
    RefuseArgument(call, E_INVALIDARG, "both resources must be buffers");
    return;
  }
  if (dstOffset + numBytes > to->Desc().Width || srcOffset + numBytes > from->Desc().Width ||
      dstOffset + numBytes < dstOffset || srcOffset + numBytes < srcOffset) {
    ReportError("D3D12", call, "copy-range", "the range runs past the end of a buffer");
    return;
  }
  RequireState(call, "resource-state", from, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
  RequireState(call, "resource-state", to, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_DEST);
  if (numBytes == 0) return;
  EndRendering();
  RecordPendingBarrier();
  VkBufferCopy region{srcOffset, dstOffset, numBytes};
  vkCmdCopyBuffer(commands_, from->Buffer(), to->Buffer(), 1, &region);
}

void CommandList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dstX, UINT dstY, UINT dstZ,
                                    const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* srcBox) {
  if (!CheckRecording(kCopyTexture)) return;
  if (!dst || !src || !dst->pResource || !src->pResource || dstZ != 0) {
    RefuseArgument(kCopyTexture, E_INVALIDARG, "both locations need a resource; dstZ must be 0");
    return;
  }
  Resource* to = AsResource(dst->pResource);
  Resource* from = AsResource(src->pResource);
  bool toTexture = IsTexture(*dst);
  bool fromTexture = IsTexture(*src);
  if ((toTexture && (to->IsBuffer() || dst->SubresourceIndex != 0)) ||
      (fromTexture && (from->IsBuffer() || src->SubresourceIndex != 0)) || (!toTexture && !fromTexture)) {
    RefuseArgument(kCopyTexture, E_INVALIDARG, "texture locations name subresource 0 of a 2D texture");
    return;
  }
  VkExtent2D sourceExtent = fromTexture ? from->Extent()
                                        : VkExtent2D{src->PlacedFootprint.Footprint.Width,
                                                     src->PlacedFootprint.Footprint.Height};
  Region region{0, 0, sourceExtent.width, sourceExtent.height};
  if (srcBox) {
    if (srcBox->right <= srcBox->left || srcBox->bottom <= srcBox->top || srcBox->right > sourceExtent.width ||
        srcBox->bottom > sourceExtent.height) {
      ReportError("D3D12", kCopyTexture, "copy-range", "the source box is empty or outside the source");
      return;
    }
    region = Region{srcBox->left, srcBox->top, srcBox->right - srcBox->left, srcBox->bottom - srcBox->top};
  }
  RequireState(kCopyTexture, "resource-state", from, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
  RequireState(kCopyTexture, "resource-state", to, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_DEST);
  FlushClearsOf(from);
  FlushClearsOf(to);
  EndRendering();
  RecordPendingBarrier();

  if (fromTexture && toTexture) {
    if (from->Desc().Format != to->Desc().Format || dstX + region.width > to->Extent().width ||
        dstY + region.height > to->Extent().height) {
      ReportError("D3D12", kCopyTexture, "copy-range", "the textures differ in format or the region does not fit");
      return;
    }
    VkImageCopy copy{};
    copy.srcSubresource = {from->Aspect(), 0, 0, 1};
    copy.srcOffset = {int32_t(region.left), int32_t(region.top), 0};
    copy.dstSubresource = {to->Aspect(), 0, 0, 1};
    copy.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
    copy.extent = {region.width, region.height, 1};
    vkCmdCopyImage(commands_, from->Image(), VK_IMAGE_LAYOUT_GENERAL, to->Image(), VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    return;
  }
  VkBufferImageCopy copy{};
  if (fromTexture) {
    if (!FootprintCopy(*dst, from, region, dstX, dstY, &copy)) return;
    vkCmdCopyImageToBuffer(commands_, from->Image(), VK_IMAGE_LAYOUT_GENERAL, to->Buffer(), 1, &copy);
  } else {
    Region placed{dstX, dstY, region.width, region.height};
    if (dstX + region.width > to->Extent().width || dstY + region.height > to->Extent().height) {
      ReportError("D3D12", kCopyTexture, "copy-range", "the region does not fit the destination texture");
      return;
    }
    if (!FootprintCopy(*src, to, placed, region.left, region.top, &copy)) return;
    vkCmdCopyBufferToImage(commands_, from->Buffer(), to->Image(), VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
  }
}

}  // namespace standin::d3d12
