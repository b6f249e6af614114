#include "call_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "call_record_names.h"
#include "settings.h"

namespace standin::calls {

std::atomic<bool> recording{false};

namespace {

thread_local bool recorderThread = false;
thread_local int depth = 0;

// What the record knows of the objects it has named: descriptor heaps by handle range,
// buffers by GPU address range, blobs by byte range, so that handles, addresses and
// pointers the system passes on print as what they point into.
struct HeapRange {
  std::string label;
  uint64_t cpuStart;
  uint64_t gpuStart;
  uint64_t increment;
  uint32_t count;
};
struct ByteRange {
  std::string label;
  uint64_t start;
  uint64_t size;
};

// The record goes to lines, or, for a run recorded to a file, straight to the file (sink)
// as the calls are made, so that a long run holds none of it in memory.
struct Recorder {
  std::recursive_mutex mutex;
  std::vector<std::string> lines;
  FILE* sink = nullptr;
  bool sinkFailed = false;
  std::map<const void*, std::string> labels;
  int counts[static_cast<int>(ObjectKind::Count)] = {};
  std::vector<HeapRange> heaps;
  std::vector<ByteRange> buffers;
  std::vector<ByteRange> blobs;
};

Recorder& State() {
  static Recorder recorder;
  return recorder;
}

void ReportRecordError(int error) {
  fprintf(stderr, "Stand-in: cannot write the call record to %s: %s\n", GetSettings().callRecordPath.c_str(),
          strerror(error));
}

// With the lock held. The first failed write ends the recording: what follows could not
// make the record whole again.
void Append(Recorder& r, const std::string& line) {
  if (!r.sink) {
    r.lines.push_back(line);
    return;
  }
  if (r.sinkFailed) return;
  if (fwrite(line.data(), 1, line.size(), r.sink) != line.size() || putc('\n', r.sink) == EOF) {
    ReportRecordError(errno);
    r.sinkFailed = true;
    recording = false;
  }
}

std::string NewLabel(Recorder& r, const void* object, ObjectKind kind) {
  std::string label = std::string(ObjectKindName(kind)) + "#" + std::to_string(++r.counts[static_cast<int>(kind)]);
  r.labels[object] = label;
  return label;
}

std::string LabelLocked(Recorder& r, const void* object, ObjectKind kind) {
  if (!object) return "null";
  auto found = r.labels.find(object);
  if (found != r.labels.end()) return found->second;
  return NewLabel(r, object, kind);
}

// Learns the ranges of a newly named object; the getters it calls are not recorded
// (this runs inside a recorded call).
void Learn(Recorder& r, void* object, ObjectKind kind, const std::string& label) {
  if (kind == ObjectKind::Resource) {
    ID3D12Resource* resource = static_cast<ID3D12Resource*>(object);
    D3D12_RESOURCE_DESC desc = resource->GetDesc();
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
      r.buffers.push_back({label, resource->GetGPUVirtualAddress(), desc.Width});
    }
  } else if (kind == ObjectKind::Blob) {
    ID3DBlob* blob = static_cast<ID3DBlob*>(object);
    r.blobs.push_back({label, reinterpret_cast<uint64_t>(blob->GetBufferPointer()), blob->GetBufferSize()});
  } else if (kind == ObjectKind::DescriptorHeap) {
    ID3D12DescriptorHeap* heap = static_cast<ID3D12DescriptorHeap*>(object);
    D3D12_DESCRIPTOR_HEAP_DESC desc = heap->GetDesc();
    ID3D12Device* device = nullptr;
    heap->GetDevice(IID_ID3D12Device, reinterpret_cast<void**>(&device));
    if (!device) return;
    HeapRange range{label, heap->GetCPUDescriptorHandleForHeapStart().ptr, 0,
                    device->GetDescriptorHandleIncrementSize(desc.Type), desc.NumDescriptors};
    device->Release();
    if (desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) range.gpuStart = heap->GetGPUDescriptorHandleForHeapStart().ptr;
    r.heaps.push_back(range);
  }
}

std::string HandleName(uint64_t handle, bool gpu) {
  if (handle == 0) return gpu ? "gpu 0" : "cpu 0";
  Recorder& r = State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  for (auto heap = r.heaps.rbegin(); heap != r.heaps.rend(); ++heap) {
    uint64_t start = gpu ? heap->gpuStart : heap->cpuStart;
    if (start == 0 || heap->increment == 0 || handle < start) continue;
    uint64_t offset = handle - start;
    if (offset % heap->increment == 0 && offset / heap->increment < heap->count) {
      return std::string(gpu ? "gpu " : "cpu ") + heap->label + "[" + std::to_string(offset / heap->increment) + "]";
    }
  }
  char text[40];
  snprintf(text, sizeof text, "%s 0x%llx", gpu ? "gpu" : "cpu", static_cast<unsigned long long>(handle));
  return text;
}

template <class T>
std::string List(ArrayArg<T> array, std::string (*name)(const T&)) {
  if (!array.items) return "null";
  std::string text = "{";
  for (UINT i = 0; i < array.count; ++i) text += (i ? ", " : "") + name(array.items[i]);
  return text + "}";
}

std::string Indexed(const char* name, UINT index) { return std::string(name) + "[" + std::to_string(index) + "]"; }

}  // namespace

bool BeginsOnThisThread() { return recorderThread && depth == 0; }

std::string Label(const void* object, ObjectKind kind) {
  Recorder& r = State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  return LabelLocked(r, object, kind);
}

std::string ObjectName(const void* object, ObjectKind kind) { return Label(object, kind); }

// The ranges it was known by go with it, so that a long run's reloads do not pile them up.
void Forget(const void* object) {
  Recorder& r = State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto found = r.labels.find(object);
  if (found == r.labels.end()) return;
  const std::string& label = found->second;
  auto named = [&label](const auto& range) { return range.label == label; };
  r.heaps.erase(std::remove_if(r.heaps.begin(), r.heaps.end(), named), r.heaps.end());
  r.buffers.erase(std::remove_if(r.buffers.begin(), r.buffers.end(), named), r.buffers.end());
  r.blobs.erase(std::remove_if(r.blobs.begin(), r.blobs.end(), named), r.blobs.end());
  r.labels.erase(found);
}

void Entry::Argument(const std::string& text) {
  call += (arguments++ ? ", " : "") + text;
}

void Entry::Field(const std::string& text) { fields.push_back("  " + text); }

Entry& Entry::Creates(void** slot, ObjectKind kind, const char* name) {
  outs.push_back({name, slot, kind, true});
  return *this;
}

Entry& Entry::Finds(void** slot, ObjectKind kind, const char* name) {
  outs.push_back({name, slot, kind, false});
  return *this;
}

Call::Call(Entry entry) : entry_(new Entry(std::move(entry))) { ++depth; }

Call::~Call() {
  if (!entry_) return;
  Entry& entry = *entry_;
  std::string line = entry.call + ")";
  std::string results;
  for (const Entry::Out& out : entry.outs) {
    std::string name;
    void* object = out.slot ? *out.slot : nullptr;
    if (object) {
      Recorder& r = State();
      std::lock_guard<std::recursive_mutex> lock(r.mutex);
      bool known = r.labels.count(object) > 0;
      name = out.created || !known ? NewLabel(r, object, out.kind) : r.labels[object];
      if (out.created || !known) Learn(r, object, out.kind, name);
    } else {
      name = "null";
    }
    results += (results.empty() ? "" : ", ") + (out.name.empty() ? name : out.name + "=" + name);
  }
  if (!entry.result.empty()) results += (results.empty() ? "" : ", ") + entry.result;
  if (!results.empty()) line += " -> " + results;
  {
    Recorder& r = State();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    Append(r, line);
    for (const std::string& field : entry.fields) Append(r, field);
  }
  --depth;
}

void Call::Returns(unsigned long long value) {
  if (entry_) entry_->result = std::to_string(value);
}

void Call::Created(const void* object, ObjectKind kind) {
  if (!entry_) return;
  if (!object) {
    entry_->result = "null";
    return;
  }
  Recorder& r = State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  entry_->result = NewLabel(r, object, kind);
}

// ---- Arguments ----

// The shortest text that reads back as the same float; whole numbers without exponent.
std::string Number(double value) {
  char text[40];
  if (value == static_cast<long long>(value) && value > -1e15 && value < 1e15) {
    snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    snprintf(text, sizeof text, "%.*g", precision, value);
    if (static_cast<float>(strtod(text, nullptr)) == static_cast<float>(value)) break;
  }
  return text;
}

std::string Bool(BOOL value) { return value == TRUE ? "TRUE" : value == FALSE ? "FALSE" : std::to_string(value); }

std::string Address(D3D12_GPU_VIRTUAL_ADDRESS address) {
  if (address == 0) return "0";
  Recorder& r = State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  for (auto buffer = r.buffers.rbegin(); buffer != r.buffers.rend(); ++buffer) {
    if (address >= buffer->start && address - buffer->start < buffer->size) {
      return buffer->label + "+" + std::to_string(address - buffer->start);
    }
  }
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

void Add(Entry& entry, unsigned value) { entry.Argument(std::to_string(value)); }
void Add(Entry& entry, int value) { entry.Argument(std::to_string(value)); }
void Add(Entry& entry, unsigned long value) { entry.Argument(std::to_string(value)); }
void Add(Entry& entry, unsigned long long value) { entry.Argument(std::to_string(value)); }
void Add(Entry& entry, float value) { entry.Argument(Number(value)); }
void Add(Entry& entry, BoolArg value) { entry.Argument(Bool(value.value)); }

void Add(Entry& entry, const char* text) { entry.Argument(text ? "\"" + std::string(text) + "\"" : "null"); }

void Add(Entry& entry, const WCHAR* text) {
  if (!text) return entry.Argument("null");
  std::string narrow;
  for (const WCHAR* c = text; *c; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
  entry.Argument("L\"" + narrow + "\"");
}

void Add(Entry& entry, const GUID& iid) { entry.Argument(IidName(iid)); }
void Add(Entry& entry, HWND window) { entry.Argument(Label(window, ObjectKind::Window)); }
void Add(Entry& entry, HANDLE event) { entry.Argument(Label(event, ObjectKind::Event)); }

// An object passed as IUnknown has its label already (the system only passes objects it got).
void Add(Entry& entry, IUnknown* object) {
  if (!object) return entry.Argument("null");
  Recorder& r = State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto found = r.labels.find(object);
  entry.Argument(found != r.labels.end() ? found->second : "IUnknown (not handed out by the platform)");
}

void Add(Entry& entry, ID3D12Resource* resource) { entry.Argument(Label(resource, ObjectKind::Resource)); }
void Add(Entry& entry, ID3D12CommandAllocator* allocator) {
  entry.Argument(Label(allocator, ObjectKind::CommandAllocator));
}
void Add(Entry& entry, ID3D12PipelineState* state) { entry.Argument(Label(state, ObjectKind::PipelineState)); }
void Add(Entry& entry, ID3D12RootSignature* rootSignature) {
  entry.Argument(Label(rootSignature, ObjectKind::RootSignature));
}
void Add(Entry& entry, ID3D12Fence* fence) { entry.Argument(Label(fence, ObjectKind::Fence)); }

void Add(Entry& entry, ID3DInclude* include) {
  entry.Argument(include == D3D_COMPILE_STANDARD_FILE_INCLUDE ? "D3D_COMPILE_STANDARD_FILE_INCLUDE"
                 : include                                    ? "an include handler"
                                                              : "null");
}

void Add(Entry& entry, const D3D_SHADER_MACRO* defines) {
  if (!defines) return entry.Argument("null");
  std::string text = "{";
  for (const D3D_SHADER_MACRO* define = defines; define->Name; ++define) {
    text += (define == defines ? "" : ", ") + std::string(define->Name) + "=" +
            (define->Definition ? define->Definition : "");
  }
  entry.Argument(text + "}");
}

// A blob's own bytes print as the blob's getters; anything else as a count of bytes.
void Add(Entry& entry, BytesArg bytes) {
  std::string data = bytes.data ? "bytes" : "null";
  std::string size = std::to_string(bytes.size);
  {
    Recorder& r = State();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    for (auto blob = r.blobs.rbegin(); blob != r.blobs.rend(); ++blob) {
      if (blob->start == reinterpret_cast<uint64_t>(bytes.data)) {
        data = blob->label + ".GetBufferPointer()";
        if (blob->size == bytes.size) size = blob->label + ".GetBufferSize()";
        break;
      }
    }
  }
  entry.Argument(data);
  entry.Argument(size);
}

void Add(Entry& entry, D3D12_CPU_DESCRIPTOR_HANDLE handle) { entry.Argument(HandleName(handle.ptr, false)); }
void Add(Entry& entry, D3D12_GPU_DESCRIPTOR_HANDLE handle) { entry.Argument(HandleName(handle.ptr, true)); }
void Add(Entry& entry, const D3D12_CPU_DESCRIPTOR_HANDLE* handle) {
  entry.Argument(handle ? HandleName(handle->ptr, false) : "null");
}

void Add(Entry& entry, D3D_FEATURE_LEVEL level) { entry.Argument(Name(level)); }
void Add(Entry& entry, D3D12_COMMAND_LIST_TYPE type) { entry.Argument(Name(type)); }
void Add(Entry& entry, D3D12_DESCRIPTOR_HEAP_TYPE type) { entry.Argument(Name(type)); }
void Add(Entry& entry, D3D12_HEAP_FLAGS flags) { entry.Argument(Name(flags)); }
void Add(Entry& entry, D3D12_RESOURCE_STATES state) { entry.Argument(Name(state)); }
void Add(Entry& entry, D3D12_FENCE_FLAGS flags) { entry.Argument(Name(flags)); }
void Add(Entry& entry, D3D12_CLEAR_FLAGS flags) { entry.Argument(Name(flags)); }
void Add(Entry& entry, D3D_PRIMITIVE_TOPOLOGY topology) { entry.Argument(Name(topology)); }
void Add(Entry& entry, D3D_BLOB_PART part) { entry.Argument(Name(part)); }
void Add(Entry& entry, WindowAssociationArg flags) { entry.Argument(WindowAssociationName(flags.flags)); }
void Add(Entry& entry, TimeoutArg timeout) {
  entry.Argument(timeout.milliseconds == INFINITE ? "INFINITE" : std::to_string(timeout.milliseconds));
}
void Add(Entry& entry, AccessArg access) {
  entry.Argument(access.access == EVENT_ALL_ACCESS ? "EVENT_ALL_ACCESS" : std::to_string(access.access));
}
void Add(Entry& entry, PointerArg pointer) { entry.Argument(pointer.pointer ? "a pointer" : "null"); }

void Add(Entry& entry, const D3D12_RANGE* range) {
  entry.Argument(range ? "{" + std::to_string(range->Begin) + ", " + std::to_string(range->End) + "}" : "null");
}

void Add(Entry& entry, ArrayArg<FLOAT> color) {
  entry.Argument(List<FLOAT>(color, [](const FLOAT& value) { return Number(value); }));
}

void Add(Entry& entry, ArrayArg<D3D12_CPU_DESCRIPTOR_HANDLE> handles) {
  entry.Argument(List<D3D12_CPU_DESCRIPTOR_HANDLE>(
      handles, [](const D3D12_CPU_DESCRIPTOR_HANDLE& handle) { return HandleName(handle.ptr, false); }));
}

void Add(Entry& entry, ArrayArg<ID3D12DescriptorHeap*> heaps) {
  entry.Argument(List<ID3D12DescriptorHeap*>(
      heaps, [](ID3D12DescriptorHeap* const& heap) { return Label(heap, ObjectKind::DescriptorHeap); }));
}

void Add(Entry& entry, ArrayArg<ID3D12CommandList*> lists) {
  entry.Argument(
      List<ID3D12CommandList*>(lists, [](ID3D12CommandList* const& list) { return Label(list, ObjectKind::CommandList); }));
}

void Add(Entry& entry, ArrayArg<D3D12_RECT> rects) {
  entry.Argument(rects.items ? "rects" : "null");
  for (UINT i = 0; rects.items && i < rects.count; ++i) {
    const D3D12_RECT& rect = rects.items[i];
    entry.Field(Indexed("rects", i) + ": left=" + std::to_string(rect.left) + " top=" + std::to_string(rect.top) +
                " right=" + std::to_string(rect.right) + " bottom=" + std::to_string(rect.bottom));
  }
}

void Add(Entry& entry, ArrayArg<D3D12_VIEWPORT> viewports) {
  entry.Argument(viewports.items ? "viewports" : "null");
  for (UINT i = 0; viewports.items && i < viewports.count; ++i) {
    const D3D12_VIEWPORT& v = viewports.items[i];
    entry.Field(Indexed("viewports", i) + ": TopLeftX=" + Number(v.TopLeftX) + " TopLeftY=" + Number(v.TopLeftY) +
                " Width=" + Number(v.Width) + " Height=" + Number(v.Height) + " MinDepth=" + Number(v.MinDepth) +
                " MaxDepth=" + Number(v.MaxDepth));
  }
}

void Add(Entry& entry, ArrayArg<D3D12_RESOURCE_BARRIER> barriers) {
  entry.Argument(barriers.items ? "barriers" : "null");
  for (UINT i = 0; barriers.items && i < barriers.count; ++i) {
    const D3D12_RESOURCE_BARRIER& b = barriers.items[i];
    std::string text = Indexed("barriers", i) + ": Type=" + Name(b.Type) + " Flags=" + Name(b.Flags);
    if (b.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
      text += " pResource=" + Label(b.Transition.pResource, ObjectKind::Resource) +
              " Subresource=" + SubresourceName(b.Transition.Subresource) +
              " StateBefore=" + Name(b.Transition.StateBefore) + " StateAfter=" + Name(b.Transition.StateAfter);
    }
    entry.Field(text);
  }
}

void Add(Entry& entry, ArrayArg<D3D12_VERTEX_BUFFER_VIEW> views) {
  entry.Argument(views.items ? "views" : "null");
  for (UINT i = 0; views.items && i < views.count; ++i) {
    const D3D12_VERTEX_BUFFER_VIEW& view = views.items[i];
    entry.Field(Indexed("views", i) + ": BufferLocation=" + Address(view.BufferLocation) +
                " SizeInBytes=" + std::to_string(view.SizeInBytes) +
                " StrideInBytes=" + std::to_string(view.StrideInBytes));
  }
}

namespace {

// TESSAROK_CALL_RECORD=FILE records the whole run of a program from before main, on the
// thread that enters main, into FILE as the calls are made. A FILE that cannot be written
// stops the program before it starts; a write that fails is reported when it fails and
// makes the exit code 1, so that no script takes a cut record for a whole one.
constexpr size_t kRecordBufferBytes = 1 << 16;

void FinishRunRecord() {
  Recorder& r = State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  recording = false;
  FILE* file = r.sink;
  r.sink = nullptr;
  if (fclose(file) != 0 && !r.sinkFailed) {
    ReportRecordError(errno);
    r.sinkFailed = true;
  }
  if (!r.sinkFailed) return;
  // An exit handler sets the exit code only by ending the process itself; what the program
  // wrote to its streams is delivered first.
  fflush(stdout);
  fflush(stderr);
  _exit(EXIT_FAILURE);
}

const bool runRecorded = [] {
  const std::string& path = GetSettings().callRecordPath;
  if (path.empty()) return false;
  FILE* file = fopen(path.c_str(), "w");
  if (!file) {
    ReportRecordError(errno);
    exit(EXIT_FAILURE);
  }
  setvbuf(file, nullptr, _IOFBF, kRecordBufferBytes);
  StartCallRecord();
  {
    Recorder& r = State();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.sink = file;
  }
  atexit(FinishRunRecord);
  return true;
}();

}  // namespace
}  // namespace standin::calls

namespace standin {

void StartCallRecord() {
  calls::Recorder& r = calls::State();
  {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.lines.clear();
    r.labels.clear();
    for (int& count : r.counts) count = 0;
    r.heaps.clear();
    r.buffers.clear();
    r.blobs.clear();
  }
  calls::recorderThread = true;
  calls::recording = true;
}

void StopCallRecord() {
  calls::recording = false;
  calls::recorderThread = false;
}

std::vector<std::string> CallRecord() {
  calls::Recorder& r = calls::State();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  return r.lines;
}

}  // namespace standin
