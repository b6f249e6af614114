// Introspection of the stand-in platform, for tests and tools: live objects and
// validation errors. Not part of the platform's API; tessarok itself never includes it.
#pragma once

namespace standin {

enum class ObjectKind {
  Device,
  CommandQueue,
  CommandAllocator,
  CommandList,
  Fence,
  DescriptorHeap,
  Resource,
  RootSignature,
  PipelineState,
  Factory,
  SwapChain,
  Blob,
  Window,
  Event,
  Count
};

const char* ObjectKindName(ObjectKind kind);

// Objects of that kind created and not yet destroyed.
int LiveObjects(ObjectKind kind);
int LiveObjectsTotal();

// Validation errors reported since start-up or the last reset; with a rule name,
// only breaches of that rule (rule names are stable, messages are not).
int ValidationErrors();
int ValidationErrors(const char* rule);
void ResetValidationErrors();

// Draws recorded by DrawInstanced since start-up or the last reset; the most recent
// kDrawLogSize are kept (a fixed ring, so logging never allocates).
struct DrawRecord {
  unsigned vertexCountPerInstance;
  unsigned instanceCount;
  unsigned startVertex;
  unsigned startInstance;
};
constexpr int kDrawLogSize = 64;
int RecordedDrawCount();
DrawRecord RecordedDraw(int index);  // 0 = oldest kept
void ResetDrawLog();

// Work the stand-in keeps to do it only once, as drivers do: D3DCompileFromFile outcomes
// kept for a repeated request with unchanged files (one per request, released when the
// request no longer gives a keepable outcome), and Vulkan pipelines kept for pipeline
// states created again (those of live pipeline states, and those of released ones until
// the device's next submission).
int KeptCompiles();
int KeptPipelines();

// Fault injection: the nthCall-th call (counted from now, from 1) of the entry point
// fails as the platform would fail it; 0 disarms. TESSAROK_FAULT=Name=N[,Name=N] arms
// the same from the environment (names as below).
enum class FaultPoint { CreateCommittedResource, Map, CreateGraphicsPipelineState, Present, Count };
void ArmFault(FaultPoint point, long nthCall);

}  // namespace standin
