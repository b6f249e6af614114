// The record of the calls the system makes on the stand-in's interfaces, behind
// standin::StartCallRecord. Every interface method opens with one STANDIN_RECORD line:
//
//   STANDIN_RECORD(calls::Method(this, "ResourceBarrier", calls::Array(count, barriers)));
//
// Only the outermost call on the recording thread is recorded, so what the stand-in does
// inside (its own QueryInterface, Release, helper calls, other threads) stays out. When
// the recorder is off a hook costs one relaxed atomic load and formats nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>
#include <standin.h>

namespace standin::calls {

extern std::atomic<bool> recording;
inline bool Recording() { return recording.load(std::memory_order_relaxed); }
bool BeginsOnThisThread();
inline bool Begins() { return Recording() && BeginsOnThisThread(); }

// Arrays handed over as a count and a pointer.
template <class T>
struct ArrayArg {
  UINT count;
  const T* items;
};
template <class T>
ArrayArg<T> Array(UINT count, const T* items) {
  return {count, items};
}
// Bytes handed over as a pointer and a length (a blob's contents, as a rule).
struct BytesArg {
  const void* data;
  SIZE_T size;
};
inline BytesArg Bytes(const void* data, SIZE_T size) { return {data, size}; }
// A BOOL argument, printed TRUE or FALSE; DXGI_MWA flags, printed by name.
struct BoolArg {
  BOOL value;
};
inline BoolArg Truth(BOOL value) { return {value}; }
struct WindowAssociationArg {
  UINT flags;
};
inline WindowAssociationArg WindowAssociation(UINT flags) { return {flags}; }
// A wait's time-out (INFINITE by name), an event's access mask (EVENT_ALL_ACCESS by
// name), and a pointer argument only told apart from null.
struct TimeoutArg {
  DWORD milliseconds;
};
inline TimeoutArg Timeout(DWORD milliseconds) { return {milliseconds}; }
struct AccessArg {
  DWORD access;
};
inline AccessArg Access(DWORD access) { return {access}; }
struct PointerArg {
  const void* pointer;
};
inline PointerArg Pointer(const void* pointer) { return {pointer}; }

// One recorded call: its line, the description lines indented under it, and the objects
// it hands back.
struct Entry {
  struct Out {
    std::string name;
    void** slot;
    ObjectKind kind;
    bool created;
  };
  std::string call;
  std::vector<std::string> fields;
  std::vector<Out> outs;
  std::string result;
  int arguments = 0;

  void Argument(const std::string& text);
  void Field(const std::string& text);
  // The object written to *slot: a new object (Creates) or one that may exist (Finds).
  Entry& Creates(void** slot, ObjectKind kind, const char* name = "");
  Entry& Finds(void** slot, ObjectKind kind, const char* name = "");
  template <class I>
  Entry& Creates(I** slot, ObjectKind kind, const char* name = "") {
    return Creates(reinterpret_cast<void**>(slot), kind, name);
  }
};

// The label of an object: "Resource#3", numbered by kind in order of first appearance.
std::string Label(const void* object, ObjectKind kind);
// Forgets a destroyed object, so that a later object at its address gets its own label.
void Forget(const void* object);

// ---- Arguments: each Add appends one argument and, for descriptions, its field lines ----
void Add(Entry& entry, unsigned value);
void Add(Entry& entry, int value);
void Add(Entry& entry, unsigned long value);
void Add(Entry& entry, unsigned long long value);
void Add(Entry& entry, float value);
void Add(Entry& entry, BoolArg value);
void Add(Entry& entry, WindowAssociationArg flags);
void Add(Entry& entry, TimeoutArg timeout);
void Add(Entry& entry, AccessArg access);
void Add(Entry& entry, PointerArg pointer);
void Add(Entry& entry, const char* text);
void Add(Entry& entry, const WCHAR* text);
void Add(Entry& entry, const GUID& iid);
void Add(Entry& entry, HWND window);
void Add(Entry& entry, HANDLE event);
void Add(Entry& entry, IUnknown* object);
void Add(Entry& entry, ID3D12Resource* resource);
void Add(Entry& entry, ID3D12CommandAllocator* allocator);
void Add(Entry& entry, ID3D12PipelineState* state);
void Add(Entry& entry, ID3D12RootSignature* rootSignature);
void Add(Entry& entry, ID3D12Fence* fence);
void Add(Entry& entry, ID3DInclude* include);
void Add(Entry& entry, const D3D_SHADER_MACRO* defines);
void Add(Entry& entry, BytesArg bytes);
void Add(Entry& entry, D3D12_CPU_DESCRIPTOR_HANDLE handle);
void Add(Entry& entry, D3D12_GPU_DESCRIPTOR_HANDLE handle);
void Add(Entry& entry, const D3D12_CPU_DESCRIPTOR_HANDLE* handle);
void Add(Entry& entry, D3D_FEATURE_LEVEL level);
void Add(Entry& entry, D3D12_COMMAND_LIST_TYPE type);
void Add(Entry& entry, D3D12_DESCRIPTOR_HEAP_TYPE type);
void Add(Entry& entry, D3D12_HEAP_FLAGS flags);
void Add(Entry& entry, D3D12_RESOURCE_STATES state);
void Add(Entry& entry, D3D12_FENCE_FLAGS flags);
void Add(Entry& entry, D3D12_CLEAR_FLAGS flags);
void Add(Entry& entry, D3D_PRIMITIVE_TOPOLOGY topology);
void Add(Entry& entry, D3D_BLOB_PART part);
void Add(Entry& entry, const D3D12_RANGE* range);
void Add(Entry& entry, ArrayArg<FLOAT> color);
void Add(Entry& entry, ArrayArg<D3D12_RECT> rects);
void Add(Entry& entry, ArrayArg<D3D12_VIEWPORT> viewports);
void Add(Entry& entry, ArrayArg<D3D12_RESOURCE_BARRIER> barriers);
void Add(Entry& entry, ArrayArg<D3D12_CPU_DESCRIPTOR_HANDLE> handles);
void Add(Entry& entry, ArrayArg<ID3D12DescriptorHeap*> heaps);
void Add(Entry& entry, ArrayArg<ID3D12CommandList*> lists);
void Add(Entry& entry, ArrayArg<D3D12_VERTEX_BUFFER_VIEW> views);
// Descriptions, field by field (call_record_descriptions.cpp).
void Add(Entry& entry, const D3D12_COMMAND_QUEUE_DESC* desc);
void Add(Entry& entry, const D3D12_DESCRIPTOR_HEAP_DESC* desc);
void Add(Entry& entry, const DXGI_SWAP_CHAIN_DESC* desc);
void Add(Entry& entry, const D3D12_HEAP_PROPERTIES* properties);
void Add(Entry& entry, const D3D12_RESOURCE_DESC* desc);
void Add(Entry& entry, const D3D12_CLEAR_VALUE* clearValue);
void Add(Entry& entry, const D3D12_RENDER_TARGET_VIEW_DESC* desc);
void Add(Entry& entry, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc);
void Add(Entry& entry, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc);
void Add(Entry& entry, const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc);
void Add(Entry& entry, const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc);

// Formatting helpers shared by the description formatters.
std::string Number(double value);
std::string Bool(BOOL value);
std::string Address(D3D12_GPU_VIRTUAL_ADDRESS address);
std::string ObjectName(const void* object, ObjectKind kind);

template <class... Args>
Entry Function(const char* name, const Args&... args) {
  Entry entry;
  entry.call = std::string(name) + "(";
  (Add(entry, args), ...);
  return entry;
}

template <class Self, class... Args>
Entry Method(const Self* self, const char* name, const Args&... args) {
  Entry entry;
  entry.call = Label(self, Self::kKind) + "." + name + "(";
  (Add(entry, args), ...);
  return entry;
}

// The scope of one recorded call; inactive (and free) unless Begins() said otherwise.
class Call {
 public:
  Call() = default;
  explicit Call(Entry entry);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void Returns(unsigned long long value);
  void Created(const void* object, ObjectKind kind);

 private:
  std::unique_ptr<Entry> entry_;
};

}  // namespace standin::calls

#define STANDIN_RECORD(entry)                                                                   \
  ::standin::calls::Call standinCall_ = ::standin::calls::Begins() ? ::standin::calls::Call(entry) \
                                                                   : ::standin::calls::Call()
