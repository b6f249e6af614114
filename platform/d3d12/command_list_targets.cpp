// Render targets, clears and dynamic rendering. A clear of a bound target waits to become
// the loadOp of the rendering its draw begins; a clear nobody draws over is rendered on
// its own (a rendering that only clears) when the target is next needed or the list closes.
#include <common/validation.h>

#include "command_list.h"
#include "descriptor_heap.h"
#include "device.h"
#include "resource.h"

namespace standin::d3d12 {
namespace {

VkRenderingAttachmentInfo Attachment(Resource* resource, VkAttachmentLoadOp loadOp, const VkClearValue& value) {
  VkRenderingAttachmentInfo attachment{};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = resource ? resource->View() : VK_NULL_HANDLE;
  attachment.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  attachment.loadOp = loadOp;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.clearValue = value;
  return attachment;
}

void Shrink(VkExtent2D* area, Resource* resource) {
  if (!resource) return;
  VkExtent2D extent = resource->Extent();
  if (extent.width < area->width) area->width = extent.width;
  if (extent.height < area->height) area->height = extent.height;
}

}  // namespace

Resource* CommandList::TargetOf(const char* call, uint64_t handle, D3D12_DESCRIPTOR_HEAP_TYPE type) {
  uint32_t index = 0;
  DescriptorHeap* heap = owner_->FindHeap(handle, &index);
  if (!heap || heap->Type() != type) {
    ReportError("D3D12", call, "invalid-handle", "handle 0x%llx is not a slot of a %s heap",
                static_cast<unsigned long long>(handle), type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV ? "RTV" : "DSV");
    return nullptr;
  }
  const Descriptor& descriptor = heap->At(index);
  DescriptorKind wanted = type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV ? DescriptorKind::Rtv : DescriptorKind::Dsv;
  if (descriptor.kind != wanted || !descriptor.resource) {
    ReportError("D3D12", call, "descriptor-kind", "the slot holds %s", DescriptorKindName(descriptor.kind));
    return nullptr;
  }
  return descriptor.resource;
}

void CommandList::OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* rtvs,
                                     BOOL singleHandleToDescriptorRange, const D3D12_CPU_DESCRIPTOR_HANDLE* dsv) {
  STANDIN_RECORD(calls::Method(this, "OMSetRenderTargets", count, calls::Array(count, rtvs), calls::Truth(singleHandleToDescriptorRange), dsv));
  const char* call = "ID3D12GraphicsCommandList::OMSetRenderTargets";
  if (!CheckRecording(call)) return;
  if (count > kMaxTargets || (count > 0 && !rtvs)) {
    RefuseArgument(call, E_INVALIDARG, "0 to 8 render-target views are required");
    return;
  }
  Resource* colors[kMaxTargets] = {};
  UINT increment = owner_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  for (UINT i = 0; i < count; ++i) {
    uint64_t handle = singleHandleToDescriptorRange ? rtvs[0].ptr + uint64_t(i) * increment : rtvs[i].ptr;
    colors[i] = TargetOf(call, handle, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    if (!colors[i]) return;
  }
  Resource* depth = nullptr;
  if (dsv) {
    depth = TargetOf(call, dsv->ptr, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    if (!depth) return;
  }
  EndRendering();
  for (UINT i = 0; i < kMaxTargets; ++i) colorTargets_[i] = colors[i];
  colorCount_ = count;
  depthTarget_ = depth;
}

void CommandList::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4], UINT numRects,
                                        const D3D12_RECT* rects) {
  STANDIN_RECORD(calls::Method(this, "ClearRenderTargetView", rtv, calls::Array(4, color), numRects, calls::Array(numRects, rects)));
  const char* call = "ID3D12GraphicsCommandList::ClearRenderTargetView";
  if (!CheckRecording(call)) return;
  if (!color) {
    RefuseArgument(call, E_INVALIDARG, "the colour is null");
    return;
  }
  Resource* target = TargetOf(call, rtv.ptr, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  if (!target) return;
  RequireState(call, "clear-state", target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  VkClearValue value{};
  for (int i = 0; i < 4; ++i) value.color.float32[i] = color[i];
  if (numRects > 0 && rects) {
    ClearInRendering(target, value, numRects, rects);
  } else if (rendering_ && InRendering(target)) {
    ClearInRendering(target, value, 0, nullptr);
  } else {
    AddPendingClear(target, value);
  }
}

void CommandList::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                        UINT8 stencil, UINT numRects, const D3D12_RECT* rects) {
  STANDIN_RECORD(calls::Method(this, "ClearDepthStencilView", dsv, flags, depth, stencil, numRects, calls::Array(numRects, rects)));
  (void)stencil;  // the supported depth format has no stencil
  const char* call = "ID3D12GraphicsCommandList::ClearDepthStencilView";
  if (!CheckRecording(call)) return;
  Resource* target = TargetOf(call, dsv.ptr, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
  if (!target) return;
  if (!(flags & D3D12_CLEAR_FLAG_DEPTH)) return;
  RequireState(call, "depth-state", target, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_COMMON);
  VkClearValue value{};
  value.depthStencil = {depth, 0};
  if (numRects > 0 && rects) {
    ClearInRendering(target, value, numRects, rects);
  } else if (rendering_ && InRendering(target)) {
    ClearInRendering(target, value, 0, nullptr);
  } else {
    AddPendingClear(target, value);
  }
}

bool CommandList::InRendering(Resource* resource) const {
  if (renderingDepth_ == resource) return true;
  for (uint32_t i = 0; i < renderingColorCount_; ++i) {
    if (renderingColor_[i] == resource) return true;
  }
  return false;
}

void CommandList::ClearInRendering(Resource* resource, const VkClearValue& value, UINT numRects,
                                   const D3D12_RECT* rects) {
  bool standalone = !(rendering_ && InRendering(resource));
  if (standalone) {
    FlushClearsOf(resource);
    EndRendering();
    BeginSingleRendering(resource, VK_ATTACHMENT_LOAD_OP_LOAD, value);
  }
  VkClearAttachment attachment{};
  attachment.aspectMask = resource->Aspect();
  attachment.clearValue = value;
  if (!resource->IsDepth()) {
    for (uint32_t i = 0; i < renderingColorCount_; ++i) {
      if (renderingColor_[i] == resource) attachment.colorAttachment = i;
    }
  }
  VkExtent2D extent = resource->Extent();
  UINT count = numRects > 0 ? numRects : 1;
  for (UINT i = 0; i < count; ++i) {
    VkClearRect rect{{{0, 0}, extent}, 0, 1};
    if (numRects > 0) {
      LONG left = rects[i].left < 0 ? 0 : rects[i].left;
      LONG top = rects[i].top < 0 ? 0 : rects[i].top;
      LONG right = rects[i].right > LONG(extent.width) ? LONG(extent.width) : rects[i].right;
      LONG bottom = rects[i].bottom > LONG(extent.height) ? LONG(extent.height) : rects[i].bottom;
      if (right <= left || bottom <= top) continue;
      rect.rect = {{left, top}, {uint32_t(right - left), uint32_t(bottom - top)}};
    }
    vkCmdClearAttachments(commands_, 1, &attachment, 1, &rect);
  }
  if (standalone) EndRendering();
}

void CommandList::AddPendingClear(Resource* resource, const VkClearValue& value) {
  for (uint32_t i = 0; i < pendingCount_; ++i) {
    if (pending_[i].resource == resource) {
      pending_[i].value = value;  // the later clear wins; the earlier one is never seen
      return;
    }
  }
  if (pendingCount_ == kMaxPendingClears) FlushAllClears();
  pending_[pendingCount_++] = PendingClear{resource, value};
}

void CommandList::FlushClearsOf(Resource* resource) {
  for (uint32_t i = 0; i < pendingCount_; ++i) {
    if (pending_[i].resource != resource) continue;
    PendingClear clear = pending_[i];
    pending_[i] = pending_[--pendingCount_];
    EndRendering();
    RenderClear(clear.resource, clear.value);
    return;
  }
}

void CommandList::FlushAllClears() {
  if (pendingCount_ == 0) return;
  EndRendering();
  for (uint32_t i = 0; i < pendingCount_; ++i) RenderClear(pending_[i].resource, pending_[i].value);
  pendingCount_ = 0;
}

void CommandList::RenderClear(Resource* resource, const VkClearValue& value) {
  BeginSingleRendering(resource, VK_ATTACHMENT_LOAD_OP_CLEAR, value);
  EndRendering();
}

void CommandList::BeginSingleRendering(Resource* resource, VkAttachmentLoadOp loadOp, const VkClearValue& value) {
  VkRenderingAttachmentInfo attachment = Attachment(resource, loadOp, value);
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  info.renderArea = {{0, 0}, resource->Extent()};
  info.layerCount = 1;
  renderingColorCount_ = 0;
  renderingDepth_ = nullptr;
  if (resource->IsDepth()) {
    info.pDepthAttachment = &attachment;
    renderingDepth_ = resource;
  } else {
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &attachment;
    renderingColor_[0] = resource;
    renderingColorCount_ = 1;
  }
  RecordPendingBarrier();
  vk_.cmdBeginRendering(commands_, &info);
  rendering_ = true;
}

void CommandList::BeginRendering() {
  VkRenderingAttachmentInfo colors[kMaxTargets];
  VkRenderingAttachmentInfo depth{};
  VkExtent2D area{UINT32_MAX, UINT32_MAX};
  const VkClearValue none{};
  auto loadFor = [this](Resource* resource, VkClearValue* value) {
    for (uint32_t i = 0; i < pendingCount_; ++i) {
      if (pending_[i].resource != resource) continue;
      *value = pending_[i].value;
      pending_[i] = pending_[--pendingCount_];
      return VK_ATTACHMENT_LOAD_OP_CLEAR;
    }
    return VK_ATTACHMENT_LOAD_OP_LOAD;
  };
  for (uint32_t i = 0; i < colorCount_; ++i) {
    VkClearValue value = none;
    VkAttachmentLoadOp loadOp = loadFor(colorTargets_[i], &value);
    colors[i] = Attachment(colorTargets_[i], loadOp, value);
    renderingColor_[i] = colorTargets_[i];
    Shrink(&area, colorTargets_[i]);
  }
  renderingColorCount_ = colorCount_;
  renderingDepth_ = depthTarget_;
  if (depthTarget_) {
    VkClearValue value = none;
    VkAttachmentLoadOp loadOp = loadFor(depthTarget_, &value);
    depth = Attachment(depthTarget_, loadOp, value);
    Shrink(&area, depthTarget_);
  }
  if (area.width == UINT32_MAX) area = {1, 1};
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  info.renderArea = {{0, 0}, area};
  info.layerCount = 1;
  info.colorAttachmentCount = colorCount_;
  info.pColorAttachments = colors;
  info.pDepthAttachment = depthTarget_ ? &depth : nullptr;
  RecordPendingBarrier();
  vk_.cmdBeginRendering(commands_, &info);
  rendering_ = true;
}

void CommandList::EndRendering() {
  if (!rendering_) return;
  vk_.cmdEndRendering(commands_);
  rendering_ = false;
  renderingColorCount_ = 0;
  renderingDepth_ = nullptr;
}

}  // namespace standin::d3d12
