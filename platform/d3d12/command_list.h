// ID3D12GraphicsCommandList recording straight into a VkCommandBuffer. Dynamic rendering
// begins only when a draw needs the bound targets; clears wait until then and become the
// rendering's load operation (a clear nothing draws over still happens, as a rendering
// that only clears). Resource states are tracked per list and committed on execution.
#pragma once

#include <vector>

#include <vulkan/vulkan.h>

#include <common/com_object.h>

#include "vulkan_functions.h"

namespace standin::d3d12 {

class CommandAllocator;
class DescriptorHeap;
class Device;
class PipelineState;
class Resource;
class RootSignature;
struct TableLayout;

class CommandList final : public ComObject<ID3D12GraphicsCommandList, ObjectKind::CommandList> {
 public:
  static HRESULT Create(Device* owner, CommandAllocator* allocator, ID3D12PipelineState* initialState, REFIID iid,
                        void** out);

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;
  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { return D3D12_COMMAND_LIST_TYPE_DIRECT; }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initialState) override;
  void STDMETHODCALLTYPE DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                                       UINT startInstance) override;
  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src,
                                          UINT64 srcOffset, UINT64 numBytes) override;
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dstX, UINT dstY, UINT dstZ,
                                           const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* srcBox) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) override;
  void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) override;
  void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* state) override;
  void STDMETHODCALLTYPE ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) override;
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) override;
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* rootSignature) override;
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT rootParameterIndex,
                                                        D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor) override;
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT rootParameterIndex, UINT count, const void* data,
                                                       UINT destOffset) override;
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT rootParameterIndex,
                                                           D3D12_GPU_VIRTUAL_ADDRESS location) override;
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) override;
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* rtvs,
                                            BOOL singleHandleToDescriptorRange,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE* dsv) override;
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                               UINT8 stencil, UINT numRects, const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4], UINT numRects,
                                               const D3D12_RECT* rects) override;

  bool IsRecording() const { return recording_; }
  VkCommandBuffer Commands() const { return commands_; }
  // On execution: checks the states the list assumed against the resources' and moves
  // each resource to the state the list leaves it in (promoted reads decay to COMMON).
  void CommitStates();
  void MarkSubmitted(uint64_t progress);

 private:
  static constexpr uint32_t kMaxTargets = D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT;
  static constexpr uint32_t kMaxPendingClears = 16;
  static constexpr uint32_t kMaxVertexBuffers = 16;
  static constexpr uint32_t kMaxRootParameters = 64;
  static constexpr uint32_t kRootSignatureDwords = 64;  // all root constants fit in these
  static constexpr uint32_t kMaxTables = 8;  // lavapipe binds at most 8 descriptor sets

  struct TrackedState {
    Resource* resource;
    D3D12_RESOURCE_STATES initial;
    D3D12_RESOURCE_STATES current;
    bool promoted;
  };
  struct PendingClear {
    Resource* resource;
    VkClearValue value;
  };
  struct VertexBinding {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    VkDeviceSize stride = 0;
    Resource* resource = nullptr;
    bool inRange = true;
  };

  CommandList(Device* owner);
  ~CommandList() override;
  bool Begin(CommandAllocator* allocator, ID3D12PipelineState* initialState);
  void ResetBindings();
  void SetPlatformDefaults();
  bool CheckRecording(const char* call);
  // A full barrier waits for the next command that touches memory, so barriers recorded
  // back to back (the list's opening one and a ResourceBarrier, a ResourceBarrier and
  // Close's) reach Vulkan as one: lavapipe drains its rasterizer at every Vulkan barrier.
  void FullBarrier(VkPipelineStageFlags dstStage, VkAccessFlags dstAccess);
  void RecordPendingBarrier();

  // States (command_list_states.cpp).
  TrackedState& Track(Resource* resource);
  // Reports `rule` unless the resource's state has one of the allowed bits; COMMON
  // resources are promoted to `promoteTo` when promotion is allowed for them.
  bool RequireState(const char* call, const char* rule, Resource* resource, D3D12_RESOURCE_STATES allowed,
                    D3D12_RESOURCE_STATES promoteTo);
  void Transition(const char* call, const D3D12_RESOURCE_TRANSITION_BARRIER& transition);

  // Targets and clears (command_list_targets.cpp).
  Resource* TargetOf(const char* call, uint64_t handle, D3D12_DESCRIPTOR_HEAP_TYPE type);
  void BeginRendering();
  void EndRendering();
  bool InRendering(Resource* resource) const;
  void ClearInRendering(Resource* resource, const VkClearValue& value, UINT numRects, const D3D12_RECT* rects);
  void AddPendingClear(Resource* resource, const VkClearValue& value);
  void FlushClearsOf(Resource* resource);
  void FlushAllClears();
  void RenderClear(Resource* resource, const VkClearValue& value);
  void BeginSingleRendering(Resource* resource, VkAttachmentLoadOp loadOp, const VkClearValue& value);

  // Draws (command_list_draw.cpp).
  bool ValidateDraw();
  bool ValidateTargets();
  bool ValidateTables();
  bool ValidateVertexBuffers();
  bool BindDescriptorSets();
  bool ResolveTables();
  VkDescriptorSet ResolveTable(const TableLayout& table, uint64_t fingerprint, DescriptorHeap* heap, uint32_t start);
  bool BindForDraw();
  void BindStaticSamplers();
  bool BindRootConstants();

  Device* owner_;  // one reference
  const VulkanFunctions& vk_;  // the owner's commands from Vulkan 1.3 or their extensions
  bool recording_ = false;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  CommandAllocator* allocator_ = nullptr;  // one reference while recording
  CommandAllocator* lastAllocator_ = nullptr;

  std::vector<TrackedState> tracked_;

  Resource* colorTargets_[kMaxTargets] = {};
  uint32_t colorCount_ = 0;
  Resource* depthTarget_ = nullptr;
  bool rendering_ = false;
  Resource* renderingColor_[kMaxTargets] = {};
  uint32_t renderingColorCount_ = 0;
  Resource* renderingDepth_ = nullptr;
  VkPipelineStageFlags barrierStages_ = 0;  // the pending full barrier's, 0 when none
  VkAccessFlags barrierAccess_ = 0;
  PendingClear pending_[kMaxPendingClears] = {};
  uint32_t pendingCount_ = 0;

  PipelineState* pipeline_ = nullptr;
  VkPipeline boundPipeline_ = VK_NULL_HANDLE;
  RootSignature* rootSignature_ = nullptr;
  DescriptorHeap* shaderHeap_ = nullptr;
  uint64_t tables_[kMaxRootParameters] = {};
  bool tableSet_[kMaxRootParameters] = {};
  uint64_t tableFingerprints_[kMaxTables] = {};
  VkDescriptorSet tableSets_[kMaxTables] = {};
  // The layout the bound sets above and the static samplers were bound with.
  VkPipelineLayout setsLayout_ = VK_NULL_HANDLE;
  bool staticSamplersBound_ = false;
  VertexBinding vertexBuffers_[kMaxVertexBuffers];
  bool vertexBuffersDirty_ = true;
  // The root signature's constants, parameter p's from RootConstantsOffset(p) / 4; pushed
  // again when they change or the pipeline's layout does.
  uint32_t rootConstants_[kRootSignatureDwords] = {};
  bool rootConstantsDirty_ = true;
  VkPipelineLayout pushedLayout_ = VK_NULL_HANDLE;

  // Scratch for descriptor writes, kept so a cache miss reuses their capacity.
  std::vector<VkWriteDescriptorSet> writes_;
  std::vector<VkDescriptorBufferInfo> bufferInfos_;
  std::vector<VkDescriptorImageInfo> imageInfos_;
};

CommandList* AsCommandList(ID3D12CommandList* list);

}  // namespace standin::d3d12
