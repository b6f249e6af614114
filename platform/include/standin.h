// Introspection of the stand-in platform, for tests and tools: live objects and
// validation errors. Not part of the platform's API; tessarok itself never includes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ID3D12Resource;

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

// The Khronos validation layer beneath the Vulkan devices (one per ID3D12Device) created
// since start-up: how many were created, and whether every one of them has the layer
// (false before the first). TESSAROK_VULKAN_VALIDATION=1 asks for it; a machine without
// the layer installed runs without it.
int VulkanDevicesCreated();
bool VulkanValidationActive();
// Of the devices created since start-up, those that take dynamic rendering and extended
// dynamic state from their extensions (Vulkan 1.2) rather than from the 1.3 core.
int VulkanDevicesOnExtensions();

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
// The bytes they hold: each file's text once however many outcomes read it, and the outcomes.
size_t KeptCompileBytes();

// Fault injection: the nthCall-th call (counted from now, from 1) of the entry point
// fails as the platform would fail it; 0 disarms. TESSAROK_FAULT=Name=N[,Name=N] arms
// the same from the environment (names as below).
enum class FaultPoint { CreateCommittedResource, Map, CreateGraphicsPipelineState, Present, Count };
void ArmFault(FaultPoint point, long nthCall);

// Call record: from StartCallRecord on, every call the calling thread makes on the
// platform's interfaces is recorded with its arguments and the descriptions they point to,
// one call a line, each description field on an indented line under its call. Objects are
// named by kind in order of first appearance ("Resource#3"), descriptor handles by heap and
// slot ("cpu DescriptorHeap#1[2]"), GPU addresses by buffer and offset ("Resource#133+0"),
// values by their platform names. What the stand-in does inside a call is not recorded,
// nor are getters that only read (heap starts, increments, GPU addresses, descriptions).
// Starting clears the record; recording costs nothing while it is off.
void StartCallRecord();
void StopCallRecord();
std::vector<std::string> CallRecord();

// Upload observer: from SetUnmapObserver on, every Unmap of a mapped buffer (an upload or
// readback heap buffer) calls the observer with the buffer and all the bytes it holds at that
// moment, when what the CPU wrote through Map becomes the GPU's to read. One observer at a
// time; null removes it.
using UnmapObserver = void (*)(ID3D12Resource* resource, const unsigned char* bytes, size_t size, void* context);
void SetUnmapObserver(UnmapObserver observer, void* context);

// Compiler variation: diagnostics blobs end without a NUL (GetBufferSize counts only the
// text), as some of the platform's compilers hand them out; the bytes after the text are
// not NUL, so a reader that runs past the blob shows it. Off at start-up.
void SetUnterminatedDiagnostics(bool on);

}  // namespace standin
