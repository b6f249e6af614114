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

// D3DCompileFromFile outcomes kept for repeated requests whose files are unchanged, as a
// driver keeps compiled shaders: one per request, released when the request no longer
// gives an outcome worth keeping (its file is gone, say).
int KeptCompiles();

// Fault injection: the nthCall-th call (counted from now, from 1) of the entry point
// fails as the platform would fail it; 0 disarms. TESSAROK_FAULT=Name=N[,Name=N] arms
// the same from the environment (names as below).
enum class FaultPoint { CreateCommittedResource, Map, CreateGraphicsPipelineState, Present, Count };
void ArmFault(FaultPoint point, long nthCall);

}  // namespace standin
