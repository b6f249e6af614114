#include "command_list.h"

#include <cstring>

#include <common/validation.h>

#include "command_allocator.h"
#include "descriptor_heap.h"
#include "device.h"
#include "pipeline_bindings.h"
#include "pipeline_state.h"
#include "resource.h"
#include "root_signature.h"

namespace standin::d3d12 {
namespace {

constexpr size_t kTrackedCapacity = 64;
constexpr uint32_t kMaxViewports = 16;

VkPrimitiveTopology ToVkTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  switch (topology) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

}  // namespace

CommandList* AsCommandList(ID3D12CommandList* list) { return static_cast<CommandList*>(list); }

CommandList::CommandList(Device* owner) : owner_(owner), vk_(owner->Vulkan().Functions()) {
  owner_->AddRef();
  tracked_.reserve(kTrackedCapacity);
}

CommandList::~CommandList() {
  if (allocator_) {
    allocator_->SetRecording(nullptr);
    allocator_->Release();
  }
  owner_->Release();
}

HRESULT CommandList::Create(Device* owner, CommandAllocator* allocator, ID3D12PipelineState* initialState, REFIID iid,
                            void** out) {
  if (allocator->Recording()) {
    ReportError("D3D12", "ID3D12Device::CreateCommandList", "allocator-in-use",
                "another command list is recording into the allocator");
    return E_INVALIDARG;
  }
  CommandList* list = new CommandList(owner);
  if (!list->Begin(allocator, initialState)) {
    list->Release();
    return E_OUTOFMEMORY;
  }
  return HandOver(list, iid, out);
}

HRESULT CommandList::GetDevice(REFIID iid, void** device) { return owner_->QueryInterface(iid, device); }

bool CommandList::Begin(CommandAllocator* allocator, ID3D12PipelineState* initialState) {
  commands_ = allocator->Acquire();
  if (!commands_) return false;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // A closed list may be executed again, even while an earlier execution still runs.
  begin.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
  if (vkBeginCommandBuffer(commands_, &begin) != VK_SUCCESS) return false;
  allocator->AddRef();
  allocator->SetRecording(this);
  allocator_ = allocator;
  lastAllocator_ = allocator;
  recording_ = true;
  ResetBindings();
  // Work of earlier lists is complete before this list's starts, as on the platform.
  FullBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
  SetPlatformDefaults();
  if (initialState) SetPipelineState(initialState);
  return true;
}

void CommandList::SetPlatformDefaults() {
  // A fresh Direct3D 12 list has an empty scissor rectangle, so a draw before
  // RSSetScissorRects covers no pixel; Vulkan needs every dynamic state set, so the
  // empty scissor comes with a harmless viewport and the usual topology.
  const VkViewport viewport{0, 0, 1, 1, 0, 1};
  const VkRect2D scissor{{0, 0}, {0, 0}};
  vkCmdSetViewport(commands_, 0, 1, &viewport);
  vkCmdSetScissor(commands_, 0, 1, &scissor);
  vk_.cmdSetPrimitiveTopology(commands_, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
}

void CommandList::ResetBindings() {
  tracked_.clear();
  colorCount_ = 0;
  depthTarget_ = nullptr;
  rendering_ = false;
  renderingColorCount_ = 0;
  renderingDepth_ = nullptr;
  pendingCount_ = 0;
  barrierStages_ = 0;
  barrierAccess_ = 0;
  pipeline_ = nullptr;
  boundPipeline_ = VK_NULL_HANDLE;
  rootSignature_ = nullptr;
  shaderHeap_ = nullptr;
  for (bool& set : tableSet_) set = false;
  for (VkDescriptorSet& set : tableSets_) set = VK_NULL_HANDLE;
  setsLayout_ = VK_NULL_HANDLE;
  staticSamplersBound_ = false;
  for (VertexBinding& binding : vertexBuffers_) binding = VertexBinding{};
  vertexBuffersDirty_ = true;
  std::memset(rootConstants_, 0, sizeof rootConstants_);
  rootConstantsDirty_ = true;
  pushedLayout_ = VK_NULL_HANDLE;
}

void CommandList::FullBarrier(VkPipelineStageFlags dstStage, VkAccessFlags dstAccess) {
  barrierStages_ |= dstStage;
  barrierAccess_ |= dstAccess;
}

void CommandList::RecordPendingBarrier() {
  if (!barrierStages_) return;
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = barrierAccess_;
  vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, barrierStages_, 0, 1, &barrier, 0, nullptr, 0,
                       nullptr);
  barrierStages_ = 0;
  barrierAccess_ = 0;
}

bool CommandList::CheckRecording(const char* call) {
  if (recording_) return true;
  ReportError("D3D12", call, "list-closed", "the command list is closed; Reset it before recording");
  return false;
}

HRESULT CommandList::Close() {
  STANDIN_RECORD(calls::Method(this, "Close"));
  if (!recording_) {
    ReportError("D3D12", "ID3D12GraphicsCommandList::Close", "list-closed", "the command list is already closed");
    return E_FAIL;
  }
  EndRendering();
  FlushAllClears();
  // Readback memory is read by the CPU once the list has executed.
  FullBarrier(VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
  RecordPendingBarrier();
  VkResult ended = vkEndCommandBuffer(commands_);
  recording_ = false;
  allocator_->SetRecording(nullptr);
  allocator_->Release();
  allocator_ = nullptr;
  return ended == VK_SUCCESS ? S_OK : E_FAIL;
}

HRESULT CommandList::Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initialState) {
  STANDIN_RECORD(calls::Method(this, "Reset", allocator, initialState));
  const char* call = "ID3D12GraphicsCommandList::Reset";
  if (recording_) {
    ReportError("D3D12", call, "reset-while-recording", "the command list must be closed before Reset");
    return E_FAIL;
  }
  if (!allocator) return RefuseArgument(call, E_INVALIDARG, "the allocator is null");
  CommandAllocator* target = AsCommandAllocator(allocator);
  if (target->Recording()) {
    ReportError("D3D12", call, "allocator-in-use", "another command list is recording into the allocator");
    return E_INVALIDARG;
  }
  return Begin(target, initialState) ? S_OK : E_OUTOFMEMORY;
}

void CommandList::MarkSubmitted(uint64_t progress) {
  if (lastAllocator_) lastAllocator_->MarkSubmitted(progress);
}

void CommandList::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  STANDIN_RECORD(calls::Method(this, "IASetPrimitiveTopology", topology));
  if (!CheckRecording("ID3D12GraphicsCommandList::IASetPrimitiveTopology")) return;
  vk_.cmdSetPrimitiveTopology(commands_, ToVkTopology(topology));
}

void CommandList::RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) {
  STANDIN_RECORD(calls::Method(this, "RSSetViewports", count, calls::Array(count, viewports)));
  const char* call = "ID3D12GraphicsCommandList::RSSetViewports";
  if (!CheckRecording(call)) return;
  if (count == 0) return;
  if (!viewports || count > kMaxViewports) {
    RefuseArgument(call, E_INVALIDARG, "1 to 16 viewports are required");
    return;
  }
  VkViewport converted[kMaxViewports];
  for (UINT i = 0; i < count; ++i) {
    // A negative height flips y, so clip-space +y points up as in Direct3D.
    const D3D12_VIEWPORT& in = viewports[i];
    converted[i] = VkViewport{in.TopLeftX, in.TopLeftY + in.Height, in.Width, -in.Height, in.MinDepth, in.MaxDepth};
  }
  vkCmdSetViewport(commands_, 0, count, converted);
}

void CommandList::RSSetScissorRects(UINT count, const D3D12_RECT* rects) {
  STANDIN_RECORD(calls::Method(this, "RSSetScissorRects", count, calls::Array(count, rects)));
  const char* call = "ID3D12GraphicsCommandList::RSSetScissorRects";
  if (!CheckRecording(call)) return;
  if (count == 0) return;
  if (!rects || count > kMaxViewports) {
    RefuseArgument(call, E_INVALIDARG, "1 to 16 rectangles are required");
    return;
  }
  VkRect2D converted[kMaxViewports];
  for (UINT i = 0; i < count; ++i) {
    LONG left = rects[i].left < 0 ? 0 : rects[i].left;
    LONG top = rects[i].top < 0 ? 0 : rects[i].top;
    LONG right = rects[i].right < left ? left : rects[i].right;
    LONG bottom = rects[i].bottom < top ? top : rects[i].bottom;
    converted[i] = VkRect2D{{left, top}, {static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)}};
  }
  vkCmdSetScissor(commands_, 0, count, converted);
}

void CommandList::SetPipelineState(ID3D12PipelineState* state) {
  STANDIN_RECORD(calls::Method(this, "SetPipelineState", state));
  const char* call = "ID3D12GraphicsCommandList::SetPipelineState";
  if (!CheckRecording(call)) return;
  if (!state) {
    RefuseArgument(call, E_INVALIDARG, "the pipeline state is null");
    return;
  }
  pipeline_ = AsPipelineState(state);
}

void CommandList::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) {
  STANDIN_RECORD(calls::Method(this, "SetDescriptorHeaps", count, calls::Array(count, heaps)));
  const char* call = "ID3D12GraphicsCommandList::SetDescriptorHeaps";
  if (!CheckRecording(call)) return;
  if (count > 0 && !heaps) {
    RefuseArgument(call, E_INVALIDARG, "the heap array is null");
    return;
  }
  shaderHeap_ = nullptr;
  for (UINT i = 0; i < count; ++i) {
    DescriptorHeap* heap = AsDescriptorHeap(heaps[i]);
    if (!heap || !heap->ShaderVisible()) {
      ReportError("D3D12", call, "invalid-argument", "heap %u is null or not shader-visible", i);
      continue;
    }
    if (heap->Type() == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV) shaderHeap_ = heap;
  }
  for (VkDescriptorSet& set : tableSets_) set = VK_NULL_HANDLE;
}

void CommandList::SetGraphicsRootSignature(ID3D12RootSignature* rootSignature) {
  STANDIN_RECORD(calls::Method(this, "SetGraphicsRootSignature", rootSignature));
  if (!CheckRecording("ID3D12GraphicsCommandList::SetGraphicsRootSignature")) return;
  RootSignature* signature = AsRootSignature(rootSignature);
  if (signature != rootSignature_) {
    // A new signature leaves every root parameter unbound, as on the platform.
    for (bool& set : tableSet_) set = false;
    for (VkDescriptorSet& set : tableSets_) set = VK_NULL_HANDLE;
  }
  rootSignature_ = signature;
}

void CommandList::SetGraphicsRootDescriptorTable(UINT rootParameterIndex, D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor) {
  STANDIN_RECORD(calls::Method(this, "SetGraphicsRootDescriptorTable", rootParameterIndex, baseDescriptor));
  const char* call = "ID3D12GraphicsCommandList::SetGraphicsRootDescriptorTable";
  if (!CheckRecording(call)) return;
  if (rootParameterIndex >= kMaxRootParameters) {
    RefuseArgument(call, E_INVALIDARG, "the root parameter index is out of range");
    return;
  }
  tables_[rootParameterIndex] = baseDescriptor.ptr;
  tableSet_[rootParameterIndex] = true;
  if (rootParameterIndex < kMaxTables) tableSets_[rootParameterIndex] = VK_NULL_HANDLE;
}

void CommandList::SetGraphicsRoot32BitConstants(UINT rootParameterIndex, UINT count, const void* data,
                                                UINT destOffset) {
  const char* call = "ID3D12GraphicsCommandList::SetGraphicsRoot32BitConstants";
  if (!CheckRecording(call)) return;
  if (!rootSignature_) {
    ReportError("D3D12", call, "root-signature-unset", "no root signature is set");
    return;
  }
  const RootSignatureDesc& signature = rootSignature_->Desc();
  if (rootParameterIndex >= signature.parameters.size() ||
      signature.parameters[rootParameterIndex].type != RootParameterType::Constants32Bit) {
    RefuseArgument(call, E_INVALIDARG, "the root parameter is not root constants");
    return;
  }
  if (uint64_t(destOffset) + count > signature.parameters[rootParameterIndex].num32BitValues) {
    RefuseArgument(call, E_INVALIDARG, "the values run past the end of the root parameter's constants");
    return;
  }
  if (count == 0) return;
  if (!data) {
    RefuseArgument(call, E_POINTER, "the values are null");
    return;
  }
  // The signature costs at most 64 DWORDs, so every parameter's values lie in rootConstants_.
  std::memcpy(rootConstants_ + RootConstantsOffset(signature, rootParameterIndex) / 4 + destOffset, data,
              4 * size_t(count));
  rootConstantsDirty_ = true;
}

void CommandList::SetGraphicsRootConstantBufferView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) {
  ReportError("D3D12", "ID3D12GraphicsCommandList::SetGraphicsRootConstantBufferView", "unsupported",
              "root descriptors are not supported by the stand-in");
}

void CommandList::IASetVertexBuffers(UINT startSlot, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) {
  STANDIN_RECORD(calls::Method(this, "IASetVertexBuffers", startSlot, count, calls::Array(count, views)));
  const char* call = "ID3D12GraphicsCommandList::IASetVertexBuffers";
  if (!CheckRecording(call)) return;
  if (startSlot >= kMaxVertexBuffers || count > kMaxVertexBuffers - startSlot) {
    RefuseArgument(call, E_INVALIDARG, "the slots lie outside 0..15");
    return;
  }
  for (UINT i = 0; i < count; ++i) {
    VertexBinding& binding = vertexBuffers_[startSlot + i];
    binding = VertexBinding{};
    if (!views || views[i].SizeInBytes == 0) continue;  // an empty slot reads zeros
    uint64_t offset = 0;
    Resource* buffer = owner_->Addresses().Find(views[i].BufferLocation, &offset);
    binding.resource = buffer;
    binding.inRange = buffer && offset + views[i].SizeInBytes <= buffer->Desc().Width;
    if (!binding.inRange) continue;
    binding.buffer = buffer->Buffer();
    binding.offset = offset;
    binding.size = views[i].SizeInBytes;
    binding.stride = views[i].StrideInBytes;
  }
  vertexBuffersDirty_ = true;
}

}  // namespace standin::d3d12
