// Draws: validation of what the pipeline reads, descriptor tables resolved to cached
// Vulkan descriptor sets, and the rendering the draw needs.
#include <cstring>

#include <common/draw_log.h>
#include <common/validation.h>

#include "command_allocator.h"
#include "command_list.h"
#include "descriptor_heap.h"
#include "device.h"
#include "pipeline_bindings.h"
#include "pipeline_state.h"
#include "resource.h"
#include "root_constants_ring.h"
#include "root_signature.h"

namespace standin::d3d12 {
namespace {

const char* const kDraw = "ID3D12GraphicsCommandList::DrawInstanced";

uint64_t Mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash;
}

// What a descriptor set holds beyond the heap's descriptors: the set layout's handle,
// its bindings and the static samplers it bakes in, so a reused handle of a destroyed
// layout cannot hand out a set of a different shape.
uint64_t Fingerprint(const TableLayout& table, const RootSignatureDesc& signature) {
  uint64_t hash = Mix(0, reinterpret_cast<uint64_t>(table.layout));
  hash = Mix(hash, table.parameterIndex);
  for (const TableBinding& binding : table.bindings) {
    hash = Mix(hash, binding.binding);
    hash = Mix(hash, binding.type);
    hash = Mix(hash, binding.descriptorCount);
    hash = Mix(hash, binding.heapOffset);
    hash = Mix(hash, static_cast<uint64_t>(binding.rangeType));
  }
  for (const StaticSampler& sampler : signature.staticSamplers) {
    const uint32_t fields[] = {sampler.filter, sampler.addressU, sampler.addressV, sampler.addressW,
                               sampler.maxAnisotropy, sampler.comparisonFunc, sampler.borderColor,
                               sampler.shaderRegister, sampler.space, static_cast<uint32_t>(sampler.visibility)};
    for (uint32_t field : fields) hash = Mix(hash, field);
  }
  return hash;
}

DescriptorKind KindFor(RangeType type) {
  switch (type) {
    case RangeType::Cbv: return DescriptorKind::Cbv;
    case RangeType::Srv: return DescriptorKind::Srv;
    default: return DescriptorKind::Empty;  // UAV and sampler descriptors are not supported
  }
}

bool IsBufferDescriptor(VkDescriptorType type) {
  return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

}  // namespace

void CommandList::DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                                UINT startInstance) {
  STANDIN_RECORD(calls::Method(this, "DrawInstanced", vertexCountPerInstance, instanceCount, startVertex, startInstance));
  if (!CheckRecording(kDraw)) return;
  if (!pipeline_) {
    ReportError("D3D12", kDraw, "pipeline-unset", "no pipeline state is set");
    return;
  }
  if (!ValidateDraw() || !BindDescriptorSets()) return;
  if (vertexCountPerInstance == 0 || instanceCount == 0) return;
  if (!rendering_) BeginRendering();
  if (!BindForDraw()) return;
  vkCmdDraw(commands_, vertexCountPerInstance, instanceCount, startVertex, startInstance);
  LogDraw({vertexCountPerInstance, instanceCount, startVertex, startInstance});
}

bool CommandList::ValidateDraw() {
  if (pipeline_->Signature() != rootSignature_) {
    ReportError("D3D12", kDraw, "root-signature-mismatch",
                "the pipeline was built for another root signature than the one set");
    return false;
  }
  if (pipeline_->Tables().size() > kMaxTables) {
    ReportError("D3D12", kDraw, "unsupported", "the pipeline reads more than 8 descriptor tables");
    return false;
  }
  return ValidateTargets() && ValidateTables() && ValidateVertexBuffers();
}

bool CommandList::ValidateTargets() {
  bool formatsMatch = pipeline_->NumRenderTargets() == colorCount_;
  for (uint32_t i = 0; formatsMatch && i < colorCount_; ++i) {
    formatsMatch = pipeline_->RenderTargetFormat(i) == colorTargets_[i]->Desc().Format;
  }
  DXGI_FORMAT boundDepth = depthTarget_ ? depthTarget_->Desc().Format : DXGI_FORMAT_UNKNOWN;
  if (!formatsMatch || pipeline_->DepthFormat() != boundDepth) {
    ReportError("D3D12", kDraw, "format-mismatch",
                "the pipeline declares %u render targets (first format %d) and depth format %d; bound are %u "
                "(first format %d) and depth format %d",
                pipeline_->NumRenderTargets(), pipeline_->NumRenderTargets() ? int(pipeline_->RenderTargetFormat(0)) : 0,
                pipeline_->DepthFormat(), colorCount_, colorCount_ ? int(colorTargets_[0]->Desc().Format) : 0, boundDepth);
    return false;
  }
  for (uint32_t i = 0; i < colorCount_; ++i) {
    RequireState(kDraw, "resource-state", colorTargets_[i], D3D12_RESOURCE_STATE_RENDER_TARGET,
                 D3D12_RESOURCE_STATE_COMMON);
  }
  if (depthTarget_) {
    D3D12_RESOURCE_STATES allowed = pipeline_->WritesDepth()
                                        ? D3D12_RESOURCE_STATE_DEPTH_WRITE
                                        : D3D12_RESOURCE_STATE_DEPTH_WRITE | D3D12_RESOURCE_STATE_DEPTH_READ;
    RequireState(kDraw, "depth-state", depthTarget_, allowed, D3D12_RESOURCE_STATE_COMMON);
  }
  return true;
}

bool CommandList::ValidateTables() {
  for (const TableLayout& table : pipeline_->Tables()) {
    uint32_t parameter = table.parameterIndex;
    if (parameter >= kMaxRootParameters || !tableSet_[parameter]) {
      ReportError("D3D12", kDraw, "root-parameter-unbound", "root parameter %u is read but no table is set", parameter);
      return false;
    }
    uint32_t start = 0;
    if (!shaderHeap_ || !shaderHeap_->IndexOf(tables_[parameter], &start)) {
      ReportError("D3D12", kDraw, "table-outside-heap",
                  "the table of root parameter %u does not lie in the shader-visible heap that is set", parameter);
      return false;
    }
    for (const TableBinding& binding : table.bindings) {
      for (uint32_t i = 0; i < binding.descriptorCount; ++i) {
        uint64_t slot = uint64_t(start) + binding.heapOffset + i;
        if (slot >= shaderHeap_->Count()) {
          ReportError("D3D12", kDraw, "table-outside-heap", "the table of root parameter %u runs past the heap's end",
                      parameter);
          return false;
        }
        const Descriptor& descriptor = shaderHeap_->At(static_cast<uint32_t>(slot));
        DescriptorKind wanted = KindFor(binding.rangeType);
        if (descriptor.kind != wanted || wanted == DescriptorKind::Empty || !descriptor.resource) {
          ReportError("D3D12", kDraw, "descriptor-kind", "root parameter %u, heap slot %u: %s is read, the slot holds %s",
                      parameter, static_cast<unsigned>(slot), DescriptorKindName(wanted),
                      DescriptorKindName(descriptor.kind));
          return false;
        }
        if (wanted == DescriptorKind::Srv) {
          FlushClearsOf(descriptor.resource);
          RequireState(kDraw, "resource-state", descriptor.resource, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE,
                       D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);
        } else {
          RequireState(kDraw, "resource-state", descriptor.resource, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
                       D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
        }
      }
    }
  }
  return true;
}

bool CommandList::ValidateVertexBuffers() {
  for (uint32_t slot = 0; slot < kMaxVertexBuffers; ++slot) {
    const VertexBinding& binding = vertexBuffers_[slot];
    if (!binding.inRange) {
      ReportError("D3D12", kDraw, "vertex-buffer-range", "the vertex buffer view of slot %u lies outside its buffer",
                  slot);
      return false;
    }
    if (binding.resource) {
      RequireState(kDraw, "resource-state", binding.resource, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
                   D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
    }
  }
  return true;
}

// Pipelines of one root signature number their sets differently (static samplers and
// spilled root constants follow the last table each one reads) and have layouts of their
// own, so a set bound for one pipeline's layout counts as bound only for that layout:
// the first draw with another layout binds all its sets again, whatever an earlier draw
// (one that drew nothing, too) left at those indices.
bool CommandList::BindDescriptorSets() {
  if (setsLayout_ != pipeline_->Layout()) {
    for (VkDescriptorSet& set : tableSets_) set = VK_NULL_HANDLE;
    staticSamplersBound_ = false;
    setsLayout_ = pipeline_->Layout();
  }
  if (!ResolveTables()) return false;
  BindStaticSamplers();
  return true;
}

bool CommandList::ResolveTables() {
  const RootSignatureDesc& signature = pipeline_->Signature()->Desc();
  const std::vector<TableLayout>& tables = pipeline_->Tables();
  for (size_t i = 0; i < tables.size(); ++i) {
    const TableLayout& table = tables[i];
    uint32_t parameter = table.parameterIndex;
    if (parameter >= kMaxTables) {
      ReportError("D3D12", kDraw, "unsupported", "root parameter %u is beyond the 8 descriptor sets", parameter);
      return false;
    }
    if (tableSets_[parameter]) continue;
    tableFingerprints_[parameter] = Fingerprint(table, signature);
    uint32_t start = 0;
    shaderHeap_->IndexOf(tables_[parameter], &start);
    tableSets_[parameter] = ResolveTable(table, tableFingerprints_[parameter], shaderHeap_, start);
    if (!tableSets_[parameter]) {
      ReportError("D3D12", kDraw, "out-of-memory", "no descriptor set could be allocated");
      return false;
    }
    vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_->Layout(), parameter, 1,
                            &tableSets_[parameter], 0, nullptr);
  }
  return true;
}

VkDescriptorSet CommandList::ResolveTable(const TableLayout& table, uint64_t fingerprint, DescriptorHeap* heap,
                                          uint32_t start) {
  DescriptorSetKey key{fingerprint, start, heap->Generation()};
  VkDescriptorSet set = heap->FindSet(key);
  if (set) return set;
  set = heap->AllocateSet(key, table.layout);
  if (!set) return VK_NULL_HANDLE;

  size_t total = 0;
  for (const TableBinding& binding : table.bindings) total += binding.descriptorCount;
  writes_.clear();
  bufferInfos_.resize(total);  // sized up front: the writes point into these arrays
  imageInfos_.resize(total);
  size_t next = 0;
  for (const TableBinding& binding : table.bindings) {
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding.binding;
    write.descriptorCount = binding.descriptorCount;
    write.descriptorType = binding.type;
    write.pBufferInfo = &bufferInfos_[next];
    write.pImageInfo = &imageInfos_[next];
    for (uint32_t i = 0; i < binding.descriptorCount; ++i, ++next) {
      const Descriptor& descriptor = heap->At(start + binding.heapOffset + i);
      if (IsBufferDescriptor(binding.type)) {
        bufferInfos_[next] = VkDescriptorBufferInfo{descriptor.resource->Buffer(), descriptor.offset, descriptor.size};
      } else {
        imageInfos_[next] = VkDescriptorImageInfo{VK_NULL_HANDLE, descriptor.resource->View(), VK_IMAGE_LAYOUT_GENERAL};
      }
    }
    if (IsBufferDescriptor(binding.type)) {
      write.pImageInfo = nullptr;
    } else {
      write.pBufferInfo = nullptr;
    }
    writes_.push_back(write);
  }
  vkUpdateDescriptorSets(owner_->Vulkan().Device(), static_cast<uint32_t>(writes_.size()), writes_.data(), 0, nullptr);
  return set;
}

// The static samplers live in a set of their own that the pipeline state owns.
void CommandList::BindStaticSamplers() {
  VkDescriptorSet samplers = pipeline_->StaticSamplerSet();
  if (!samplers || staticSamplersBound_) return;
  vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_->Layout(),
                          pipeline_->StaticSamplerSetIndex(), 1, &samplers, 0, nullptr);
  staticSamplersBound_ = true;
}

// Root constants that fit are push constants; the others are copied to fresh slots of the
// allocator at every draw that reads them, so each draw keeps the values set before it.
bool CommandList::BindRootConstants() {
  VkPipelineLayout layout = pipeline_->Layout();
  if (pipeline_->PushConstantStages() && (rootConstantsDirty_ || pushedLayout_ != layout)) {
    vkCmdPushConstants(commands_, layout, pipeline_->PushConstantStages(), 0, pipeline_->PushConstantBytes(),
                       rootConstants_);
    pushedLayout_ = layout;
    rootConstantsDirty_ = false;
  }
  const std::vector<uint32_t>& spilled = pipeline_->SpilledRootConstants();
  if (spilled.empty()) return true;
  VkDescriptorSet set = VK_NULL_HANDLE;
  uint8_t* slots[kMaxSpilledRootConstants];
  uint32_t offsets[kMaxSpilledRootConstants];
  if (!allocator_->RootConstants().Take(&set, slots, offsets)) {
    ReportError("D3D12", kDraw, "out-of-memory", "no memory for the root constants beyond the push constants");
    return false;
  }
  const RootSignatureDesc& signature = pipeline_->Signature()->Desc();
  for (size_t i = 0; i < spilled.size(); ++i) {
    std::memcpy(slots[i], rootConstants_ + RootConstantsOffset(signature, spilled[i]) / 4,
                4 * size_t(signature.parameters[spilled[i]].num32BitValues));
  }
  vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, pipeline_->SpilledSetIndex(), 1, &set,
                          kMaxSpilledRootConstants, offsets);
  return true;
}

bool CommandList::BindForDraw() {
  if (boundPipeline_ != pipeline_->Pipeline()) {
    vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_->Pipeline());
    boundPipeline_ = pipeline_->Pipeline();
  }
  if (!BindRootConstants()) return false;
  if (!vertexBuffersDirty_) return true;
  VkBuffer buffers[kMaxVertexBuffers];
  VkDeviceSize offsets[kMaxVertexBuffers];
  VkDeviceSize sizes[kMaxVertexBuffers];
  VkDeviceSize strides[kMaxVertexBuffers];
  for (uint32_t slot = 0; slot < kMaxVertexBuffers; ++slot) {
    const VertexBinding& binding = vertexBuffers_[slot];
    bool bound = binding.buffer != VK_NULL_HANDLE;
    // An empty slot reads zeros from the device's zero buffer, with stride 0.
    buffers[slot] = bound ? binding.buffer : owner_->ZeroBuffer();
    offsets[slot] = bound ? binding.offset : 0;
    sizes[slot] = bound ? binding.size : owner_->ZeroBufferSize();
    strides[slot] = bound ? binding.stride : 0;
  }
  vk_.cmdBindVertexBuffers2(commands_, 0, kMaxVertexBuffers, buffers, offsets, sizes, strides);
  vertexBuffersDirty_ = false;
  return true;
}

}  // namespace standin::d3d12
