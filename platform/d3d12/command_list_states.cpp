// Resource-state tracking of a command list: barriers, implicit promotion from COMMON,
// and the commit of the list's final states when it executes.
#include <common/validation.h>

#include "command_list.h"
#include "device.h"
#include "resource.h"

namespace standin::d3d12 {
namespace {

constexpr D3D12_RESOURCE_STATES kReadOnlyStates =
    D3D12_RESOURCE_STATE_GENERIC_READ | D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_DEPTH_READ;

// Textures are promoted from COMMON only to shader-resource and copy states; buffers to any.
bool CanPromote(Resource* resource, D3D12_RESOURCE_STATES to) {
  if (resource->IsBuffer()) return true;
  constexpr D3D12_RESOURCE_STATES textureStates = D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE |
                                                  D3D12_RESOURCE_STATE_COPY_SOURCE | D3D12_RESOURCE_STATE_COPY_DEST;
  return (to & ~textureStates) == 0;
}

}  // namespace

CommandList::TrackedState& CommandList::Track(Resource* resource) {
  for (TrackedState& tracked : tracked_) {
    if (tracked.resource == resource) return tracked;
  }
  tracked_.push_back(TrackedState{resource, resource->State(), resource->State(), false});
  return tracked_.back();
}

bool CommandList::RequireState(const char* call, const char* rule, Resource* resource, D3D12_RESOURCE_STATES allowed,
                               D3D12_RESOURCE_STATES promoteTo) {
  TrackedState& tracked = Track(resource);
  if (tracked.current & allowed) return true;
  bool promotable = tracked.current == D3D12_RESOURCE_STATE_COMMON ||
                    (tracked.promoted && (tracked.current & ~kReadOnlyStates) == 0 && (promoteTo & ~kReadOnlyStates) == 0);
  if (promoteTo && promotable && CanPromote(resource, promoteTo)) {
    tracked.current = tracked.current | promoteTo;
    tracked.promoted = true;
    return true;
  }
  ReportError("D3D12", call, rule, "the resource is in state 0x%x, which does not allow this access (needs 0x%x)",
              tracked.current, allowed);
  return false;
}

void CommandList::Transition(const char* call, const D3D12_RESOURCE_TRANSITION_BARRIER& transition) {
  Resource* resource = AsResource(transition.pResource);
  if (!resource) {
    RefuseArgument(call, E_INVALIDARG, "a transition names a null resource");
    return;
  }
  if (transition.Subresource != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES && transition.Subresource != 0) {
    RefuseArgument(call, E_INVALIDARG, "the resource has only subresource 0");
    return;
  }
  FlushClearsOf(resource);
  TrackedState& tracked = Track(resource);
  if (tracked.current != transition.StateBefore) {
    ReportError("D3D12", call, "barrier-state-mismatch", "StateBefore 0x%x, but the resource is in state 0x%x",
                transition.StateBefore, tracked.current);
  }
  tracked.current = transition.StateAfter;
  tracked.promoted = false;
}

void CommandList::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) {
  STANDIN_RECORD(calls::Method(this, "ResourceBarrier", count, calls::Array(count, barriers)));
  const char* call = "ID3D12GraphicsCommandList::ResourceBarrier";
  if (!CheckRecording(call)) return;
  if (count == 0) return;
  if (!barriers) {
    RefuseArgument(call, E_INVALIDARG, "the barrier array is null");
    return;
  }
  EndRendering();
  for (UINT i = 0; i < count; ++i) {
    const D3D12_RESOURCE_BARRIER& barrier = barriers[i];
    if (barrier.Type != D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) continue;  // aliasing and UAV: the full barrier covers them
    if (barrier.Flags & D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY) continue;  // a split barrier changes state at its end
    Transition(call, barrier.Transition);
  }
  EndRendering();
  FullBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
}

void CommandList::CommitStates() {
  for (const TrackedState& tracked : tracked_) {
    Resource* resource = tracked.resource;
    if (resource->State() != tracked.initial) {
      ReportError("D3D12", "ID3D12CommandQueue::ExecuteCommandLists", "barrier-state-mismatch",
                  "the list expects a resource in state 0x%x, but it is in state 0x%x", tracked.initial,
                  resource->State());
    }
    resource->SetState(tracked.promoted ? D3D12_RESOURCE_STATE_COMMON : tracked.current);
  }
}

}  // namespace standin::d3d12
